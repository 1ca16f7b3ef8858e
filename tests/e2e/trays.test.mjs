// The pet by trays that give no icon rectangle (StatusNotifier hosts) and by trays on either of two monitors:
// the pet wholly on the tray's monitor, by the tray's end, inside the work area; it follows a tray host that
// comes back elsewhere, learns where the icon is from a click on it, and keeps where the user dragged it.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { test } from 'node:test'
import { sleep, startSession, waitFor } from './harness.mjs'
import { settledPet } from './pet.mjs'
import { addMonitor, removeMonitor } from './x11.mjs'

const run = promisify(execFile)

/** Ends another program's window and waits until it is gone. */
async function stopChecker(checker) {
  checker.proc.kill()
  await new Promise((done) => (checker.proc.exitCode !== null ? done() : checker.proc.once('exit', done)))
}

/** The pet's own area once it has held still for a moment. */
const settledOwn = async (s) => (await settledPet(s)).own

/** Waits until the pet's own area passes `check` (given the area), explaining the last one on a timeout. */
async function petWhere(s, what, check, timeout = 15000) {
  let last
  try {
    return await waitFor(what, async () => {
      last = await settledOwn(s)
      return check(last) ? last : null
    }, { timeout })
  } catch (err) {
    await s.screenshot(`trays-${what}`)
    throw new Error(`${err.message}; the pet: ${JSON.stringify(last)}`)
  }
}

/** The pet's x centred on `centre`, as far as the screen `width` lets it. */
const centredOn = (own, centre, width) => Math.abs(own.x - Math.max(0, Math.min(centre - own.width / 2, width - own.width))) <= 2

const inside = (own, m) => own.x >= m.x && own.y >= m.y && own.x + own.width <= m.x + m.width && own.y + own.height <= m.y + m.height

/** Clicks the StatusNotifier icon and closes the menu it opens. */
async function clickIcon(s) {
  const icon = await waitFor('the StatusNotifier icon', () => s.trayIcon()).catch(async (err) => {
    await s.screenshot('trays-no-icon')
    throw err
  })
  await s.clickAt(icon.x + icon.width / 2, icon.y + icon.height / 2)
  await sleep(300)
  await s.xdotool('key', 'Escape')
  return icon
}

/** Drags the pet by `dx`, `dy` as a user does: press, hold, move, let go. */
async function dragPet(s, dx, dy) {
  const own = await settledOwn(s)
  const [x, y] = [own.x + own.width / 2, own.y + own.height / 2]
  await s.xdotool('mousemove', x, y)
  await s.xdotool('mousedown', 1)
  await sleep(400)
  for (let i = 1; i <= 5; i++) {
    await s.xdotool('mousemove', Math.round(x + (dx * i) / 5), Math.round(y + (dy * i) / 5))
    await sleep(60)
  }
  await s.xdotool('mouseup', 1)
  // The window grows and shrinks around the pet as the pointer comes and goes: the pet lands near, not on, the spot.
  return petWhere(s, 'the dragged pet', (o) => Math.abs(o.x - own.x - dx) <= 12 && Math.abs(o.y - own.y - dy) <= 12)
}

test('a StatusNotifier tray at the top, then at the bottom: the pet by its end, under the icon clicked, and where it is dragged', { timeout: 180000 }, async () => {
  // The bar's icons at its left end: the tray end the pet first goes to is the wrong one.
  const s = await startSession({ wm: 'openbox', tray: 'sni', edge: 'top', align: 'left' })
  try {
    await s.completeWizard('en')
    const [W, H] = [s.x.width, s.x.height]
    // The host tells nothing of the icon: the pet goes to the panel's tray end, below the bar.
    await petWhere(s, 'the pet at the top bar\'s end', (o) => o.x + o.width === W && o.y === 24 + 4)
    // A click on the icon shows where it is.
    const icon = await clickIcon(s)
    await petWhere(s, 'the pet under the icon clicked', (o) => centredOn(o, icon.x + icon.width / 2, W) && o.y === 28)

    // The host comes back at the bottom: the pet goes along, above the bar's end.
    await s.stopTray()
    await s.startTray({ kind: 'sni', edge: 'bottom', align: 'left' })
    await petWhere(s, 'the pet at the bottom bar\'s end', (o) => o.x + o.width === W && o.y + o.height === H - 24 - 4)
    const low = await clickIcon(s)
    await petWhere(s, 'the pet above the icon clicked', (o) => centredOn(o, low.x + low.width / 2, W) && o.y + o.height === H - 28)

    // Where the user drags the pet it stays, whatever the tray does next.
    const before = await settledOwn(s)
    const dragged = await dragPet(s, before.x < W / 2 ? 300 : -300, before.y < H / 2 ? 200 : -200)
    await clickIcon(s)
    await s.stopTray()
    await s.startTray({ kind: 'sni', edge: 'top', align: 'right' })
    await sleep(1500)
    const now = await settledOwn(s)
    assert.deepEqual(now, dragged, 'the pet stays where the user dragged it')
    await s.screenshot('trays-sni-dragged')
  } finally {
    await s.stop()
  }
})

