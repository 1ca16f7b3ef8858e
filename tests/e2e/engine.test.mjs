// What the pages ask of the engine itself, in the real program.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { startSession } from './harness.mjs'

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
