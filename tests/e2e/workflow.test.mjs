// What the pet says in its real window: it waits only while a task waits, a fresh machine is no reason to wait,
// a setting changed in the control panel reaches the pet and the tasks bubble at once, in both languages.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { rmSync } from 'node:fs'
import { promisify } from 'node:util'
import { test } from 'node:test'
import { busyLog, waitingLog } from './agent.mjs'
import { sleep, startSession, waitFor } from './harness.mjs'
import { assertPetOnScreen, drawnElements } from './pet.mjs'

const run = promisify(execFile)

// The pet's signs of waiting on the user: its waiting look, the reminder pill, the bubble's title.
const WAITING = `(() => ({
  look: !!document.querySelector('.pet-renderer.workflow-waiting, .pet-renderer.workflow-intervention'),
  pill: !!document.querySelector('.reminder-pill'),
  title: document.querySelector('.status-bubble-title')?.textContent?.trim() ?? null,
  fab: document.querySelector('.tasks-fab')?.getAttribute('title') ?? null,
}))()`
const waiting = (w) => w.look || w.pill || /waiting for you|quick decision/i.test(w.title ?? '')
const monitorUpdates = (s) => s.eval('pet', `JSON.parse(localStorage.getItem('orvika.monitor.v1') ?? 'null')?.payload?.lastUpdate ?? 0`)

test('no tool installed: the pet never waits, and speaks Chinese when asked to', { timeout: 120000 }, async () => {
  const s = await startSession({ edge: 'top', align: 'left' })
  try {
    await s.completeWizard('zh')
    await waitFor('a monitor update', () => monitorUpdates(s), { timeout: 20000 })
    // The snapshot keeps a round's time only when something else changed: one more round passes by the clock.
    await sleep(3500)
    for (let i = 0; i < 10; i++) {
      const w = await s.eval('pet', WAITING)
      assert.ok(!waiting(w), `not waiting: ${JSON.stringify(w)}`)
      assert.equal(w.fab, '打开任务气泡')
      await sleep(300)
    }
    // The sources' health stays in the tasks bubble.
    const bubble = await s.eval('tasks', 'document.body.innerText')
    assert.match(bubble, /Claude Code/)
    await assertPetOnScreen(s)
    await s.screenshot('no-tools-zh')
  } finally {
    await s.stop()
  }
})

test('a waiting task makes the pet wait, and its disappearance ends the wait', { timeout: 120000 }, async () => {
  let log
  const s = await startSession({ edge: 'top', align: 'right', prepare: (home) => (log = waitingLog(home)) })
  try {
    await s.completeWizard('en')
    await waitFor('the pet to wait', async () => waiting(await s.eval('pet', WAITING)), { timeout: 20000 })
    assert.equal((await s.eval('pet', WAITING)).fab, 'Open task bubble')
    await waitFor('all it draws inside its window', () => assertPetOnScreen(s).then(() => true))
    await s.screenshot('waiting')

    // Transparent parts of the grown window let the pointer through to what lies below.
    const win = await s.petWindow()
    const { drawn } = await drawnElements(s)
    const covered = (x, y) => drawn.some((r) => x >= r.left - 8 && x <= r.right + 8 && y >= r.top - 8 && y <= r.bottom + 8)
    let hole = null
    for (let y = 2; y < win.height && !hole; y += 4) for (let x = 2; x < win.width && !hole; x += 4) if (!covered(x, y)) hole = { x, y }
    assert.ok(hole, 'the grown window has a transparent part')
    const env = { ...process.env, DISPLAY: s.display }
    const under = async (x, y) => {
      await run('xdotool', ['mousemove', String(x), String(y)], { env })
      await sleep(300)
      const { stdout } = await run('xdotool', ['getmouselocation', '--shell'], { env })
      return Number(/WINDOW=(\d+)/.exec(stdout)?.[1])
    }
    assert.notEqual(await under(win.x + hole.x, win.y + hole.y), Number(win.id), 'a click there reaches the desktop')
    const pet = (await drawnElements(s)).drawn.find((r) => r.cls.startsWith('pet-renderer'))
    assert.equal(await under(win.x + (pet.left + pet.right) / 2, win.y + (pet.top + pet.bottom) / 2), Number(win.id))

    rmSync(log)
    await waitFor('the wait to end', async () => !waiting(await s.eval('pet', WAITING)), { timeout: 20000 })
    await assertPetOnScreen(s)
    await s.screenshot('waiting-over')
  } finally {
    await s.stop()
  }
})

test('a busy agent shows, and switching AI tools off in the control panel hides it everywhere within a second', { timeout: 120000 }, async () => {
  const s = await startSession({ edge: 'top', align: 'right', prepare: busyLog })
  try {
    await s.completeWizard('en')
    const strip = `document.querySelector('.dev-strip')?.innerText ?? ''`
    await waitFor('the busy agent in the strip', async () => /Working/.test(await s.eval('pet', strip)), { timeout: 20000 })
    await waitFor('the tasks bubble watching the agent', async () => /Claude Code/.test(await s.eval('tasks', 'document.body.innerText')))
    assert.ok(!waiting(await s.eval('pet', WAITING)), 'a busy agent is no reason to wait')
    await waitFor('all it draws inside its window', () => assertPetOnScreen(s).then(() => true))
    await s.screenshot('busy')

    await waitFor('the settings tab', () => s.click('social', '[data-tab=settings]'))
    await waitFor('the AI tools switch', () => s.click('social', '[data-toggle=privacy-ai]'))
    const switched = Date.now()
    await waitFor(
      'the agent gone from pet and bubble',
      async () => {
        const pet = await s.eval('pet', strip)
        const bubble = await s.eval('tasks', `document.body.innerText`)
        return !/Working|1 tools/.test(pet) && !/Watching Claude Code/.test(bubble)
      },
      { timeout: 3000, every: 50 },
    )
    assert.ok(Date.now() - switched <= 1000, `gone after ${Date.now() - switched} ms`)
    await assertPetOnScreen(s)
    await s.screenshot('ai-off')
  } finally {
    await s.stop()
  }
})
