// A skin that asks for more than can be drawn never holds the program: chosen while it was sound, then
// rewritten by hand to a frame count of 2147483647, it leaves every page answering at the next start, the
// default skin drawn and the control panel saying why.
import assert from 'node:assert/strict'
import { mkdirSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { test } from 'node:test'
import { Image, encodePng } from '../../web/tools/pixels.mjs'
import { sleep, startSession, waitFor } from './harness.mjs'

const LABELS = ['pet', 'tasks', 'social']

function png(w, h) {
  const img = new Image(w, h)
  for (let i = 0; i < w * h; i++) img.data.set([40, 120, 200, 255], i * 4)
  return encodePng(img)
}

function manifest(frameCount) {
  const sprite = { frameWidth: 24, frameHeight: 24, frameCount, columns: 4, fps: 6, startFrame: 0 }
  return JSON.stringify({
    name: 'Odd',
    author: 'tests',
    format: 'sprite',
    size: { width: 40, height: 40 },
    animations: Object.fromEntries(['idle', 'walk', 'run', 'sprint'].map((s) => [s, { file: 'skin.png', loop: true, sprite }])),
  })
}

/** The program's data folder beside the session's home, as the harness lays them out. */
const skinFolder = (home) => join(dirname(home), 'data', 'com.orvika.app', 'skins', 'odd')

/** Every page answers a trivial evaluation within a second, again and again for `forMs`. */
async function everyPageAnswers(s, forMs) {
  for (const end = Date.now() + forMs; Date.now() < end; ) {
    for (const label of LABELS) {
      const answer = await Promise.race([s.eval(label, '6 * 7'), sleep(1000).then(() => 'no answer')])
      assert.equal(answer, 42, `the ${label} page answers within a second`)
    }
    await sleep(200)
  }
}

const petBox = (s) => s.eval('pet', `(() => {
  const box = document.querySelector('.pet-renderer')
  const canvas = box?.querySelector('canvas')
  return box ? { width: box.offsetWidth, frame: canvas?.dataset.frame ?? null } : null
})()`)

test('a chosen skin rewritten to 2147483647 frames: the next start answers and draws the default skin', { timeout: 150000 }, async () => {
  const s = await startSession({
    prepare: (home) => {
      const dir = skinFolder(home)
      mkdirSync(dir, { recursive: true })
      writeFileSync(join(dir, 'skin.json'), manifest(4))
      writeFileSync(join(dir, 'skin.png'), png(96, 24))
      writeFileSync(join(dir, 'pet.png'), png(24, 24))
    },
  })
  try {
    await s.completeWizard('en')
    await s.click('social', '[data-tab=assets]')
    await waitFor('the odd skin card', () => s.click('social', '[data-skin=odd]'))
    await waitFor('the odd skin drawn', async () => (await petBox(s))?.width === 40)
    await sleep(1000)
    assert.deepEqual(await s.end('SIGTERM'), { code: 0, signal: null })

    writeFileSync(join(skinFolder(s.home), 'skin.json'), manifest(2147483647))
    await s.launch()
    await everyPageAnswers(s, 3000)
    // vita: a 48-pixel box drawing 24-pixel frames.
    await waitFor('the default skin drawn', async () => {
      const box = await petBox(s)
      return box?.width === 48 && box.frame === '24x24' ? box : null
    })
    // The page that found out first saves the fallback; the control panel's copy follows a moment later.
    await waitFor('the default skin saved as the choice', async () => (await s.eval('social', `localStorage.getItem('orvika-skin')`)) === 'vita')
    await s.click('social', '[data-tab=assets]')
    const notice = await waitFor('the notice in the control panel', () => s.eval('social', `document.querySelector('[data-refused]')?.textContent ?? null`))
    assert.equal(notice, 'Skin odd cannot be shown; the default skin is shown instead: 动画 idle 的 sprite.frameCount 为 2147483647，上限 4096')
    await everyPageAnswers(s, 1000)
  } finally {
    await s.stop()
  }
})
