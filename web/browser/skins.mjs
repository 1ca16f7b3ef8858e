// Browser checks of the built-in skins: every sheet decodes at its manifest's geometry, and each skin
// draws in its four movement states (screenshots land in build/skin-shots for a look by eye).
import { mkdir, readFile, readdir, writeFile } from 'node:fs/promises'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..')
const SKINS = join(WEB, 'public', 'skins')
export const SHOTS = join(WEB, '..', 'build', 'skin-shots')
const MOVEMENT = ['idle', 'walk', 'run', 'sprint']

// Geometry the built-in skins are made to: display size, avatar size, and per movement state
// file, sheet size, frame size, columns, start frame, frame count and rate.
const BUILTIN = {
  vita: { size: [48, 48], avatar: [96, 96], small: true },
  dinosaur: { size: [64, 64], avatar: [128, 128], sheet: ['skin.png', 2560, 128, 128, 128, 20], states: [[0, 2, 4], [2, 6, 8], [8, 6, 12], [14, 6, 16]] },
  doux: { size: [48, 48], avatar: [96, 96], small: true },
  mort: { size: [48, 48], avatar: [96, 96], small: true },
  tard: { size: [48, 48], avatar: [96, 96], small: true },
  line: { size: [39, 46], avatar: [156, 185], sheet: ['skin.png', 4368, 185, 156, 185, 28], states: [[0, 4, 6], [4, 8, 8], [12, 8, 12], [20, 8, 16]] },
  glube: { size: [65, 38], avatar: [88, 62] },
  boy: { size: [40, 61], avatar: [64, 98], sheet: ['skin.png', 2560, 98, 64, 98, 40], states: [[0, 10, 6], [10, 10, 8], [20, 10, 12], [30, 10, 16]] },
}
const SMALL_SHEET = ['skin.png', 576, 24, 24, 24, 24]
const SMALL_STATES = [[0, 4, 6], [4, 6, 8], [10, 8, 12], [18, 6, 16]]
const GLUBE = [
  ['idle.png', 264, 31, 44, 31, 6, 0, 6, 6],
  ['walk.png', 520, 32, 65, 32, 8, 0, 8, 8],
  ['run.png', 520, 32, 65, 32, 8, 0, 8, 12],
  ['sprint.png', 520, 32, 65, 32, 8, 0, 8, 16],
]

/** Expected [file, sheetW, sheetH, frameW, frameH, columns, start, count, fps] per movement state. */
function expected(id) {
  const b = BUILTIN[id]
  if (id === 'glube') return GLUBE
  const sheet = b.small ? SMALL_SHEET : b.sheet
  return (b.small ? SMALL_STATES : b.states).map((s) => [...sheet, ...s])
}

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

/** Least distinct frames per movement animation: a cycle, not a flip between two pictures. */
const MIN_DISTINCT = { idle: 2, walk: 4, run: 6, sprint: 6 }

/**
 * Per frame of a sheet's animation (or of a GIF): a fingerprint of the whole frame, one of its lowest
 * quarter (where the legs are), and the mean x of the opaque pixels in its upper half (how far it leans).
 */
