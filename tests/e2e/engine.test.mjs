// What the pages ask of the engine itself, in the real program.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { startSession } from './harness.mjs'

test('the one major collection the pet page asks for frees the DOM objects a page let go', { timeout: 120000 }, async () => {
  const s = await startSession()
  try {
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
  } finally {
    await s.stop()
  }
})
