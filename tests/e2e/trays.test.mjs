// The pet by trays that give no icon rectangle (StatusNotifier hosts) and by trays on either of two monitors:
// the pet wholly on the tray's monitor, by the tray's end, inside the work area; it follows a tray host that
// comes back elsewhere, learns where the icon is from a click on it, and keeps where the user dragged it.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { sleep, startSession, waitFor } from './harness.mjs'
import { ownArea } from './pet.mjs'

/** The pet's own area once it has held still for a moment. */
async function settledOwn(s) {
  return waitFor('a settled pet', async () => {
    const a = await s.petWindow()
    await sleep(300)
    const b = await s.petWindow()
    if (!a || !b || JSON.stringify(a) !== JSON.stringify(b)) return null
    return ownArea(s, b)
  })
}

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
