import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, normalize, relative } from 'node:path'
import { describe, expect, it } from 'vitest'

// The folders of the pages form layers: a folder may use another only if that one never uses it back.

type Sources = ReadonlyMap<string, string>

const STATIC = /^\s*(?:import|export)\s+(?:type\s+)?(?:[\w$*{}\s,]+?\s+from\s+)?['"]([^'"]+)['"]/gm
const DYNAMIC = /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g

function specifiersOf(text: string): string[] {
  return [...text.matchAll(STATIC), ...text.matchAll(DYNAMIC)].map((m) => m[1])
}

/** The file an import names, relative to src; undefined for packages, null when nothing is there. */
function resolveImport(from: string, spec: string, sources: Sources): string | null | undefined {
  const bare = spec.replace(/\?.*$/, '')
  let base: string
  if (bare.startsWith('@/')) base = bare.slice(2)
  else if (bare.startsWith('.')) base = normalize(join(dirname(from), bare))
  else return undefined
  return [base, `${base}.ts`, `${base}.vue`, `${base}/index.ts`].find((c) => sources.has(c)) ?? null
}

/** A file's folder under src; a file at the top stands for itself. */
const folderOf = (file: string) => (file.includes('/') ? file.slice(0, file.indexOf('/')) : file)

interface Graph {
  /** folder → folder it imports → one import that shows it */
  edges: Map<string, Map<string, string>>
  unresolved: string[]
}

function folderGraph(sources: Sources): Graph {
  const edges = new Map<string, Map<string, string>>()
  const unresolved: string[] = []
  for (const [file, text] of sources) {
    if (!/\.(ts|vue)$/.test(file)) continue
    for (const spec of specifiersOf(text)) {
      const target = resolveImport(file, spec, sources)
      if (target === undefined) continue
      if (target === null) {
        unresolved.push(`${file} imports ${spec}`)
        continue
      }
      const [a, b] = [folderOf(file), folderOf(target)]
      if (a === b) continue
      if (!edges.has(a)) edges.set(a, new Map())
      const out = edges.get(a)!
      if (!out.has(b)) out.set(b, `${file} imports ${spec}`)
    }
  }
  return { edges, unresolved }
}

/** Every group of folders that reach each other, as one shortest round trip with the imports on its way. */
function folderCycles({ edges }: Graph): string[] {
  const nodes = [...new Set([...edges.keys(), ...[...edges.values()].flatMap((m) => [...m.keys()])])].sort()
  const next = (n: string) => [...(edges.get(n)?.keys() ?? [])].sort()
  // Tarjan's strongly connected components.
  const index = new Map<string, number>()
  const low = new Map<string, number>()
  const stack: string[] = []
  const groups: string[][] = []
  const visit = (n: string) => {
    index.set(n, index.size)
    low.set(n, index.get(n)!)
    stack.push(n)
    for (const m of next(n)) {
      if (!index.has(m)) {
        visit(m)
        low.set(n, Math.min(low.get(n)!, low.get(m)!))
      } else if (stack.includes(m)) low.set(n, Math.min(low.get(n)!, index.get(m)!))
    }
    if (low.get(n) !== index.get(n)) return
    const group: string[] = []
    for (let m = stack.pop()!; ; m = stack.pop()!) {
      group.push(m)
      if (m === n) break
    }
    if (group.length > 1) groups.push(group.sort())
  }
  for (const n of nodes) if (!index.has(n)) visit(n)

  return groups.map((group) => {
    const start = group[0]
    const from = new Map<string, string>()
    const queue = [start]
    while (queue.length > 0 && !from.has(start)) {
      const n = queue.shift()!
      for (const m of next(n).filter((x) => group.includes(x) && !from.has(x))) {
        from.set(m, n)
        queue.push(m)
      }
    }
    const path = [start]
    for (let n = from.get(start)!; n !== start; n = from.get(n)!) path.unshift(n)
    path.unshift(start)
    const steps = path.slice(1).map((n, i) => edges.get(path[i])!.get(n)!)
    return `${group.join(', ')}: ${path.join(' → ')} (${steps.join('; ')})`
  })
}

function readTree(root: string): Map<string, string> {
  const sources = new Map<string, string>()
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name)
      if (statSync(path).isDirectory()) walk(path)
      else sources.set(relative(root, path), /\.(ts|vue)$/.test(name) ? readFileSync(path, 'utf8') : '')
    }
  }
  walk(root)
  return sources
}

describe('folder layering', () => {
  it('names a cycle however the imports that make it are written', () => {
    const sources = new Map([
      ['main.ts', "import { start } from './app'\nimport './style.css'"],
      ['style.css', ''],
      ['app/index.ts', "import {\n  type Store,\n  useStore,\n} from '@/stores/one'\nexport * from './more'"],
      ['app/more.ts', ''],
      ['stores/one.ts', "import { defineStore } from 'pinia'\nimport type { Item } from '../items/item.vue'"],
      ['items/item.vue', "<script setup lang=\"ts\">\nconst view = () => import('@/app/more')\n</script>"],
      ['items/lone.ts', "// import { x } from '@/app' in a comment is no import\nconst s = \"import '@/app'\""],
    ])
    const graph = folderGraph(sources)
    expect(graph.unresolved).toEqual([])
    expect(folderCycles(graph)).toEqual([
      'app, items, stores: app → stores → items → app ' +
        '(app/index.ts imports @/stores/one; stores/one.ts imports ../items/item.vue; items/item.vue imports @/app/more)',
    ])
    expect(folderCycles(folderGraph(new Map([...sources, ['items/item.vue', '']])))).toEqual([])
    expect(folderGraph(new Map([['a/x.ts', "import { y } from '@/b/gone'"]])).unresolved).toEqual(['a/x.ts imports @/b/gone'])
  })

  it('holds for the pages: no folder reaches back to one that imports it, and every import resolves', () => {
    const sources = readTree(__dirname)
    // The fixtures above would read as imports of this file.
    sources.delete(relative(__dirname, __filename))
    const graph = folderGraph(sources)
    expect(graph.unresolved).toEqual([])
    expect(folderCycles(graph)).toEqual([])
  })
})
