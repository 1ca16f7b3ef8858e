// Loads the built pages in the system Chromium, as each window would, and checks they start cleanly.
// One build and one browser serve every case; `--test-name-pattern` picks cases while working on them.
import { createServer } from 'node:http'
import { after, before, describe, test as nodeTest } from 'node:test'
import { mkdtemp, readFile, rm } from 'node:fs/promises'
import { buildBubbleHarness, registerBubbleTests } from './bubble.mjs'
import { openPage } from './pages.mjs'
import { registerKeyboardTests } from './keyboard.mjs'
import { registerMotionTests } from './motion.mjs'
import { registerPanelTests } from './panel.mjs'
import { registerTasksTests } from './tasks.mjs'
import { buildTrayHarness, registerTrayTests } from './tray.mjs'
import { tmpdir } from 'node:os'
import { extname, join, normalize } from 'node:path'
import { build } from 'vite'
import { chromium } from 'playwright-core'
import { buildHarness, registerSkinTests } from './skins.mjs'

const MIME = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.png': 'image/png', '.gif': 'image/gif' }

async function serve(root) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '')
    // Browsers ask for an icon on their own; the shell's windows never show one.
    if (path === '/favicon.ico') return void res.writeHead(204).end()
    const file = join(root, path.endsWith('/') ? join(path, 'index.html') : path)
    try {
      const body = await readFile(file)
      res.writeHead(200, { 'content-type': MIME[extname(file)] ?? 'application/octet-stream' })
      res.end(body)
    } catch {
      res.writeHead(404)
      res.end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { server, origin: `http://127.0.0.1:${server.address().port}` }
}

const cases = []
const test = (name, fn) => cases.push({ name, fn })
registerBubbleTests(test)
registerTrayTests(test)

for (const [label, view] of [['pet', 'pet'], ['tasks', 'tasks'], ['social', 'social']]) {
  test(`the ${label} window starts its ${view} view without errors, outside the shell too`, async (browser, origin) => {
    const { page, problems } = await openPage(browser, origin, label)
    await page.waitForSelector(`[data-view="${view}"]`, { state: 'attached', timeout: 5000 })
    // The control panel paints its own opaque theme; the pet and the bubble show the desktop through.
    const expected = label === 'social' ? 'rgb(15, 15, 20)' : 'rgba(0, 0, 0, 0)'
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor)
    if (background !== expected) problems.push(`body background ${background}`)
    await page.waitForTimeout(200)
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}

test('a close request to the control panel hides it through the channel', async (browser, origin) => {
  const { page, problems } = await openPage(browser, origin, 'social', { channel: true })
  await page.waitForSelector('[data-view="social"]', { state: 'attached', timeout: 5000 })
  await page.waitForFunction(() => typeof window.__emit === 'function')
  await page.evaluate(() => window.__emit('window-close-requested', {}))
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'plugin:window|hide'), null, { timeout: 3000 })
  const calls = await page.evaluate(() => window.__calls)
  await page.close()
  const hide = calls.find((c) => c.cmd === 'plugin:window|hide')
  if (hide.args.label !== 'social') throw new Error(`hid ${JSON.stringify(hide.args)}`)
  if (calls.some((c) => c.cmd === 'plugin:window|close')) throw new Error('closed instead of hiding')
  if (problems.length) throw new Error(problems.join('; '))
})

registerSkinTests(test)
registerMotionTests(test)

registerPanelTests(test)
registerKeyboardTests(test)
registerTasksTests(test)

describe('the built pages in the browser', () => {
  let outDir
  let browser
  let server
  let origin

  before(async () => {
    outDir = await mkdtemp(join(tmpdir(), 'orvika-pages-'))
    await build({ logLevel: 'error', build: { outDir, emptyOutDir: true } })
    await buildHarness(outDir)
    await buildBubbleHarness(outDir)
    await buildTrayHarness(outDir)
    const served = await serve(outDir)
    server = served.server
    origin = served.origin
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu'],
      // The pages draw their own thin scrollbars; the checks and pictures must see them.
      ignoreDefaultArgs: ['--hide-scrollbars'],
    })
  })

  after(async () => {
    await browser?.close()
    server?.close()
    if (outDir) await rm(outDir, { recursive: true, force: true })
  })

  for (const { name, fn } of cases) nodeTest(name, () => fn(browser, origin))
})
