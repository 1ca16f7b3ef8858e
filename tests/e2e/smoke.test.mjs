// The program starts in a fresh home: three pages answer, the wizard leads to the pet next to its tray icon.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { startSession, waitFor } from './harness.mjs'

let s
before(async () => {
  s = await startSession({ edge: 'top', align: 'right' })
})
after(() => s?.stop())

test('a fresh home starts with the wizard, and finishing it shows the pet', { timeout: 90000 }, async () => {
  assert.equal(await s.eval('pet', `document.querySelector('[data-view]')?.dataset.view`), 'pet')
  assert.ok(!(await s.petWindow()), 'the pet waits for the wizard')
  await s.completeWizard('en')
  const pet = await s.petWindow()
  assert.ok(pet)
  const tray = await waitFor('the tray icon', () => s.trayIcon())
  assert.ok(Math.abs(pet.x + pet.width / 2 - (tray.x + tray.width / 2)) <= 40, 'the pet is near its icon')
  await s.screenshot('smoke-top-right')
})
