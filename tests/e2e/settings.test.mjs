// What the user sets holds still and survives: one click settles across the three windows, and every
// way the program can end (Quit, a service manager's SIGTERM, a logout's SIGHUP) keeps what was set
// seconds before.
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { test } from 'node:test'
import { processTree, sleep, startSession, waitFor } from './harness.mjs'

const LABELS = ['pet', 'tasks', 'social']

/** Seconds of CPU the program's processes (itself and the engine's) have used so far. */
function cpuSeconds(pid) {
  const ticks = (p) => {
    try {
      const fields = readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')
      return Number(fields[11]) + Number(fields[12])
    } catch {
      return 0
    }
  }
  let total = 0
  for (const { pid: p } of processTree(pid)) total += ticks(p)
  return total / 100
}

// Settings keys only: the snapshots every page writes after each monitor round raise their own events.
const countStorageEvents = `(() => {
  window.__storageEvents = 0
  window.addEventListener('storage', (e) => { if (/^(orvika|kestro)-/.test(e.key ?? '')) window.__storageEvents++ })
  return true
})()`

test('one click on a mode card settles at once in every window', { timeout: 120000 }, async () => {
  const s = await startSession()
  try {
    await s.completeWizard('en')
    for (const label of LABELS) await s.eval(label, countStorageEvents)
    await s.click('social', '[data-tab=settings]')
    await waitFor('the mode cards', () => s.click('social', '[data-mode=quiet]'))
    await sleep(5000)
    const events = {}
    for (const label of LABELS) events[label] = await s.eval(label, 'window.__storageEvents')
    // One write of the record is two keys; the writer hears neither, the others each both.
    assert.ok(Object.values(events).every((n) => n <= 4), `storage events in 5 s: ${JSON.stringify(events)}`)
    for (const label of LABELS) {
      const privacy = await s.eval(label, `JSON.parse(localStorage.getItem('orvika-settings')).monitorPrivacy`)
      assert.deepEqual(privacy, { ai: false, git: false, process: false }, label)
    }
    const before = cpuSeconds(s.app.pid)
    await sleep(4000)
    const used = cpuSeconds(s.app.pid) - before
    // An echo between the pages kept more than a core busy; a settled program is far below half of one.
    assert.ok(used < 2, `the program used ${used.toFixed(2)} s of CPU in 4 s after the click`)
  } finally {
    await s.stop()
  }
})

for (const how of ['quit', 'SIGTERM', 'SIGHUP']) {
  test(`ended by ${how} two seconds after a change, the program starts again with everything kept`, { timeout: 150000 }, async () => {
    const s = await startSession()
    try {
      await s.completeWizard('en')
      await s.click('social', '[data-tab=settings]')
      await waitFor('the theme pills', () => s.click('social', '[data-theme=light]'))
      await s.click('social', '[data-mode=quiet]')
      await s.click('social', '[data-tab=assets]')
      await waitFor('the dinosaur skin card', () => s.click('social', '[data-skin=dinosaur]'))
      await sleep(2000)
      const left = await s.end(how)
      assert.deepEqual(left, { code: 0, signal: null }, `how the program left after ${how}`)

      await s.launch()
      for (const label of LABELS) await waitFor(`the ${label} view`, () => s.eval(label, `!!document.querySelector('[data-view]')`), { timeout: 20000 })
      const kept = await s.eval(
        'social',
        `(() => ({
          wizard: !!document.querySelector('[data-view=wizard]'),
          settings: JSON.parse(localStorage.getItem('orvika-settings')),
          theme: localStorage.getItem('orvika-theme'),
          skin: localStorage.getItem('orvika-skin'),
        }))()`,
      )
      assert.equal(kept.wizard, false, 'the first-run wizard is back')
      assert.equal(kept.settings.initialSetupCompleted, true)
      assert.equal(kept.settings.workspaceMode, 'quiet')
      assert.equal(kept.theme, 'light')
      assert.equal(kept.skin, 'dinosaur')
      await waitFor('the pet window', () => s.petWindow())
    } finally {
      await s.stop()
    }
  })
}

test('a second signal while the program ends leaves at once', { timeout: 120000 }, async () => {
  const s = await startSession()
  try {
    await s.completeWizard('en')
    // The pages are frozen, so the first end waits for answers that do not come.
    for (const label of LABELS) void s.eval(label, 'for (;;) {}').catch(() => undefined)
    await sleep(300)
    s.app.kill('SIGTERM')
    await sleep(200)
    s.app.kill('SIGTERM')
    const left = await Promise.race([s.exited, sleep(1000).then(() => null)])
    assert.deepEqual(left, { code: 128 + 15, signal: null })
  } finally {
    await s.stop()
  }
})
