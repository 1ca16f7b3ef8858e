// Browser checks of the built-in skins: every sheet decodes at its manifest's geometry, every movement
// moves, and each skin draws in its four movement states (screenshots land in build/skin-shots).
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..')
const SKINS = join(WEB, 'public', 'skins')
export const SHOTS = join(WEB, '..', 'build', 'skin-shots')
const MOVEMENT = ['idle', 'walk', 'run', 'sprint']

// The display size of each built-in skin, in the order the catalogue lists them.
const BUILTIN = { vita: [48, 48], dinosaur: [64, 64], doux: [48, 48], mort: [48, 48], tard: [48, 48], line: [39, 46], glube: [65, 38], boy: [40, 61] }

/** Builds the pet-only page next to the app build, sharing its /skins/ folder. */
export async function buildHarness(outDir) {
  await build({
    configFile: join(WEB, 'vite.config.ts'),
    root: join(WEB, 'browser', 'harness'),
    base: '/harness/',
    publicDir: false,
    logLevel: 'error',
    build: { outDir: join(outDir, 'harness'), emptyOutDir: true },
  })
}

const decodeInPage = (page, url) =>
  page.evaluate(
    (src) =>
      new Promise((resolve) => {
        const img = new Image()
        img.onload = () => resolve([img.naturalWidth, img.naturalHeight])
        img.onerror = () => resolve(null)
        img.src = src
      }),
    url,
  )

const opaquePixels = (page, url) =>
  page.evaluate(async (src) => {
    const img = new Image()
    img.src = src
    await img.decode()
    const c = document.createElement('canvas')
    c.width = img.naturalWidth
    c.height = img.naturalHeight
    const ctx = c.getContext('2d')
    ctx.drawImage(img, 0, 0)
    const d = ctx.getImageData(0, 0, c.width, c.height).data
    let n = 0
    for (let k = 3; k < d.length; k += 4) if (d[k] > 0) n++
    return n
  }, url)

/**
 * Per frame of a sheet's animation (or of a GIF, drawn at `size` without smoothing): a fingerprint of the
 * whole frame, one of its lowest quarter (where the legs are), and the mean x of the opaque pixels in its
 * upper half (how far it leans).
 */
const frameLooks = (page, source) =>
  page.evaluate(async ({ url, sprite, size }) => {
    const looks = []
    const c = document.createElement('canvas')
    const ctx = c.getContext('2d', { willReadFrequently: true })
    const look = (w, h) => {
      const d = ctx.getImageData(0, 0, w, h).data
      let whole = 2166136261
      let legs = 2166136261
      let sum = 0
      let n = 0
      for (let y = 0; y < h; y++)
        for (let x = 0; x < w; x++) {
          const k = (y * w + x) * 4
          const v = d[k + 3] === 0 ? 0 : (d[k] << 16) | (d[k + 1] << 8) | d[k + 2] | 1
          whole = Math.imul(whole ^ v, 16777619)
          if (y >= (h * 3) / 4) legs = Math.imul(legs ^ v, 16777619)
          if (y < h / 2 && v) {
            sum += x
            n++
          }
        }
      return { whole: whole >>> 0, legs: legs >>> 0, lean: n ? sum / n / w : 0 }
    }
    if (!sprite) {
      // a GIF: every frame it holds, through the browser's own decoder
      const decoder = new ImageDecoder({ data: await (await fetch(url)).arrayBuffer(), type: 'image/gif' })
      await decoder.tracks.ready
      for (let i = 0; i < decoder.tracks.selectedTrack.frameCount; i++) {
        const { image } = await decoder.decode({ frameIndex: i })
        c.width = size[0]
        c.height = size[1]
        ctx.imageSmoothingEnabled = false
        ctx.clearRect(0, 0, c.width, c.height)
        ctx.drawImage(image, 0, 0, c.width, c.height)
        looks.push(look(c.width, c.height))
        image.close()
      }
      return looks
    }
    const img = new Image()
    img.src = url
    await img.decode()
    const { frameWidth: w, frameHeight: h, columns, startFrame, frameCount } = sprite
    c.width = w
    c.height = h
    for (let i = startFrame; i < startFrame + frameCount; i++) {
      ctx.clearRect(0, 0, w, h)
      ctx.drawImage(img, (i % columns) * w, Math.floor(i / columns) * h, w, h, 0, 0, w, h)
      looks.push(look(w, h))
    }
    return looks
  }, source)

const sameFrames = (a, b) => JSON.stringify(a.map((l) => l.whole)) === JSON.stringify(b.map((l) => l.whole))

/** What is wrong with the movement of one skin, given the frame looks of its four animations. */
function movementFaults(where, looks) {
  const faults = []
  const distinct = (state, key = 'whole') => new Set(looks[state].map((l) => l[key])).size
  if (distinct('idle') < 2) faults.push(`${where} idle: stands still`)
  for (const state of MOVEMENT.slice(1)) {
    const n = looks[state].length
    if (distinct(state) < n) faults.push(`${where} ${state}: ${distinct(state)} distinct frames of ${n}`)
    if (distinct(state, 'legs') < Math.min(n, 4)) faults.push(`${where} ${state}: the legs take only ${distinct(state, 'legs')} positions`)
  }
  // Skins whose sprint plays frames of its own lean into it; the others sprint on the frames they walk or run on.
  const lean = (state) => looks[state].reduce((sum, l) => sum + l.lean, 0) / looks[state].length
  if (!sameFrames(looks.walk, looks.sprint) && lean('sprint') - lean('walk') < 0.02)
    faults.push(`${where}: sprint does not lean forward (${lean('walk').toFixed(3)} walking, ${lean('sprint').toFixed(3)} sprinting)`)
  return faults
}

