import { describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { parseMonitorUpdate } from '@/model/update'
import { wireTask } from '@/test/fixtures'
import { useTasksStore, restoreTasksPayload, getStatusColor, getStatusLabel } from './tasks'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)
const task = wireTask

describe('tasks store', () => {
  it('keeps the later of two tasks with the same source key in the task map', () => {
    const store = useTasksStore()
    store.updateTasks([task({ description: 'first' }), task({ description: 'second' })], NOW)
    expect(store.taskMap.get('unknown:codex')?.description).toBe('second')
    expect(store.tasks).toHaveLength(2)
  })

  it('counts by status and by waiting', () => {
    const store = useTasksStore()
    store.updateTasks(
      [task({ name: 'a', status: 'error' }), task({ name: 'b', status: 'completed' }), task({ name: 'c', status: 'idle', waitingOn: 'x' })],
      NOW,
    )
    expect([store.errorCount, store.completedCount, store.activeCount, store.waitingCount]).toEqual([1, 1, 1, 1])
  })

  it('patches the task with that id and refuses unknown or empty ids', () => {
    vi.useFakeTimers({ now: NOW })
    const store = useTasksStore()
    store.updateTasks([task({ taskId: 'T-1', status: 'waiting' })], NOW - 5000)
    expect(store.applyActionWriteback('', { status: 'running' })).toBe(false)
    expect(store.applyActionWriteback('T-2', { status: 'running' })).toBe(false)
    expect(
      store.applyActionWriteback('T-1', { status: 'running', actionWriteback: { lastDecision: 'approved', lastActionLabel: ' 批准 ' } }),
    ).toBe(true)
    const t = store.taskMap.get('T-1')!
    expect(t.status).toBe('running')
    expect(t.actionWriteback).toMatchObject({ lastDecision: 'approved', lastActionLabel: '批准', adapterStatus: null })
    expect(store.lastUpdate).toBe(NOW)
    // a later patch without its own write-back keeps the old one
    store.applyActionWriteback('T-1', { interventionHint: 'x' })
    expect(store.taskMap.get('T-1')!.actionWriteback).toMatchObject({ lastDecision: 'approved' })
    vi.useRealTimers()
  })

  it('writes an unchanged list once however often the rounds date it', () => {
    vi.useFakeTimers({ now: NOW })
    const writes = vi.spyOn(Storage.prototype, 'setItem')
    const store = useTasksStore()
    for (let round = 0; round < 5; round++) store.updateTasks([task({ taskId: 'T-1' })], NOW + round * 3000)
    store.updateTasks([task({ taskId: 'T-1', status: 'error' })], NOW + 15_000)
    expect(writes.mock.calls.filter(([key]) => key === 'orvika.tasks.v1')).toHaveLength(2)
    writes.mockRestore()
    vi.useRealTimers()
  })

  it('saves a snapshot that a new page restores', () => {
    vi.useFakeTimers({ now: NOW })
    useTasksStore().updateTasks([task({ taskId: 'T-1' })], NOW)
    const saved = JSON.parse(localStorage.getItem('orvika.tasks.v1')!)
    expect(saved).toMatchObject({ version: 1, savedAt: NOW, payload: { lastUpdate: NOW } })
    vi.setSystemTime(NOW + 86_400_000)
    setActivePinia(createPinia())
    expect(useTasksStore().tasks.map((t) => t.taskId)).toEqual(['T-1'])
    vi.useRealTimers()
  })
})

describe('restoring tasks at start', () => {
  const MIN = 60_000
  // Each task was last active `ago` before the page starts again; the snapshot was written at that time.
  it.each([
    ['generating 6 minutes ago', 'generating', 6 * MIN, 'generating'],
    ['generating 11 minutes ago', 'generating', 11 * MIN, 'idle'],
    ['running 11 minutes ago', 'running', 11 * MIN, 'idle'],
    ['completed 30 minutes ago', 'completed', 30 * MIN, 'idle'],
    ['waiting 50 minutes ago', 'waiting', 50 * MIN, 'waiting'],
    ['waiting 61 minutes ago', 'waiting', 61 * MIN, 'idle'],
  ])('a task %s comes back as %s', (_name, status, ago, expected) => {
    const at = NOW - ago
    const restored = restoreTasksPayload({ tasks: [task({ status, lastActiveAt: at, waitingOn: status === 'waiting' ? 'Ship it?' : undefined })], lastUpdate: at }, NOW)
    expect(restored.tasks.map((t) => t.status)).toEqual([expected])
    // What a task no longer live waited on is no question any more.
    if (expected === 'idle') expect(restored.tasks[0].waitingFor).toBeNull()
  })

  it('takes the time of its tool, else of the saved update, else holds nothing live', () => {
    const tool = restoreTasksPayload({ tasks: [task({ lastActiveAt: NOW - 20 * MIN })], lastUpdate: NOW - MIN }, NOW)
    expect(tool.tasks[0].status).toBe('idle')
    const saved = restoreTasksPayload({ tasks: [task({})], lastUpdate: NOW - MIN }, NOW)
    expect(saved.tasks[0].status).toBe('running')
    expect(restoreTasksPayload({ tasks: [task({})] }, NOW).tasks[0].status).toBe('idle')
  })

  it("a new page started six minutes later shows a task whose tool went quiet eleven minutes ago idle", () => {
    vi.useFakeTimers({ now: NOW })
    const update = parseMonitorUpdate({
      timestamp: NOW,
      providers: [{ providerId: 'codex', providerName: 'Codex', activity: 'active_low', lastActiveTs: NOW - 5 * MIN, taskStatus: 'generating' }],
      activeTasks: [task({ status: 'generating' })],
    })
    useTasksStore().updateTasks(update.activeTasks, update.timestamp)
    vi.setSystemTime(NOW + 6 * MIN)
    setActivePinia(createPinia())
    const store = useTasksStore()
    expect([store.tasks[0].status, store.activeCount]).toEqual(['idle', 0])
    vi.useRealTimers()
  })
})

describe('restoring a damaged snapshot', () => {
  it('drops malformed entries and resets wrongly typed fields', () => {
    const restored = restoreTasksPayload(
      {
        tasks: [
          null,
          'text',
          { tool: 'x', status: 'running' },
          task({
            taskId: 'ok',
            activeSessions: 'many',
            description: 5,
            blockers: 'none',
            timing: [],
            interventionHint: 7,
            riskLevel: { level: 'high' },
            riskTitles: [1, 'Risk'],
          }),
        ],
        lastUpdate: '12',
      },
      NOW,
    )
    expect(restored.lastUpdate).toBe(0)
    expect(restored.tasks).toHaveLength(1)
    expect(restored.tasks[0]).toMatchObject({
      taskId: 'ok',
      activeSessions: 0,
      description: null,
      blockers: [],
      interventionHint: null,
      riskLevel: null,
      riskTitles: ['Risk'],
      attentionState: 'normal',
    })
    expect(restoreTasksPayload({ tasks: {} }).tasks).toEqual([])
  })
})

describe('status colours and labels', () => {
  it.each([
    ['thinking', '#6366f1', '在琢磨'],
    ['waiting', '#f59e0b', '等你点头'],
    ['error', '#ef4444', '卡住了'],
    ['mystery', '#6b7280', '空闲'],
  ])('%s', (status, colour, label) => {
    expect([getStatusColor(status), getStatusLabel(status)]).toEqual([colour, label])
  })
})