test('two monitors: the pet on the monitor of its tray, XEmbed and StatusNotifier, through an unplugged monitor, bad struts and a vanished panel', { timeout: 300000 }, async () => {
  // The tray on the right monitor, the second one, first.
  const s = await startSession({ wm: 'openbox', twoMonitors: true, edge: 'top', align: 'right', strut: true, monitor: 1 })
  try {
    const [left, right] = s.monitors
    const [W, H] = [left.width, left.height]
    await s.completeWizard('en')
    let icon = await waitFor('the tray icon', () => s.trayIcon())
    assert.ok(icon.x >= right.x, `trayer on the right monitor: ${JSON.stringify(icon)}`)
    await petWhere(s, 'the pet under the icon on the right monitor', (o) => inside(o, right) && Math.abs(o.x + o.width / 2 - Math.min(icon.x + icon.width / 2, right.x + W - o.width / 2)) <= 2 && o.y === icon.y + icon.height + 4)

    // The right monitor is unplugged while the pet is on it, and plugged in again.
    await removeMonitor(s.display, 'right')
    await petWhere(s, 'the pet on the monitor left', (o) => inside(o, left))
    await addMonitor(s.display, 'right', right)

    // The tray comes back at the bottom of the left monitor: the pet goes along.
    await s.stopTray()
    await s.startTray({ kind: 'xembed', edge: 'bottom', align: 'right', strut: true, monitor: 0 })
    icon = await waitFor('the tray icon on the left monitor', async () => {
      const i = await s.trayIcon()
      return i && i.x + i.width <= right.x ? i : null
    })
    await petWhere(s, 'the pet above the icon on the left monitor', (o) => inside(o, left) && o.y + o.height === icon.y - 4)

    // The same desktop with a StatusNotifier host, which tells nothing of its icon.
    await s.end('SIGTERM')
    await s.stopTray()
    const bus = await s.startBus()
    s.xenv.DBUS_SESSION_BUS_ADDRESS = bus
    s.appEnv.DBUS_SESSION_BUS_ADDRESS = bus
    // The host opens only on an output; made a panel on the right monitor, it stands in for one there.
    await s.startTray({ kind: 'sni', edge: 'top', align: 'right', monitor: 0, loose: true })
    const bar = await s.dockTray({ x: right.x, y: 0, width: W, height: 24 }, [0, 0, 24, 0, 0, 0, 0, 0, right.x, right.x + W - 1, 0, 0])
    await s.launch()
    const atRightEnd = (o) => inside(o, right) && o.x + o.width === right.x + W && o.y === 24 + 4
    await petWhere(s, 'the pet at the right monitor bar\'s end', atRightEnd)

    // Nonsense struts: negative and larger than the screen. The pet stays whole on a monitor.
    const barId = parseInt(bar.id, 16)
    await s.setStrut(barId, [4294967272, 99999, 4294967295, 5000, 0, 4294967295, 0, 0, 9000, 3, 0, 99999])
    await sleep(1000)
    await petWhere(s, 'the pet on a monitor despite the nonsense struts', (o) => inside(o, left) || inside(o, right))
    await s.setStrut(barId, [0, 0, 24, 0, 0, 0, 0, 0, right.x, right.x + W - 1, 0, 0])
    await petWhere(s, 'the pet back at the bar\'s end', atRightEnd)

    // The panel vanishes and comes back.
    await s.xdotool('windowunmap', '--sync', barId)
    await sleep(1000)
    await petWhere(s, 'the pet on a monitor while the panel is gone', (o) => inside(o, left) || inside(o, right))
    // The window manager places a window mapped anew where it likes; the bar goes back to its edge.
    await s.xdotool('windowmap', '--sync', barId)
    await s.xdotool('windowmove', barId, right.x, 0)
    await petWhere(s, 'the pet at the bar\'s end again', atRightEnd)

    // The host restarted on the other monitor, at the bottom: the pet goes along.
    await s.stopTray()
    await s.startTray({ kind: 'sni', edge: 'bottom', align: 'right', monitor: 0 })
    await petWhere(s, 'the pet at the left monitor bar\'s end', (o) => inside(o, left) && o.x + o.width === W && o.y + o.height === H - 24 - 4)
    assert.equal(s.app.exitCode, null, 'the program is still running')
    await s.screenshot('trays-two-monitors')
  } finally {
    await s.stop()
  }
})

