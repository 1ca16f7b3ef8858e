// Browser checks of the tray pump: real sheet loading and drawing of each frame of a cycle.
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..')

export async function buildTrayHarness(outDir) {
  await build({
    configFile: join(WEB, 'vite.config.ts'),
    root: join(WEB, 'browser', 'tray'),
    base: '/tray/',
    publicDir: false,
    logLevel: 'error',
    build: { outDir: join(outDir, 'tray'), emptyOutDir: true },
  })
}

const COLOURS = ['#ff0000', '#00ff00', '#0000ff', '#ffff00']
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).concat(255)

async function openHarness(browser, origin) {
  const page = await browser.newPage()
  const problems = []
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  await page.goto(`${origin}/tray/index.html`)
  await page.waitForFunction(() => typeof window.__tray === 'object')
  return { page, problems }
}

const sameColour = (a, b) => a.length === b.length && a.every((v, i) => v === b[i])

export function registerTrayTests(test) {
  test('the tray pump hands over every frame of a sheet at once, 44 x 44, at most six a second', async (browser, origin) => {
    const { page, problems } = await openHarness(browser, origin)
    const sheet = await page.evaluate((c) => window.__tray.makeSheet(c), COLOURS)
    await page.evaluate((src) => window.__tray.show(src, { frameWidth: 16, frameHeight: 16, frameCount: 4, columns: 4, fps: 30 }), sheet)
    await page.waitForFunction(() => window.__tray.frames.length >= 4, null, { timeout: 5000 })
    await new Promise((r) => setTimeout(r, 500))
    const { frames, periods } = await page.evaluate(() => ({ frames: window.__tray.frames, periods: window.__tray.periods }))
    await page.close()
    if (periods.length !== 1 || Math.abs(periods[0] - 1000 / 6) > 1e-9) throw new Error(`calls with periods ${periods}`)
    if (frames.length !== 4) throw new Error(`${frames.length} frames handed over`)
    frames.forEach((f, i) => {
      if (f.length !== 7744) throw new Error(`frame ${i} has ${f.length} numbers`)
      if (!sameColour(f.first, rgb(COLOURS[i]))) throw new Error(`frame ${i} is ${f.first}, not ${COLOURS[i]}`)
    })
    if (problems.length) throw new Error(problems.join('; '))
  })

  test('two skins whose sheets share a file name each show their own frames', async (browser, origin) => {
    const { page, problems } = await openHarness(browser, origin)
    const sheets = {
      a: await page.evaluate(() => window.__tray.makeSheet(['#ff0000', '#ff0000'])),
      b: await page.evaluate(() => window.__tray.makeSheet(['#0000ff', '#0000ff'])),
    }
    await page.route('**/skins/*/sheet.png', async (route) => {
      const skin = new URL(route.request().url()).pathname.split('/')[2]
      await route.fulfill({ contentType: 'image/png', body: Buffer.from(sheets[skin].split(',')[1], 'base64') })
    })
    const sprite = { frameWidth: 16, frameHeight: 16, frameCount: 2, columns: 2, fps: 6 }
    await page.evaluate((s) => window.__tray.show('/skins/a/sheet.png', s), sprite)
    await page.waitForFunction(() => window.__tray.frames.length >= 1, null, { timeout: 5000 })
    await page.evaluate((s) => window.__tray.show('/skins/b/sheet.png', s), sprite)
    await page.waitForFunction(() => window.__tray.frames.at(-1).first[2] === 255, null, { timeout: 5000 })
    const last = await page.evaluate(() => window.__tray.frames.at(-1).first)
    await page.close()
    if (!sameColour(last, [0, 0, 255, 255])) throw new Error(`second skin shows ${last}`)
    if (problems.length) throw new Error(problems.join('; '))
  })
}
