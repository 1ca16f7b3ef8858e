// A waiting agent on a fresh machine, where most watched tools are missing: the tasks bubble leads with
// the agent's decision, not with the missing tools, and a real click on Approve settles it.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { after, before, test } from 'node:test'
import { waitingLog } from './agent.mjs'
import { sleep, startSession, waitFor } from './harness.mjs'

const run = promisify(execFile)
const BUBBLE_TITLE = '岚豆任务气泡'

let s
before(async () => {
  s = await startSession({ edge: 'top', align: 'right', prepare: waitingLog })
  await s.completeWizard('en')
})
after(() => s?.stop())

const bubbleWindow = async () => (await s.windows()).find((w) => w.name === BUBBLE_TITLE) ?? null

const HERO = `(() => {
  const hero = document.querySelector('[data-hero]')
  return {
    title: hero?.querySelector('.hero-title')?.textContent.trim() ?? null,
    decision: hero?.querySelector('.decision')?.textContent.trim() ?? null,
    actions: [...(hero?.querySelectorAll('button') ?? [])].map((b) => b.dataset.actionId ?? b.dataset.action),
    notes: [...document.querySelectorAll('[data-health-item]')].map((r) => r.querySelector('.task-name').textContent.trim()),
  }
})()`

/** Scrolls a control of the bubble into view and clicks its middle through the X server, as a pointer would. */
async function clickInBubble(selector) {
  const win = await waitFor('the bubble window', bubbleWindow)
  const box = await s.eval(
    'tasks',
    `(() => {
      const el = document.querySelector(${JSON.stringify(selector)})
      if (!el) return null
      el.scrollIntoView({ block: 'nearest' })
      const r = el.getBoundingClientRect()
      const x = r.left + r.width / 2, y = r.top + r.height / 2
      return { x, y, hit: document.elementFromPoint(x, y)?.closest('button') === el, inside: r.top >= 0 && r.bottom <= innerHeight }
    })()`,
  )
  assert.ok(box, `${selector} is in the bubble`)
  assert.ok(box.inside && box.hit, `${selector} can be reached: ${JSON.stringify(box)}`)
  const env = { ...process.env, DISPLAY: s.display }
  await run('xdotool', ['mousemove', String(Math.round(win.x + box.x)), String(Math.round(win.y + box.y)), 'click', '1'], { env })
}

/** The item holding an action, as the bubble's window saved it. */
const stored = (actionId) =>
  s.eval(
    'tasks',
    `(JSON.parse(localStorage.getItem('orvika.intervention.v1') ?? 'null')?.payload?.items ?? []).find((i) => i.actions.some((a) => a.id === ${JSON.stringify(actionId)})) ?? null`,
  )

test('the waiting agent leads the bubble beside the missing tools, and Approve, then Dismiss, settle it', { timeout: 90000 }, async () => {
  const hero = await waitFor('the agent to wait in the bubble', async () => {
    const h = await s.eval('tasks', HERO)
    return h.actions.some((a) => a?.endsWith('-approve')) ? h : null
  }, { timeout: 30000 })
  assert.ok(hero.notes.length > 0, `a fresh machine lists missing tools below: ${JSON.stringify(hero)}`)
  assert.deepEqual(hero.actions.map((a) => a.replace(/^.*-/, '')), ['approve', 'hold', 'details', 'dismiss'])
  const [approve, , , dismiss] = hero.actions

  assert.ok(await s.click('pet', '.tasks-fab'), 'the pet page has its tasks button')
  await waitFor('the bubble window', bubbleWindow)
  await sleep(300)
  await s.screenshot('decision-before')
  await clickInBubble(`[data-hero] [data-action-id="${approve}"]`)
  const approved = await waitFor('the approval to settle', async () => {
    const item = await stored(approve)
    return item?.lastDecision === 'approved' ? item : null
  })
  assert.match(approved.actionLog.at(-1).message, /^Approved Approve and continue for /)
  await s.screenshot('decision-approved')

  // Later updates of the still-waiting log bring the decision back; Dismiss puts it away for good.
  await clickInBubble(`[data-hero] [data-action-id="${dismiss}"]`)
  await waitFor('the dismissal', async () => (await stored(dismiss))?.status === 'dismissed')
  const next = await waitFor('a source note to lead', async () => {
    const h = await s.eval('tasks', HERO)
    return h.actions.includes('dismiss-session') ? h : null
  })
  assert.ok(hero.notes.includes(next.title), `the next hero is one of the notes: ${JSON.stringify(next)}`)
  await clickInBubble('[data-hero] [data-action="dismiss-session"]')
  await waitFor('that note to go', async () => (await s.eval('tasks', HERO)).title !== next.title)
  await sleep(3500)
  const later = await s.eval('tasks', HERO)
  assert.ok(later.title !== next.title && !later.notes.includes(next.title), `the note stays away: ${JSON.stringify(later)}`)
  await s.screenshot('decision-after')
})