const frameLooks = (page, source) =>
  page.evaluate(async ({ url, sprite }) => {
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
        c.width = image.displayWidth
        c.height = image.displayHeight
        ctx.clearRect(0, 0, c.width, c.height)
        ctx.drawImage(image, 0, 0)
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

/** What is wrong with the movement of one skin, given the frame looks of its four animations. */
function movementFaults(where, looks) {
  const faults = []
  const distinct = (state, key = 'whole') => new Set(looks[state].map((l) => l[key])).size
  for (const state of MOVEMENT) {
    if (distinct(state) < MIN_DISTINCT[state]) faults.push(`${where} ${state}: ${distinct(state)} distinct frames, wants ${MIN_DISTINCT[state]}`)
    if (state !== 'idle' && distinct(state, 'legs') < 4) faults.push(`${where} ${state}: the legs take only ${distinct(state, 'legs')} positions`)
  }
  const cycle = (state) => [...new Set(looks[state].map((l) => l.whole))].sort().join()
  for (const [a, b] of [['walk', 'run'], ['run', 'sprint'], ['walk', 'sprint']])
    if (cycle(a) === cycle(b)) faults.push(`${where}: ${a} and ${b} are the same frames`)
  const lean = (state) => looks[state].reduce((sum, l) => sum + l.lean, 0) / looks[state].length
  if (lean('sprint') - lean('walk') < 0.02) faults.push(`${where}: sprint does not lean forward (${lean('walk').toFixed(3)} walking, ${lean('sprint').toFixed(3)} sprinting)`)
  return faults
}

export function registerSkinTests(test) {
  test('every built-in skin is listed in order and its sheets decode at the sizes its skin.json gives', async (browser, origin) => {
    const order = JSON.parse(await readFile(join(SKINS, 'order.json'), 'utf8'))
    const folders = (await readdir(SKINS, { withFileTypes: true })).filter((d) => d.isDirectory()).map((d) => d.name)
    const problems = []
    if (JSON.stringify(order) !== JSON.stringify(Object.keys(BUILTIN))) problems.push(`order.json ${JSON.stringify(order)}`)
    for (const id of Object.keys(BUILTIN)) if (!folders.includes(id)) problems.push(`${id}: no folder`)
    const page = await browser.newPage()
    await page.goto(`${origin}/harness/`)
    for (const id of Object.keys(BUILTIN)) {
      const manifest = JSON.parse(await readFile(join(SKINS, id, 'skin.json'), 'utf8'))
      const b = BUILTIN[id]
      const where = (what) => `${id}: ${what}`
      if (manifest.format !== 'sprite' || manifest.version !== '1.0.0' || manifest.style !== 'pixel') problems.push(where('format/version/style'))
      if (manifest.size.width !== b.size[0] || manifest.size.height !== b.size[1]) problems.push(where(`size ${JSON.stringify(manifest.size)}`))
      if (manifest.fallback !== undefined) problems.push(where('has a fallback map'))
      const avatar = await decodeInPage(page, `/skins/${id}/pet.png`)
      if (JSON.stringify(avatar) !== JSON.stringify(b.avatar)) problems.push(where(`pet.png ${JSON.stringify(avatar)}`))
      for (const [i, state] of MOVEMENT.entries()) {
        const [file, sw, sh, fw, fh, columns, start, count, fps] = expected(id)[i]
        const anim = manifest.animations[state]
        const s = anim?.sprite ?? {}
        const got = [anim?.file, fw === s.frameWidth, fh === s.frameHeight, s.columns, s.startFrame, s.frameCount, s.fps, anim?.loop]
        const want = [file, true, true, columns, start, count, fps, true]
        if (JSON.stringify(got) !== JSON.stringify(want)) problems.push(where(`${state} ${JSON.stringify(got)}`))
        const dims = await decodeInPage(page, `/skins/${id}/${anim?.file}`)
        if (!dims || dims[0] !== sw || dims[1] !== sh) problems.push(where(`${anim?.file} decodes as ${JSON.stringify(dims)}`))
        else {
          const rows = Math.floor(dims[1] / s.frameHeight)
          if (dims[0] < s.columns * s.frameWidth || s.startFrame + s.frameCount > s.columns * rows)
            problems.push(where(`${state} frames run off the sheet`))
        }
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

  test('every movement animation of every built-in skin is a cycle that moves, and the sprint leans forward', async (browser, origin) => {
    const page = await browser.newPage()
    await page.goto(`${origin}/harness/`)
    const problems = []
    for (const id of Object.keys(BUILTIN)) {
      const manifest = JSON.parse(await readFile(join(SKINS, id, 'skin.json'), 'utf8'))
      const looks = {}
      for (const state of MOVEMENT) {
        const anim = manifest.animations[state]
        looks[state] = await frameLooks(page, { url: `/skins/${id}/${anim.file}`, sprite: anim.sprite })
      }
      problems.push(...movementFaults(id, looks))
    }
    // The example skin's GIFs move just as its sheet does.
    const gifs = {}
    for (const state of MOVEMENT) gifs[state] = await frameLooks(page, { url: `/skins/vita/${state}.gif`, sprite: null })
    problems.push(...movementFaults('vita GIFs', gifs))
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
        const want = BUILTIN[id].size
        if (size[0] !== want[0] || size[1] !== want[1]) problems.push(`${id}: box ${size}`)
        await writeFile(join(SHOTS, `${id}-${state}.png`), await page.locator('.pet-canvas').screenshot({ omitBackground: true }))
      }
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