/** RGB of one screen pixel, from a screenshot of the whole screen. */
async function pixel(file, x, y) {
  const { stdout } = await run('convert', [file, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'txt:-'])
  const m = /\((\d+),(\d+),(\d+)/.exec(stdout.split('\n')[1] ?? '')
  return m ? [+m[1], +m[2], +m[3]] : null
}

test('openbox without a compositor: the tasks bubble shows the window below at its corners, and with Show Over Fullscreen off the pet stays above ordinary windows but not full-screen ones', { timeout: 180000 }, async () => {
  const s = await startSession({ wm: 'openbox', strut: true })
  try {
    await s.completeWizard('en')
    const [W, H] = [s.x.width, s.x.height]
    const CHECKER = '#3b6e8f'
    const CHECKER_RGB = [0x3b, 0x6e, 0x8f]
    const below = await s.startChecker({ name: 'below', colour: CHECKER, where: `${W}x${H - 24}+0+24` })

    // The bubble from the tray menu: Control Panel is the entry above the separator before Quit.
    const icon = await waitFor('the tray icon', () => s.trayIcon())
    await s.xdotool('mousemove', icon.x + icon.width / 2, icon.y + icon.height / 2, 'click', '3')
    await sleep(800)
    await s.xdotool('key', 'Up', 'Up', 'Return')
    const bubble = await waitFor('the bubble window', async () => (await s.windows()).find((w) => w.name === '岚豆任务气泡') ?? null)
    const shapedCorners = async () => {
      const shot = await s.screenshot('trays-bubble-no-compositor')
      const at = [[2, 2], [bubble.width - 3, 2], [2, bubble.height - 3], [bubble.width - 3, bubble.height - 3]]
      const corners = await Promise.all(at.map(([x, y]) => pixel(shot, bubble.x + x, bubble.y + y)))
      const middle = await pixel(shot, bubble.x + bubble.width / 2, bubble.y + bubble.height / 2)
      return corners.every((c) => JSON.stringify(c) === JSON.stringify(CHECKER_RGB)) && JSON.stringify(middle) !== JSON.stringify(CHECKER_RGB) ? true : { corners, middle }
    }
    await waitFor('the bubble shaped like what it draws', async () => (await shapedCorners()) === true, { timeout: 10000 })
    await s.click('tasks', '[data-action=close]')
    await stopChecker(below)

    // The setting off, as the user turns it off in the control panel.
    await s.click('social', '[data-tab=settings]')
    await waitFor('the setting', () => s.click('social', '[data-toggle=fullscreen]'))
    await waitFor('the overlay off', () => s.log.includes('fullscreen-overlay: disabled'))
    const own = await settledOwn(s)
    const [cx, cy] = [own.x + own.width / 2, own.y + own.height / 2]
    const petShows = async () => JSON.stringify(await pixel(await s.screenshot('trays-stacking'), cx, cy)) !== JSON.stringify(CHECKER_RGB)

    // An ordinary window opened over the pet and given the focus leaves it visible.
    const over = await s.startChecker({ name: 'over', colour: CHECKER, where: `400x300+${Math.max(0, Math.round(cx) - 200)}+${Math.round(cy) - 100}` })
    await s.xdotool('windowactivate', '--sync', parseInt(over.window.id, 16)).catch(() => undefined)
    await sleep(500)
    assert.ok(await petShows(), 'the pet stays above an ordinary window')
    const state = await run('xprop', ['-id', (await s.petWindow()).id, '_NET_WM_STATE'], { env: { ...process.env, DISPLAY: s.display } })
    assert.match(state.stdout, /_NET_WM_STATE_ABOVE/)
    await stopChecker(over)

    // A full-screen window covers it.
    const full = await s.startChecker({ name: 'fullscreen', colour: CHECKER, where: 'fullscreen' })
    await s.xdotool('windowactivate', '--sync', parseInt(full.window.id, 16)).catch(() => undefined)
    await waitFor('the full-screen window over the pet', async () => !(await petShows()), { timeout: 10000 })
  } finally {
    await s.stop()
  }
})
