// The pet next to its tray icon at every corner the tray host takes: the window and all it draws on screen,
// the pet's own area by the icon with a 4 px gap, and the window growing around the pet when it speaks.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { waitingLog } from './agent.mjs'
import { startSession, waitFor } from './harness.mjs'
import { assertPetOnScreen, outsideElements, ownArea, rectOf } from './pet.mjs'

const CORNERS = [
  { edge: 'top', align: 'right' },
  { edge: 'top', align: 'left' },
  { edge: 'bottom', align: 'right' },
]

for (const { edge, align } of CORNERS) {
  test(`tray at the ${edge} ${align}: the pet speaks from beside its icon, wholly on screen`, { timeout: 120000 }, async () => {
    const s = await startSession({ edge, align, prepare: waitingLog })
    try {
      await s.completeWizard('en')
      const tray = await waitFor('the tray icon', () => s.trayIcon())
      // The waiting task keeps the bubble up; the window has grown around the pet for it.
      await waitFor('the bubble', async () => (await rectOf(s, '.status-bubble'))?.height > 20, { timeout: 20000 })
      await waitFor('the window to hold all it draws', async () => {
        await assertPetOnScreen(s)
        return true
      })
      // Window and page move in two steps; read both until they agree.
      const { win, own } = await waitFor('a settled pet', async () => {
        const read = async () => {
          const w = await s.petWindow()
          const own = w && (await ownArea(s, w))
          return own && { win: w, own }
        }
        const a = await read()
        await new Promise((r) => setTimeout(r, 200))
        const b = await read()
        return a && b && JSON.stringify(a) === JSON.stringify(b) ? b : null
      })
      await assertPetOnScreen(s)
      assert.ok(win.width > own.width || win.height > own.height, 'the window grew around the pet')
      const iconCentre = tray.x + tray.width / 2
      const ownCentre = own.x + own.width / 2
      // Centred on the icon unless the screen edge holds it back.
      const heldBack = own.x <= 0 || own.x + own.width >= s.x.width
      assert.ok(heldBack || Math.abs(ownCentre - iconCentre) <= 1, `pet centred on its icon: ${ownCentre} vs ${iconCentre}`)
      assert.ok(Math.abs(ownCentre - iconCentre) <= own.width, 'pet next to its icon')
      if (edge === 'top') assert.equal(own.y, tray.y + tray.height + 4)
      else assert.equal(own.y + own.height, tray.y - 4)
      await s.screenshot(`tray-${edge}-${align}`)
    } finally {
      await s.stop()
    }
  })
}

test('tray at the top right: the sleeping pet keeps its particles inside its window, and the window off its icon', { timeout: 120000 }, async () => {
  const s = await startSession({ edge: 'top', align: 'right' })
  try {
    await s.completeWizard('en')
    const tray = await waitFor('the tray icon', () => s.trayIcon())
    // Ten idle minutes later the pet falls asleep; its clock is moved on instead of waiting for them.
    await s.eval('pet', `(() => { const real = Date.now.bind(Date); Date.now = () => real() + 700000; return true })()`)
    await waitFor('the sleepy particles', () => s.eval('pet', `!!document.querySelector('.me-zzz')`), { timeout: 20000 })
    // With no room above under the tray, the particles start lower instead of leaving the window.
    await waitFor('every particle inside the window', async () => (await outsideElements(s)).length === 0, { timeout: 5000 })
    const win = await s.petWindow()
    const overlaps = win.x < tray.x + tray.width && tray.x < win.x + win.width && win.y < tray.y + tray.height && tray.y < win.y + win.height
    assert.ok(!overlaps, `the pet window ${JSON.stringify(win)} leaves the tray icon ${JSON.stringify(tray)} uncovered`)
    await s.screenshot('tray-top-right-sleepy')
  } finally {
    await s.stop()
  }
})
