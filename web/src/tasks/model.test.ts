import { describe, expect, it } from 'vitest'
import { enrichTask, normalizeTask, resolveSourceType } from './model'
import { isWaiting } from '@/model/attention'
import { bucketOf, interventionOrder, sortTasks } from './rank'
import { setLang } from '@/i18n'
import { wireTask } from '@/test/fixtures'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)
const wire = wireTask
const update = (over: Record<string, unknown> = {}) => ({
  timestamp: NOW,
  activeTasks: [],
  riskItems: [],
  focusTask: null,
  workflowConfidence: 72,
  monitorHealth: { level: 'ok', message: '', sourceStates: [] },
  ...over,
})
const pageTask = (over: Record<string, unknown> = {}, u = update()) => normalizeTask(enrichTask(wire(over), u), NOW)

describe('arbitration score', () => {
  it('scores a waiting task and the same task failing as worked out by hand', () => {
    const waiting = pageTask({ status: 'waiting', activeSessions: 2, filesAffected: 4 })
    expect(waiting.arbitrationScore).toBe(30 + 40 + 0 + 12 + 4 + 14)
    const failing = pageTask({ status: 'error', activeSessions: 2, filesAffected: 4 })
    expect(failing.riskLevel).toBe('high')
    expect(failing.arbitrationScore).toBe(30 + 48 + 12 + 4 + 50 + 24)
  })

  it('caps sessions at 3 and files at 10 and rewards subtasks and deadlines', () => {
    const t = normalizeTask(
      { ...wire({ activeSessions: 9, filesAffected: 40, priority: 'urgent' }), parentTaskId: 'root', deadline: NOW - 1 },
      NOW,
    )
    // urgent 90, running 32, overdue 54, sessions 18, files 10, running 22, overdue 35, subtask 12
    expect(t.arbitrationScore).toBe(90 + 32 + 54 + 18 + 10 + 22 + 35 + 12)
  })
})

describe('attention state', () => {
  it.each([
    ['a deadline in 5 hours', { deadline: NOW + 5 * 3_600_000 }, 'due_soon'],
    ['a deadline in 7 hours', { deadline: NOW + 7 * 3_600_000 }, 'normal'],
    ['a deadline in the past', { deadline: new Date(NOW - 60_000).toISOString() }, 'overdue'],
    ['a completed task with a past deadline', { status: 'completed', deadline: NOW - 60_000 }, 'normal'],
    ['an event 45 minutes ago', { lastMeaningfulEventAt: NOW - 2_700_000 }, 'stale'],
    ['an event at time 0', { lastMeaningfulEventAt: 0 }, 'normal'],
    ['its own stale window', { timing: { lastMeaningfulEventAt: NOW - 60_000, staleAfterMs: 30_000 } }, 'stale'],
  ])('%s gives %s', (_name, over, expected) => {
    expect(normalizeTask(wire(over), NOW).attentionState).toBe(expected)
  })
})

describe('blockers and waiting', () => {
  it("keeps the monitor's status of a running task with a blocker: it is blocked, not waiting", () => {
    const t = pageTask({ blocker: ' CI red ' })
    expect(t.status).toBe('running')
    expect(isWaiting(t)).toBe(false)
    expect(t.blockers).toEqual([{ id: null, label: 'CI red', type: 'dependency', status: 'open' }])
    expect(t.interventionTone).toBe('blocked')
    // normalising again (restore, write-back) must not duplicate the wire blocker
    expect(normalizeTask(t, NOW).blockers).toHaveLength(1)
  })

  it('reads wire waitingOn as what the task waits for, enriched and stored alike', () => {
    const enriched = enrichTask(wire({ waitingOn: 'review from Mia' }), update())
    expect(enriched.waitingFor).toBe('review from Mia')
    const t = normalizeTask(enriched, NOW)
    expect(t).toMatchObject({ status: 'running', waitingFor: 'review from Mia', interventionTone: 'blocked' })
    expect(bucketOf(t)).toBe(2)
  })
})

