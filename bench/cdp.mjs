// The benchmarks' DevTools commands over the tests' client: evaluates script in a window's page,
// records a performance trace, or reads its script heap.
// Usage: node --experimental-websocket bench/cdp.mjs PORT labels
//        node --experimental-websocket bench/cdp.mjs PORT eval LABEL EXPRESSION
//        node --experimental-websocket bench/cdp.mjs PORT trace LABEL SECONDS OUT.json
//        node --experimental-websocket bench/cdp.mjs PORT heap LABEL
//        node --experimental-websocket bench/cdp.mjs PORT dom LABEL
//        node --experimental-websocket bench/cdp.mjs PORT gc LABEL
//        node --experimental-websocket bench/cdp.mjs PORT metrics LABEL SECONDS
//        node --experimental-websocket bench/cdp.mjs PORT profile LABEL SECONDS
import { labelledPages, pageOf } from '../tests/e2e/cdp.mjs'

const [port, command, label, ...rest] = process.argv.slice(2)

async function main() {
  if (command === 'labels') {
    const found = await labelledPages(port)
    for (const { page } of found) page.close()
    console.log(found.map((p) => p.label).filter(Boolean).sort().join(' '))
    return
  }
  const session = await pageOf(port, label)
  if (command === 'eval') {
    const value = await session.evaluate(rest[0], { repl: true })
    console.log(typeof value === 'string' ? value : JSON.stringify(value))
  } else if (command === 'heap') {
    const usage = await session.send('Runtime.getHeapUsage')
    console.log(`${(usage.usedSize / 1048576).toFixed(1)} MiB of ${(usage.totalSize / 1048576).toFixed(1)} MiB`)
  } else if (command === 'gc') {
    // A full collection of the renderer's script and DOM heaps: what stays after it is really held.
    await session.send('HeapProfiler.collectGarbage')
    console.log('collected')
  } else if (command === 'dom') {
    // What a page holds outside its script heap: a count that climbs is a leak of nodes or listeners.
    const c = await session.send('Memory.getDOMCounters')
    console.log(`${c.nodes} nodes, ${c.jsEventListeners} listeners, ${c.documents} documents`)
  } else if (command === 'metrics') {
    // Main-thread work of the page over a while, from the engine's own counters.
    const seconds = Number(rest[0])
    await session.send('Performance.enable')
    const read = async () => Object.fromEntries((await session.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    const a = await read()
    await new Promise((r) => setTimeout(r, seconds * 1000))
    const b = await read()
    const line = ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration']
      .map((k) => `${k.replace('Duration', '')} ${((100 * (b[k] - a[k])) / seconds).toFixed(2)}%`)
      .concat(['LayoutCount', 'RecalcStyleCount', 'Nodes', 'JSEventListeners'].map((k) => `${k} ${k.endsWith('Count') ? b[k] - a[k] : b[k]}`))
    console.log(line.join(', '))
  } else if (command === 'profile') {
    // Script time of the page by function, from the sampling profiler.
    await session.send('Profiler.enable')
    await session.send('Profiler.setSamplingInterval', { interval: 500 })
    await session.send('Profiler.start')
    await new Promise((r) => setTimeout(r, Number(rest[0]) * 1000))
    const { profile } = await session.send('Profiler.stop')
    const byId = new Map(profile.nodes.map((n) => [n.id, n]))
    const self = new Map()
    const total = profile.samples.length
    for (const id of profile.samples) {
      const f = byId.get(id).callFrame
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber}`
      self.set(key, (self.get(key) ?? 0) + 1)
    }
    for (const [key, n] of [...self.entries()].sort((a, b) => b[1] - a[1]).slice(0, 20)) {
      console.log(`${((100 * n) / total).toFixed(1).padStart(5)}% ${key}`)
    }
  } else if (command === 'trace') {
    const [seconds, out] = rest
    const events = []
    session.on((msg) => {
      if (msg.method === 'Tracing.dataCollected') events.push(...msg.params.value)
    })
    const done = new Promise((resolve) => session.on((msg) => msg.method === 'Tracing.tracingComplete' && resolve()))
    await session.send('Tracing.start', {
      categories: process.env.CATEGORIES ?? 'toplevel,devtools.timeline,v8.execute',
      transferMode: 'ReportEvents',
    })
    await new Promise((r) => setTimeout(r, Number(seconds) * 1000))
    await session.send('Tracing.end')
    await done
    const { writeFileSync } = await import('node:fs')
    writeFileSync(out, JSON.stringify({ traceEvents: events }))
    // Summary: the complete events that took the most wall time, by name.
    const byName = new Map()
    for (const e of events) {
      if (e.ph !== 'X' || typeof e.dur !== 'number') continue
      const s = byName.get(e.name) ?? { count: 0, ms: 0 }
      s.count++
      s.ms += e.dur / 1000
      byName.set(e.name, s)
    }
    const top = [...byName.entries()].sort((a, b) => b[1].ms - a[1].ms).slice(0, 25)
    for (const [name, s] of top) console.log(`${s.ms.toFixed(1).padStart(9)} ms ${String(s.count).padStart(6)}x ${name}`)
  } else {
    throw new Error(`unknown command ${command}`)
  }
  session.close()
}

main().then(
  () => process.exit(0),
  (err) => {
    console.error(String(err.message ?? err))
    process.exit(1)
  },
)
