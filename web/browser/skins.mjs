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
  dinosaur: { size: [64, 64], avatar: [128, 128], sheet: ['skin.png', 640, 128, 128, 128, 5], states: [[0, 2, 6], [2, 2, 4], [2, 2, 8], [2, 2, 16]] },
  doux: { size: [48, 48], avatar: [96, 96], small: true },
  mort: { size: [48, 48], avatar: [96, 96], small: true },
  tard: { size: [48, 48], avatar: [96, 96], small: true },
  line: { size: [39, 46], avatar: [156, 185], sheet: ['skin.png', 4368, 185, 156, 185, 28], states: [[0, 4, 6], [4, 8, 6], [12, 8, 10], [12, 8, 24]] },
  glube: { size: [65, 38], avatar: [88, 62] },
  boy: { size: [40, 61], avatar: [64, 98], sheet: ['skin.png', 2560, 98, 64, 98, 40], states: [[0, 10, 6], [20, 10, 3], [20, 10, 10], [20, 10, 24]] },
}
const SMALL_SHEET = ['skin.png', 576, 24, 24, 24, 24]
const SMALL_STATES = [[0, 4, 6], [5, 6, 6], [6, 8, 16], [17, 6, 16]]
const GLUBE = [
  ['idle.png', 264, 31, 44, 31, 6, 0, 6, 6],
  ['walk.png', 520, 32, 65, 32, 8, 0, 8, 6],
  ['run.png', 520, 32, 65, 32, 8, 0, 8, 12],
  ['run.png', 520, 32, 65, 32, 8, 0, 8, 24],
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
