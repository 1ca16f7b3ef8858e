// One run of the real program: Xvfb on a free display, a tray host at a chosen edge, kestro with a fresh
// home and its DevTools port, and handles on its three pages and on its windows as the X server sees them.
import { execFile, spawn } from 'node:child_process'
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { listPages, Page } from './cdp.mjs'
import { programEnv, programFolders } from './program.mjs'
import { isViewable, rootProperty, screenshot, setMonitors, startTwoMonitorX, startXvfb, topWindows } from './x11.mjs'

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
export const BINARY = process.env.KESTRO_BINARY ?? join(ROOT, 'build/gui/kestro')
export const SHOTS = join(ROOT, 'build/e2e')

const run = promisify(execFile)

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

/** A process and all below it (the program and the engine's processes), each with its parent's id. */
export function processTree(pid) {
  const children = (p) => {
    try {
      return readdirSync(`/proc/${p}/task`).flatMap((t) => readFileSync(`/proc/${p}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number))
    } catch {
      return []
    }
  }
  const out = [{ pid, parent: null }]
  for (let i = 0; i < out.length; i++) for (const c of children(out[i].pid)) out.push({ pid: c, parent: out[i].pid })
  return out
}

export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolvePort(port))
    })
  })
}

/** Polls `probe` until it returns something truthy; the last value or error explains a timeout. */
export async function waitFor(what, probe, { timeout = 15000, every = 100 } = {}) {
  const end = Date.now() + timeout
  let last
  for (;;) {
    try {
      last = await probe()
      if (last) return last
    } catch (err) {
      last = err
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`)
    await sleep(every)
  }
}

function stopProcess(proc, signal = 'SIGTERM') {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve()
  return new Promise((done) => {
    const timer = setTimeout(() => {
      try {
        proc.kill('SIGKILL')
      } catch {
        /* gone */
      }
    }, 3000)
    proc.once('exit', () => {
      clearTimeout(timer)
      done()
    })
    try {
      proc.kill(signal)
    } catch {
      clearTimeout(timer)
      done()
    }
  })
}

/**
 * Starts a session. `edge` "top", "bottom", "left" or "right" and `align` "left" or "right" place the tray
 * host; `prepare(home)` writes files (agent logs, tool folders) into the fresh home before the program starts.
 * The desktop around the program, bare X unless asked for:
 * - `wm`: "openbox", a window manager that reparents, stacks in layers and keeps the work area;
 * - `compositor`: true runs xcompmgr, so transparent pixels show what lies below;
 * - `strut`: true makes the tray host a panel that reserves its strip of the screen;
 * - `scale`: QT_SCALE_FACTOR of the program;
 * - `monitors`: [{x, y, width, height}, ...] splits the one screen into monitors; `screen` {width, height}.
 * - `twoMonitors`: an X server with two real monitors side by side, each `screen` large (1280 x 720).
 * The tray host: `tray` "xembed" (trayer, the default), "sni" (a StatusNotifier host on a session bus of the
 * run's own) or "none"; `monitor` puts it on that monitor.
 * `wrap` is a command the program is started through (e.g. setpriv to run it as another user).
 */
export async function startSession({ edge = 'top', align = 'right', prepare, env = {}, wrap = [], ...desktop } = {}) {
  const s = new Session()
  s.wrap = wrap
  try {
    await s.start({ edge, align, prepare, env, ...desktop })
  } catch (err) {
    await s.stop()
    throw err
  }
  return s
}

/** The desktops the cases pick from, named for what they add to bare X. */
export const DESKTOPS = {
  bare: {},
  openbox: { wm: 'openbox' },
  composited: { wm: 'openbox', compositor: true },
  compositorOnly: { compositor: true },
  panel: { wm: 'openbox', strut: true },
  barePanel: { strut: true },
}

/** The tray host's window: 200 long and 24 across, along its edge. */
export const isTrayHost = (w, edge = 'top') =>
  edge === 'left' || edge === 'right' ? w.width === 24 && w.height === 200 : w.width === 200 && w.height === 24

/** The StatusNotifier host's window, and the colour it is drawn in, so its icons stand out. */
export const SNI_HOST = 'gtk-sni-tray-standalone'
export const SNI_BACKGROUND = '#102030'
const SNI_RGB = [0x10, 0x20, 0x30]

export class Session {
  pages = {}
  procs = []
  log = ''
  wrap = []

  async start({ edge, align, prepare, env, wm, compositor, strut, scale, monitors, screen, twoMonitors, tray = 'xembed', monitor }) {
    this.edge = edge
    this.tmp = mkdtempSync(join(tmpdir(), 'kestro-e2e-'))
    this.folders = programFolders(this.tmp)
    this.home = this.folders.home
    if (prepare) await prepare(this.home)
    this.x = twoMonitors ? await startTwoMonitorX(screen) : await startXvfb(screen)
    this.procs.push(this.x.proc)
    this.display = this.x.display
    const xenv = { ...process.env, DISPLAY: this.display }
    if (monitors) await setMonitors(this.display, monitors)
    this.monitors = this.x.monitors ?? monitors ?? [{ x: 0, y: 0, width: this.x.width, height: this.x.height }]
    if (tray === 'sni') xenv.DBUS_SESSION_BUS_ADDRESS = await this.startBus()
    this.xenv = xenv
    if (wm === 'openbox') {
      this.procs.push(spawn('openbox', ['--sm-disable'], { env: xenv, stdio: 'ignore' }))
      await waitFor('the window manager', () => rootProperty(this.display, '_NET_SUPPORTING_WM_CHECK'), { timeout: 30000 })
    }
    if (compositor) {
      this.procs.push(spawn('xcompmgr', [], { env: xenv, stdio: 'ignore' }))
      await sleep(300)
    }
    if (tray !== 'none') await this.startTray({ kind: tray, edge, align, strut, monitor })

    this.port = await freePort()
    const appEnv = programEnv(this.folders, { base: xenv, port: this.port, scale, extra: env })
    this.appEnv = appEnv
    await this.launch()
  }

  /** A session bus of the run's own, as dbus-run-session gives a program; its address. */
  async startBus() {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] })
    this.procs.push(bus)
    let out = ''
    bus.stdout.setEncoding('utf8')
    bus.stdout.on('data', (chunk) => (out += chunk))
    return waitFor('the session bus', () => (out.includes('\n') ? out.split('\n')[0].trim() : null), { timeout: 10000 })
  }

  /**
   * Starts a tray host: `kind` "xembed" (trayer, 200 x 24 at `align` along `edge`, reserving its strip with
   * `strut`) or "sni" (gtk-sni-tray-standalone, a bar along all of `edge` reserving its strip, its icons at
   * `align`); on `monitor` when given. Gives its window once it shows.
   */
  async startTray({ kind = 'xembed', edge = 'top', align = 'right', strut = false, monitor, loose = false } = {}) {
    this.trayKind = kind
    this.edge = edge
    // The tray host now and then dies while the fresh server settles; it gets a few tries.
    for (let attempt = 1; ; attempt++) {
      const args =
        kind === 'sni'
          ? ['--watcher', `--${edge}`, `--${{ left: 'beginning', right: 'end', center: 'center' }[align]}`, '--size', '24', '--color', SNI_BACKGROUND, ...(monitor !== undefined ? ['--monitor', String(monitor)] : []), ...(loose ? ['--no-strut'] : [])]
          : ['--edge', edge, '--align', align, '--widthtype', 'pixel', '--width', '200', '--height', '24', '--SetDockType', 'true', ...(strut ? ['--SetPartialStrut', 'true'] : []), ...(monitor !== undefined ? ['--monitor', String(monitor)] : [])]
      const host = spawn(kind === 'sni' ? 'gtk-sni-tray-standalone' : 'trayer', args, { env: { ...this.xenv, NO_AT_BRIDGE: '1' }, stdio: 'ignore' })
      this.procs.push(host)
      this.trayProc = host
      try {
        this.looseBar = loose
        const win = await waitFor('the tray host', () => this.trayHost(), { timeout: 8000 })
        if (kind === 'sni') await waitFor('the StatusNotifier host on the bus', () => this.sniHostRegistered(), { timeout: 8000 })
        return win
      } catch (err) {
        await stopProcess(host)
        if (attempt >= 3) throw err
      }
    }
  }

  /**
   * Makes the tray host's window a panel at `rect` reserving `strut` (a partial strut's twelve values), as a
   * host does for itself on a monitor it can open on. Gives the window once it is there.
   */
  async dockTray(rect, strut) {
    const win = await waitFor('the tray host', () => this.trayHost())
    const id = String(parseInt(win.id, 16))
    const env = this.xenv
    await this.xdotool('windowunmap', '--sync', id)
    await run('xprop', ['-id', id, '-f', '_NET_WM_WINDOW_TYPE', '32a', '-set', '_NET_WM_WINDOW_TYPE', '_NET_WM_WINDOW_TYPE_DOCK'], { env })
    await this.setStrut(id, strut)
    await this.xdotool('windowmap', '--sync', id)
    this.looseBar = false
    // The window manager may still be placing the window it mapped anew: the move is asked again until it holds.
    let seen = null
    return waitFor('the panel in its place', async () => {
      const w = (seen = await this.trayHost())
      if (w && w.x === rect.x && w.y === rect.y && w.width === rect.width && w.height === rect.height) return w
      await this.xdotool('windowsize', id, rect.width, rect.height, 'windowmove', id, rect.x, rect.y)
      await sleep(200)
      return null
    }).catch((err) => {
      throw new Error(`${err.message}; the bar: ${JSON.stringify(seen)}`)
    })
  }

  /** Sets a window's partial strut to twelve values as given (nonsense included). */
  async setStrut(id, strut) {
    await run('xprop', ['-id', String(id), '-f', '_NET_WM_STRUT_PARTIAL', '32c', '-set', '_NET_WM_STRUT_PARTIAL', strut.join(', ')], { env: this.xenv })
  }

  async stopTray() {
    await stopProcess(this.trayProc)
    await waitFor('the tray host to go', async () => !(await this.trayHost()), { timeout: 8000 })
  }

  async sniHostRegistered() {
    const { stdout } = await run('dbus-send', ['--session', '--print-reply', '--dest=org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.freedesktop.DBus.Properties.Get', 'string:org.kde.StatusNotifierWatcher', 'string:IsStatusNotifierHostRegistered'], { env: this.xenv })
    return /boolean true/.test(stdout)
  }

  /** Starts the program (again, after `end`) with the same home and folders, and opens its pages. */
  async launch() {
    this.pages = {}
    const [command, ...args] = [...this.wrap, BINARY]
    this.app = spawn(command, args, { env: this.appEnv, stdio: ['ignore', 'ignore', 'pipe'] })
    this.exited = new Promise((done) => this.app.once('exit', (code, signal) => done({ code, signal })))
    this.app.stderr.on('data', (chunk) => {
      this.log += chunk
      if (this.log.length > 200000) this.log = this.log.slice(-100000)
    })
    this.procs.push(this.app)
    await this.attachPages()
  }

  /** Attaches to the program's three pages (again, after their renderer ended) once each shows its view. */
  async attachPages() {
    for (const page of Object.values(this.pages)) page.close()
    this.pages = {}
    const targets = await waitFor('three pages', async () => {
      const list = await listPages(this.port)
      return list.length >= 3 ? list : null
    }, { timeout: 30000 })
    for (const target of targets) {
      const page = await new Page(target).open()
      const label = await waitFor('a page label', () => page.evaluate('window.__KESTRO_WINDOW_LABEL__'))
      this.pages[label] = page
    }
    for (const label of ['pet', 'tasks', 'social']) {
      await waitFor(`the ${label} view`, () => this.eval(label, `!!document.querySelector('[data-view]')`), { timeout: 20000 })
    }
  }

  eval(label, expression) {
    const page = this.pages[label]
    if (!page) throw new Error(`no page ${label}`)
    return page.evaluate(expression)
  }

  /** Clicks the first element matching `selector` in a page; false when there is none. */
  click(label, selector) {
    return this.eval(
      label,
      `(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return false; el.click(); return true })()`,
    )
  }

  /** Goes through the first-run wizard in the control panel, choosing `lang`. */
  async completeWizard(lang = 'en') {
    await waitFor('the wizard', () => this.eval('social', `!!document.querySelector('[data-view=wizard] [data-lang]')`))
    await this.click('social', `[data-view=wizard] [data-lang=${lang}]`)
    await waitFor('the second wizard step', () => this.click('social', '[data-view=wizard] [data-action=continue]'))
    await waitFor('the finish button', () => this.click('social', '[data-view=wizard] [data-action=finish]'))
    await waitFor('the pet window', () => this.petWindow())
  }

  /** Mapped windows of the program, with the page size each shows. */
  async windows() {
    const all = await topWindows(this.display)
    const out = []
    for (const w of all) {
      if (!w.name || w.width < 2 || w.height < 2) continue
      if (await isViewable(this.display, w.id).catch(() => false)) out.push(w)
    }
    return out
  }

  /**
   * The pet window as the X server has it: the viewable window whose size is the pet page's viewport.
   * While it grows or shrinks the two disagree for a moment, so this looks again for up to `settle` ms.
   */
  async petWindow(settle = 3000) {
    const end = Date.now() + settle
    for (;;) {
      // The X server counts device pixels; the page, CSS pixels of the scale factor.
      const [vw, vh, dpr] = await this.eval('pet', '[window.innerWidth, window.innerHeight, window.devicePixelRatio]')
      const near = (device, css) => Math.abs(device - css * dpr) < Math.max(1, dpr)
      const found = (await this.windows()).filter((w) => near(w.width, vw) && near(w.height, vh) && w.name !== '')
      const pet = found.find((w) => w.name === '岚豆') ?? found[0] ?? null
      if (pet || Date.now() > end) return pet
      await sleep(100)
    }
  }

  /** The tray host's panel as the X server has it. */
  async trayHost() {
    const all = await topWindows(this.display)
    if (this.trayKind === 'sni') {
      // A bar started loose (no strut) is a plain window of its own size until it is made a panel.
      const bars = all.filter((w) => w.name === SNI_HOST && w.width >= 24 && w.height >= 24 && (this.looseBar || Math.min(w.width, w.height) === 24))
      for (const w of bars) if (await isViewable(this.display, w.id).catch(() => false)) return w
      return null
    }
    return all.find((w) => w.name === 'panel' && isTrayHost(w, this.edge)) ?? null
  }

  /** The tray icon: the small viewable window inside the tray host, or where a StatusNotifier bar draws it. */
  async trayIcon() {
    if (this.trayKind === 'sni') return this.sniIcon()
    const all = await topWindows(this.display)
    const host = all.find((w) => w.name === 'panel' && isTrayHost(w, this.edge))
    if (!host) return null
    const inside = (w) => w.x >= host.x && w.x < host.x + host.width && w.y >= host.y && w.y < host.y + host.height
    return all.find((w) => w !== host && w.width <= 48 && w.height <= 24 && w.width >= 8 && w.name !== "" && inside(w)) ?? null
  }

  /**
   * Another program's window: a plain `colour` window at `where` ("WxH+X+Y" or "fullscreen") that logs the
   * clicks it gets. Gives { window, clicks } once it shows; `clicks` fills as clicks land.
   */
  async startChecker({ name = 'checker', colour = '#3b6e8f', where = 'fullscreen' } = {}) {
    const proc = spawn('wish', [join(ROOT, 'tests/e2e/checker.tcl'), name, colour, where], {
      env: { ...process.env, DISPLAY: this.display },
      stdio: ['pipe', 'pipe', 'ignore'],
    })
    this.procs.push(proc)
    const clicks = []
    let mapped = false
    proc.stdout.setEncoding('utf8')
    proc.stdout.on('data', (chunk) => {
      for (const line of chunk.split('\n')) {
        const m = /^click (-?\d+) (-?\d+)/.exec(line)
        if (m) clicks.push({ x: +m[1], y: +m[2] })
        if (line === 'mapped') mapped = true
      }
    })
    await waitFor(`the ${name} window`, () => mapped, { timeout: 10000 })
    const window = await waitFor(`the ${name} window on the server`, async () => (await this.windows()).find((w) => w.name === name) ?? null)
    return { window, clicks, proc }
  }

  /** Runs xdotool on this display; gives what it printed. */
  async xdotool(...args) {
    const { stdout } = await run('xdotool', args.map(String), { env: { ...process.env, DISPLAY: this.display } })
    return stdout
  }

  /** Moves the pointer to a point on the screen and clicks there. */
  async clickAt(x, y) {
    await this.xdotool('mousemove', Math.round(x), Math.round(y))
    await sleep(100)
    await this.xdotool('click', 1)
  }

  /**
   * Ends the program as a user or the system would: "quit" picks Quit in the tray menu, anything else
   * is the signal to send. Answers how it left ({code, signal}), or throws when it does not within 10 s.
   */
  async end(how) {
    for (const page of Object.values(this.pages)) page.close()
    if (how === 'quit') {
      const icon = await waitFor('the tray icon', () => this.trayIcon())
      const env = { ...process.env, DISPLAY: this.display }
      await run('xdotool', ['mousemove', String(icon.x + icon.width / 2), String(icon.y + icon.height / 2), 'click', '3'], { env })
      await sleep(800)
      // Quit is the menu's last entry.
      await run('xdotool', ['key', 'Up', 'Return'], { env })
    } else {
      this.app.kill(how)
    }
    const timeout = sleep(10000).then(() => null)
    const left = await Promise.race([this.exited, timeout])
    if (!left) throw new Error(`the program did not end after ${how}`)
    return left
  }

  /** Where a StatusNotifier bar draws an icon: the pixels across its middle that are not its own colour. */
  async sniIcon() {
    const bar = await this.trayHost()
    if (!bar) return null
    const file = join(this.tmp, 'bar.png')
    await screenshot(this.display, file)
    const across = bar.width >= bar.height
    const geometry = across ? `${bar.width}x1+${bar.x}+${bar.y + bar.height / 2}` : `1x${bar.height}+${bar.x + bar.width / 2}+${bar.y}`
    const { stdout } = await run('convert', [file, '-crop', geometry, '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 22 })
    const drawn = []
    for (let i = 0; i * 3 + 2 < stdout.length; i++) {
      const off = [0, 1, 2].some((k) => Math.abs(stdout[i * 3 + k] - SNI_RGB[k]) > 8)
      if (off) drawn.push(i)
    }
    if (drawn.length === 0) return null
    const from = drawn[0], to = drawn[drawn.length - 1]
    return across
      ? { x: bar.x + from, y: bar.y, width: to - from + 1, height: bar.height }
      : { x: bar.x, y: bar.y + from, width: bar.width, height: to - from + 1 }
  }

  async screenshot(name) {
    mkdirSync(SHOTS, { recursive: true })
    const file = join(SHOTS, `${name.replace(/[^a-z0-9-]+/gi, '-')}.png`)
    await screenshot(this.display, file).catch(() => undefined)
    return file
  }

  async stop() {
    for (const page of Object.values(this.pages)) page.close()
    for (const proc of [...this.procs].reverse()) await stopProcess(proc)
    this.x?.stop?.()
    if (this.tmp) rmSync(this.tmp, { recursive: true, force: true })
  }
}

/** Writes one agent session log under the fresh home, where the agent provider looks. */
export function writeAgentLog(home, lines, { project = 'demo', session = 'session' } = {}) {
  const dir = join(home, '.claude/projects', project)
  mkdirSync(dir, { recursive: true })
  const file = join(dir, `${session}.jsonl`)
  writeFileSync(file, lines.map((l) => JSON.stringify(l)).join('\n') + '\n')
  return file
}