describe('enrichment', () => {
  it('matches risks and sources and fills hints by case', () => {
    const u = update({
      riskItems: [{ level: 'medium', title: 'Codex slow', detail: 'long turn', source: 'workflow' }],
      monitorHealth: {
        level: 'warn',
        message: '',
        sourceStates: [{ sourceId: 'codex', sourceName: 'Codex CLI', state: 'degraded', message: '读取变慢' }],
      },
    })
    const t = enrichTask(wire(), u)
    expect(t).toMatchObject({
      riskLevel: 'medium',
      riskTitles: ['Codex slow'],
      riskSource: 'workflow',
      monitorState: 'degraded',
      monitorMessage: '读取变慢',
      monitorConfidence: 72,
      interventionReason: 'Codex slow',
      recommendedAction: null,
    })
  })

  it.each([
    ['zh', 'waiting', '等你确认后我再继续。', '确认后继续'],
    ['en', 'waiting', 'Waiting for your confirmation to continue.', 'Approve and continue'],
    ['zh', 'error', '这里出错了，建议你看一眼。', '重试并检查日志'],
    ['en', 'error', 'This failed and needs a quick review.', 'Retry and inspect logs'],
  ] as const)('in %s a %s task gets its default hint and next step', (lang, status, hint, next) => {
    setLang(lang)
    expect(enrichTask(wire({ status }), update())).toMatchObject({ interventionHint: hint, recommendedAction: next })
  })

  it('takes the focus suggestions when the focus names the task', () => {
    const u = update({
      focusTask: { title: 'Codex 等你确认', detail: '看一下补丁', source: 'codex', status: 'waiting', suggestedActions: ['看补丁', ''], nextActionHint: '合并' },
    })
    const t = enrichTask(wire(), u)
    // The focus's own next step is the monitor's guess for the focus, not for this task.
    expect(t).toMatchObject({ focusMatched: true, suggestedActions: ['看补丁'], recommendedAction: '看补丁', interventionHint: '看一下补丁' })
  })
})

describe('source types', () => {
  it.each([
    [undefined, 'git-status', 'git'],
    [undefined, 'openclaw', 'openclaw'],
    [' GH ', 'codex', 'github'],
    ['Open_Claw', 'x', 'openclaw'],
    ['workspace', 'x', 'local'],
    ['user', 'x', 'manual'],
    ['nonsense', 'my-github-bot', 'github'],
    [undefined, 'auto-autoclaw-runner', 'autoclaw'],
    [undefined, 'cursor', 'unknown'],
  ])('declared %s with tool %s gives %s', (declared, tool, expected) => {
    expect(resolveSourceType(declared, tool)).toBe(expected)
  })

  it('keys a task without ref by its lower-case name', () => {
    expect(pageTask({ name: ' Claude Code ', tool: 'claude' })).toMatchObject({ sourceKey: 'unknown:claude code' })
    expect(pageTask({ taskId: 'T-1' })).toMatchObject({ sourceRef: 'T-1', sourceKey: 'unknown:T-1' })
  })
})

describe('ordering', () => {
  it('breaks full ties by name', () => {
    const sorted = sortTasks([pageTask({ name: 'beta', tool: 'b' }), pageTask({ name: 'alpha', tool: 'a' })])
    expect(sorted.map((t) => t.name)).toEqual(['alpha', 'beta'])
  })

  it('puts errors first, then overdue, then tasks worth an intervention', () => {
    const idle = pageTask({ name: 'idle', tool: 'i', status: 'idle' })
    const running = pageTask({ name: 'run', tool: 'r' })
    const waiting = pageTask({ name: 'wait', tool: 'w', status: 'waiting' })
    const overdue = normalizeTask(wire({ name: 'late', tool: 'l', status: 'idle', deadline: NOW - 1 }), NOW)
    const error = pageTask({ name: 'err', tool: 'e', status: 'error' })
    const sorted = sortTasks([idle, running, waiting, overdue, error])
    expect(sorted.map((t) => t.name)).toEqual(['err', 'late', 'wait', 'run', 'idle'])
    // blocked tone beats retry and warning in the intervention order
    expect(interventionOrder(sorted).map((t) => t.name)).toEqual(['wait', 'err', 'late'])
  })
})
