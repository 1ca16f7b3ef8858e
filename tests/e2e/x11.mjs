// The X side of a run: a private Xvfb on a free display, its windows as the server sees them, screenshots.
import { spawn, execFile } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

function displayInUse(n) {
  return existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)
}

/** Starts Xvfb on a random display nobody holds; retries when another run took it first. */
export async function startXvfb({ width = 1920, height = 1080 } = {}) {
  for (let attempt = 0; attempt < 20; attempt++) {
    const n = 100 + Math.floor(Math.random() * 30000)
    if (displayInUse(n)) continue
    const proc = spawn('Xvfb', [`:${n}`, '-screen', '0', `${width}x${height}x24`, '-nolisten', 'tcp'], {
      stdio: 'ignore',
    })
    let exited = false
    proc.on('exit', () => (exited = true))
    for (let i = 0; i < 100 && !exited; i++) {
      if (existsSync(`/tmp/.X11-unix/X${n}`)) return { display: `:${n}`, proc, width, height }
      await sleep(50)
    }
    if (!exited) proc.kill()
  }
  throw new Error('no free X display found')
}

/**
 * Starts an X server whose clients see two monitors side by side, each `width` x `height`: the left one an
 * output (primary), the right one a RandR monitor beside it. Xvfb keeps one monitor whatever it is asked;
 * Xorg with its dummy video driver does this. Gives { display, proc, width, height, monitors, stop }.
 */
export async function startTwoMonitorX({ width = 1280, height = 720 } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'kestro-xorg-'))
  const conf = join(dir, 'xorg.conf')
  const w = width, h = height
  writeFileSync(conf, [
    'Section "Device"', '  Identifier "dummy"', '  Driver "dummy"', '  VideoRam 128000', 'EndSection',
    'Section "Monitor"', '  Identifier "m0"', '  HorizSync 5.0-1000.0', '  VertRefresh 5.0-200.0',
    `  Modeline "${w}x${h}" 74.25 ${w} ${w + 88} ${w + 132} ${w + 280} ${h} ${h + 4} ${h + 9} ${h + 45}`, 'EndSection',
    'Section "Screen"', '  Identifier "s0"', '  Device "dummy"', '  Monitor "m0"', '  DefaultDepth 24',
    '  SubSection "Display"', '    Depth 24', `    Virtual ${2 * w} ${h}`, '  EndSubSection', 'EndSection', '',
  ].join('\n'))
  for (let attempt = 0; attempt < 20; attempt++) {
    const n = 100 + Math.floor(Math.random() * 30000)
    if (displayInUse(n)) continue
    const display = `:${n}`
    const proc = spawn('Xorg', [display, '-config', conf, '-noreset', '-nolisten', 'tcp', '-logfile', join(dir, 'xorg.log')], { stdio: 'ignore' })
    let exited = false
    proc.on('exit', () => (exited = true))
    const env = { ...process.env, DISPLAY: display }
    let up = false
    for (let i = 0; i < 200 && !exited && !up; i++) {
      up = await run('xrandr', [], { env }).then(() => true, () => false)
      if (!up) await sleep(50)
    }
    if (!up) {
      if (!exited) proc.kill()
      continue
    }
    await run('xrandr', ['--output', 'DUMMY0', '--mode', `${w}x${h}`, '--pos', '0x0', '--primary'], { env })
    await run('xrandr', ['--fb', `${2 * w}x${h}`], { env })
    await addMonitor(display, 'right', { x: w, y: 0, width: w, height: h })
    const stop = () => rmSync(dir, { recursive: true, force: true })
    const monitors = [{ x: 0, y: 0, width: w, height: h }, { x: w, y: 0, width: w, height: h }]
    return { display, proc, width: 2 * w, height: h, monitors, stop }
  }
  rmSync(dir, { recursive: true, force: true })
  throw new Error('no X server with two monitors could be started')
}

/** Adds a RandR monitor `name` over part of the screen, as a second head that is no output of its own. */
export async function addMonitor(display, name, m) {
  const mm = (px) => Math.round((px * 25.4) / 96)
  await run('xrandr', ['--setmonitor', name, `${m.width}/${mm(m.width)}x${m.height}/${mm(m.height)}+${m.x}+${m.y}`, 'none'], { env: { ...process.env, DISPLAY: display } })
}

/** Removes the RandR monitor `name`, as unplugging a monitor does. */
export async function removeMonitor(display, name) {
  await run('xrandr', ['--delmonitor', name], { env: { ...process.env, DISPLAY: display } })
}

/** Top-level windows of the display: id, name, and geometry on the root window. */
export async function topWindows(display) {
  const { stdout } = await run('xwininfo', ['-root', '-tree'], { env: { ...process.env, DISPLAY: display } })
  const out = []
  // e.g.  0x1a00003 "Name": ("kestro" "kestro")  64x70+1868+28  +1868+28
  const re = /^\s+(0x[0-9a-f]+) (?:"(.*)"|\(has no name\)):.*?\s(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+([+-]-?\d+)([+-]-?\d+)\s*$/
  for (const line of stdout.split('\n')) {
    const m = re.exec(line)
    if (!m) continue
    out.push({ id: m[1], name: m[2] ?? '', width: +m[3], height: +m[4], x: parseInt(m[5], 10), y: parseInt(m[6], 10) })
  }
  return out
}

/** Splits the one Xvfb screen into monitors side by side, as a dual-head desktop reports them. */
export async function setMonitors(display, monitors) {
  const env = { ...process.env, DISPLAY: display }
  for (const [i, m] of monitors.entries()) {
    // Sizes in millimetres only name the monitor's density; 96 dpi.
    const mm = (px) => Math.round((px * 25.4) / 96)
    await run('xrandr', ['--setmonitor', `M${i + 1}`, `${m.width}/${mm(m.width)}x${m.height}/${mm(m.height)}+${m.x}+${m.y}`, 'none'], { env })
  }
  // Some X servers answer the request and keep their one monitor; a case must not run on a desktop it did not get.
  const { stdout } = await run('xrandr', ['--listmonitors'], { env })
  const count = Number(/Monitors:\s*(\d+)/.exec(stdout)?.[1] ?? 0)
  if (count !== monitors.length) throw new Error(`the X server kept ${count} monitor(s) of the ${monitors.length} asked for`)
}

/** A root window property as xprop prints it, or null when it is not set. */
export async function rootProperty(display, name) {
  const { stdout } = await run('xprop', ['-root', name], { env: { ...process.env, DISPLAY: display } })
  return /not found|no such atom/.test(stdout) ? null : stdout.trim()
}

export async function isViewable(display, id) {
  const { stdout } = await run('xwininfo', ['-id', id], { env: { ...process.env, DISPLAY: display } })
  return /Map State:\s+IsViewable/.test(stdout)
}

/** The whole screen as a PNG, for people to look at. */
export async function screenshot(display, file) {
  await run('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } })
}
