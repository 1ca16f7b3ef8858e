// Loads the built pages in the system Chromium, as each window would, and checks they start cleanly.
import { createServer } from 'node:http'
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises'
import { buildBubbleHarness, registerBubbleTests } from './bubble.mjs'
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

// A stand-in for the shell's channel: records commands, answers them with null, and can raise events.
const fakeChannel = (label) => `
  window.__KESTRO_WINDOW_LABEL__ = ${JSON.stringify(label)};
  window.__calls = [];
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (transport, cb) {
    const resolved = [], events = [];
    const bridge = {
      invoke(id, cmd, args) {
        window.__calls.push({ cmd, args: JSON.parse(args) });
        const answer = JSON.stringify((window.__answers && window.__answers[cmd]) ?? null);
        setTimeout(() => resolved.forEach((f) => f(id, true, answer)), 0);
      },
      resolved: { connect: (f) => resolved.push(f) },
      event: { connect: (f) => events.push(f) },
    };
    window.__emit = (name, payload) => events.forEach((f) => f(name, JSON.stringify(payload)));
    setTimeout(() => cb({ objects: { bridge } }), 0);
  };
`

const cases = []
const test = (name, fn) => cases.push({ name, fn })
registerBubbleTests(test)
registerTrayTests(test)

async function openPage(browser, origin, label, { channel = false, init = '', viewport = null } = {}) {
  const page = await browser.newPage(viewport ? { viewport } : {})
  if (init) await page.addInitScript(init)
  const problems = []
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`))
  await page.addInitScript(channel ? fakeChannel(label) : `window.__KESTRO_WINDOW_LABEL__ = ${JSON.stringify(label)}`)
  await page.goto(`${origin}/`)
  return { page, problems }
}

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

// The control panel's views as the user sees them at the window's own size; the pictures go to build/screenshots.
const shotDir = process.env.SCREENSHOT_DIR ?? join(import.meta.dirname, '..', '..', 'build', 'screenshots')
const panelInit = (settings) => `
  localStorage.setItem('orvika-lang', 'zh');
  ${settings ? `localStorage.setItem('orvika-settings', ${JSON.stringify(JSON.stringify(settings))});` : ''}
  window.__answers = { 'list_skins': ['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube', 'boy'].map((id) => ({ id, builtin: true })) };
`
test('the control panel draws its wizard and its three tabs', async (browser, origin) => {
  await mkdir(shotDir, { recursive: true })
  const viewport = { width: 520, height: 600 }
  const wizard = await openPage(browser, origin, 'social', { channel: true, init: panelInit(null), viewport })
  await wizard.page.waitForSelector('[data-view="wizard"]', { timeout: 5000 })
  await wizard.page.screenshot({ path: join(shotDir, 'panel-wizard-1.png') })
  await wizard.page.click('[data-action="continue"]')
  await wizard.page.waitForSelector('.skin-card', { timeout: 5000 })
  await wizard.page.screenshot({ path: join(shotDir, 'panel-wizard-2.png') })
  await wizard.page.close()
  const problems = [...wizard.problems]
  const settings = { nickname: 'Mika', initialSetupCompleted: true, workspaceMode: 'focus', preferredLang: 'zh' }
  for (const tab of ['assets', 'settings', 'about']) {
    const { page, problems: seen } = await openPage(browser, origin, 'social', { channel: true, init: panelInit(settings), viewport })
    await page.waitForSelector('[data-tab]', { timeout: 5000 })
    await page.click(`[data-tab="${tab}"]`)
    await page.waitForSelector(`[data-view="${tab}"]`, { timeout: 5000 })
    await page.waitForTimeout(300)
    await page.screenshot({ path: join(shotDir, `panel-${tab}.png`) })
    await page.close()
    problems.push(...seen)
  }
  if (problems.length) throw new Error(problems.join('; '))
})

const outDir = await mkdtemp(join(tmpdir(), 'orvika-pages-'))
let passed = 0
let failed = 0
let browser
let server
try {
  await build({ logLevel: 'error', build: { outDir, emptyOutDir: true } })
  await buildHarness(outDir)
  const served = await serve(outDir)
  server = served.server
  await buildBubbleHarness(outDir)
  await buildTrayHarness(outDir)
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu'],
  })
  for (const { name, fn } of cases) {
    try {
      await fn(browser, served.origin)
      passed++
      console.log(`ok - ${name}`)
    } catch (err) {
      failed++
      console.log(`not ok - ${name}: ${err.message}`)
    }
  }
} catch (err) {
  failed++
  console.log(`not ok - browser run: ${err.message}`)
} finally {
  await browser?.close()
  server?.close()
  await rm(outDir, { recursive: true, force: true })
}
console.log(`${passed} passed, ${failed} failed`)
process.exit(failed > 0 ? 1 : 0)
