// Agent sessions in the shapes Claude Code writes: a question the agent asks reaches the pet within a
// round, and a session waiting for the user is not hidden by another one busier and newer.
import assert from 'node:assert/strict'
import { appendFileSync } from 'node:fs'
import { test } from 'node:test'
import { busyLog, prompt, question, toolUse } from './agent.mjs'
import { startSession, waitFor, writeAgentLog } from './harness.mjs'

// The monitor's pause between rounds; a change written at any moment is read by the next round.
const ROUND_MS = 3000

const PET = `(() => ({
  waiting: !!document.querySelector('.pet-renderer.workflow-waiting, .pet-renderer.workflow-intervention') ||
    !!document.querySelector('.reminder-pill'),
  strip: document.querySelector('.dev-strip')?.innerText ?? '',
}))()`
const tasksText = (s) => s.eval('tasks', 'document.body.innerText')

test('a question the agent asks makes the pet wait within one round and the bubble show it', { timeout: 120000 }, async () => {
  let log
  const s = await startSession({ edge: 'top', align: 'right', prepare: (home) => (log = busyLog(home)) })
  try {
    await s.completeWizard('en')
    await waitFor('the busy agent', async () => /Working/.test((await s.eval('pet', PET)).strip), { timeout: 20000 })
    assert.ok(!(await s.eval('pet', PET)).waiting)

    appendFileSync(log, JSON.stringify(question('Which port should the preview use?')) + '\n')
    const asked = Date.now()
    await waitFor('the pet to wait', async () => (await s.eval('pet', PET)).waiting, { timeout: 20000, every: 50 })
    const took = Date.now() - asked
    // The next round reads it: at most one pause, plus the round and the drawing.
    assert.ok(took <= 2 * ROUND_MS, `waiting after ${took} ms`)
    await waitFor('the question in the tasks bubble', async () => (await tasksText(s)).includes('Which port should the preview use?'))
    await s.screenshot('asked')
  } finally {
    await s.stop()
  }
})

test('a session waiting for the user is not hidden by a newer busy one', { timeout: 120000 }, async () => {
  const s = await startSession({
    edge: 'top',
    align: 'right',
    prepare: (home) => {
      writeAgentLog(home, [prompt('Release 2.3', -60000), question('Tag the release as 2.3.0?', -40000)], { project: 'release', session: 'a' })
      writeAgentLog(home, [prompt('Fix the flaky test', -3000), toolUse('Bash', { command: 'npm test' }, -500)], { project: 'web', session: 'b' })
    },
  })
  try {
    await s.completeWizard('en')
    await waitFor('the pet to wait', async () => (await s.eval('pet', PET)).waiting, { timeout: 20000 })
    await waitFor('the question in the tasks bubble', async () => (await tasksText(s)).includes('Tag the release as 2.3.0?'))
    await s.screenshot('waiting-beside-busy')
  } finally {
    await s.stop()
  }
})
