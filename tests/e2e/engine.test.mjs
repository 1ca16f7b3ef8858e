// What the pages ask of the engine itself, and what becomes of them when its renderer ends, in the real program.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { readFileSync } from 'node:fs'
import { after, before, test } from 'node:test'
import { promisify } from 'node:util'
import { listPages } from './cdp.mjs'
import { processTree, startSession, waitFor } from './harness.mjs'
import { settledPet } from './pet.mjs'

const run = promisify(execFile)

let s
before(async () => {
  s = await startSession()
  // The pet showing and its sprite drawing, as after the first start.
  await s.completeWizard()
})
after(async () => {
  await s?.stop()
})

test('the one major collection the pet page asks for frees the DOM objects a page let go', { timeout: 60000 }, async () => {
  // The same request as the pet page's periodic collection (web/src/pet/collector.ts).
  const alive = await s.eval(
    'pet',
    `(async () => {
      const refs = []
      ;(() => {
        for (let i = 0; i < 2000; i++) {
          const d = document.createElement('div')
          d.addEventListener('click', () => i)
          refs.push(new WeakRef(d))
        }
      })()
      // Left alone, the engine keeps these for well over the four seconds waited below.
      await new Promise((r) => setTimeout(r, 50))
      __kestroCollectGarbage({ type: 'major', execution: 'async' })
      for (let i = 0; i < 40 && refs.some((r) => r.deref()); i++) await new Promise((r) => setTimeout(r, 100))
      return refs.filter((r) => r.deref()).length
    })()`,
  )
  assert.equal(alive, 0)
})

test('the pet box keeps no motion of its own while the sprite breathes on its frames, after falling asleep and waking', { timeout: 60000 }, async () => {
  const seen = await s.eval(
    'pet',
    `(async () => {
      const pet = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('pet')
      const box = document.querySelector('.pet-renderer')
      const motions = () => ({
        box: box.getAnimations().filter((a) => a.animationName).map((a) => a.animationName).join(' '),
        drawn: box.querySelector('canvas')?.dataset.breath ?? '',
      })
      const pause = () => new Promise((r) => setTimeout(r, 1200))
      const out = {}
      for (const mood of ['sleepy', 'normal', 'sleepy', 'normal']) {
        pet.setMood(mood)
        await pause()
        out[mood] = motions()
      }
      return out
    })()`,
  )
  assert.deepEqual(seen, { sleepy: { box: '', drawn: 'mood-breathe-slow' }, normal: { box: '', drawn: 'breathe' } })
})

// The renderer the pages share, as the engine forks it: a child of its zygote process.
function rendererOf(pid) {
  const isZygote = (p) => {
    try {
      return readFileSync(`/proc/${p}/cmdline`, 'utf8').includes('--type=zygote')
    } catch {
      return false
    }
  }
  return processTree(pid)
    .filter(({ pid: p, parent }) => parent !== null && isZygote(parent) && isZygote(p))
    .map(({ pid: p }) => p)
}

// Pixels of the pet's own area on screen that are not the black of the empty root window.
async function petPixels() {
  const { own } = await settledPet(s)
  const file = await s.screenshot('renderer-ended')
  const { stdout } = await run('convert', [file, '-crop', `${own.width}x${own.height}+${own.x}+${own.y}`, '-depth', '8', 'rgb:-'], {
    encoding: 'buffer',
    maxBuffer: 1 << 22,
  })
  let lit = 0
  for (let i = 0; i + 2 < stdout.length; i += 3) if (stdout[i] + stdout[i + 1] + stdout[i + 2] > 60) lit++
  return lit
}

test('a renderer that ends (killed for memory, crashed) takes no page with it: each loads again, bridge, label and settings whole', { timeout: 120000 }, async () => {
  assert.ok((await petPixels()) > 100, 'the pet is drawn to begin with')
  for (const round of [1, 2]) {
    const before = new Set((await listPages(s.port)).map((t) => t.id))
    const renderers = rendererOf(s.app.pid)
    assert.equal(renderers.length, 1, `one renderer for the three pages (round ${round})`)
    process.kill(renderers[0], 'SIGKILL')
    await waitFor('three new pages', async () => {
      const now = await listPages(s.port)
      return now.length === 3 && now.every((t) => !before.has(t.id))
    }, { timeout: 30000 })
    await s.attachPages()
    for (const label of ['pet', 'tasks', 'social']) {
      const answer = await s.eval(
        label,
        `new Promise((done) => new QWebChannel(qt.webChannelTransport, (channel) => {
          const bridge = channel.objects.bridge
          bridge.resolved.connect((id, ok, payload) => { if (id === 4242) done([window.__KESTRO_WINDOW_LABEL__, ok, JSON.parse(payload)]) })
          bridge.invoke(4242, 'plugin:window|is_visible', JSON.stringify({ label: ${JSON.stringify(label)} }))
        }))`,
      )
      assert.deepEqual(answer, [label, true, label === 'pet'], `the ${label} page speaks to the program again (round ${round})`)
    }
    // The settings the first-run wizard saved came with the new pages: no wizard again.
    assert.equal(await s.eval('social', `!!document.querySelector('[data-view=wizard]')`), false)
    await waitFor('the pet drawn again', async () => (await petPixels()) > 100, { timeout: 20000 })
  }
  assert.match(s.log, /page: pet: its renderer ended/)
})