const manifestOf = async (id) => JSON.parse(await readFile(join(SKINS, id, 'skin.json'), 'utf8'))

export function registerSkinTests(test) {
  test('every built-in skin is listed in order and its sheets and avatar decode in the engine', async (browser, origin) => {
    const order = JSON.parse(await readFile(join(SKINS, 'order.json'), 'utf8'))
    const folders = (await readdir(SKINS, { withFileTypes: true })).filter((d) => d.isDirectory()).map((d) => d.name)
    const problems = []
    if (JSON.stringify(order) !== JSON.stringify(Object.keys(BUILTIN))) problems.push(`order.json ${JSON.stringify(order)}`)
    for (const id of Object.keys(BUILTIN)) if (!folders.includes(id)) problems.push(`${id}: no folder`)
    const page = await browser.newPage()
    await page.goto(`${origin}/harness/`)
    for (const id of Object.keys(BUILTIN)) {
      const manifest = await manifestOf(id)
      if (!(await decodeInPage(page, `/skins/${id}/pet.png`))) problems.push(`${id}: pet.png does not decode`)
      for (const state of MOVEMENT) {
        const { file, sprite: s } = manifest.animations[state]
        const dims = await decodeInPage(page, `/skins/${id}/${file}`)
        if (!dims || dims[0] !== s.columns * s.frameWidth || s.startFrame + s.frameCount > s.columns * Math.floor(dims[1] / s.frameHeight))
          problems.push(`${id} ${state}: ${file} decodes as ${JSON.stringify(dims)}`)
      }
    }
    for (const gif of MOVEMENT.map((s) => `${s}.gif`)) {
      const dims = await decodeInPage(page, `/skins/vita/${gif}`)
      if (JSON.stringify(dims) !== '[96,96]') problems.push(`vita/${gif} decodes as ${JSON.stringify(dims)}`)
    }
    // The idle GIF starts on the avatar's picture: same pixels drawn once decoded.
    const [gifPixels, avatarPixels] = await Promise.all(['idle.gif', 'pet.png'].map((f) => opaquePixels(page, `/skins/vita/${f}`)))
    if (gifPixels === 0 || gifPixels !== avatarPixels) problems.push(`vita idle.gif draws ${gifPixels} pixels, pet.png ${avatarPixels}`)
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })

  test('every movement animation of every built-in skin moves through distinct frames, and vita\'s GIFs play its sheet', async (browser, origin) => {
    const page = await browser.newPage()
    await page.goto(`${origin}/harness/`)
    const problems = []
    for (const id of Object.keys(BUILTIN)) {
      const manifest = await manifestOf(id)
      const looks = {}
      for (const state of MOVEMENT) {
        const anim = manifest.animations[state]
        looks[state] = await frameLooks(page, { url: `/skins/${id}/${anim.file}`, sprite: anim.sprite })
      }
      problems.push(...movementFaults(id, looks))
      if (id !== 'vita') continue
      // Each example GIF holds exactly the frames its sheet animation plays, in order.
      for (const state of MOVEMENT) {
        const { frameWidth, frameHeight } = manifest.animations[state].sprite
        const gif = await frameLooks(page, { url: `/skins/vita/${state}.gif`, sprite: null, size: [frameWidth, frameHeight] })
        if (!sameFrames(gif, looks[state])) problems.push(`vita ${state}.gif: its ${gif.length} frames are not the sheet's ${looks[state].length}`)
      }
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })

  test('every built-in skin draws in each movement state (screenshots in build/skin-shots)', async (browser, origin) => {
    await mkdir(SHOTS, { recursive: true })
    const page = await browser.newPage({ deviceScaleFactor: 4 })
    const problems = []
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
    await page.goto(`${origin}/harness/`)
    await page.waitForFunction(() => typeof window.__pet === 'object')
    for (const id of Object.keys(BUILTIN)) {
      for (const state of MOVEMENT) {
        await page.evaluate(([i, s]) => window.__pet.show(i, s), [id, state])
        const src = await page.evaluate((s) => window.__pet.animationFor(s)?.src, state)
        // Wait until the sheet is on the canvas: some pixel is drawn.
        const drawn = await page
          .waitForFunction(
            () => {
              const c = document.querySelector('.pet-renderer canvas')
              if (!c) return false
              const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data
              for (let k = 3; k < d.length; k += 4) if (d[k] > 0) return true
              return false
            },
            null,
            { timeout: 3000 },
          )
          .then(() => true, () => false)
        if (!drawn) problems.push(`${id} ${state}: nothing drawn from ${src}`)
        const box = await page.$('.pet-renderer')
        const size = await box.evaluate((el) => [el.clientWidth, el.clientHeight])
        const want = BUILTIN[id]
        if (size[0] !== want[0] || size[1] !== want[1]) problems.push(`${id}: box ${size}`)
        await writeFile(join(SHOTS, `${id}-${state}.png`), await page.locator('.pet-canvas').screenshot({ omitBackground: true }))
      }
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
