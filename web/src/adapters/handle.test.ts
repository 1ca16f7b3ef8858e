import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { handleInterventionAction, presentInterventions } from './handle'
import { buildInterventionItem } from '@/interventions/build'
import { enrichTask } from '@/tasks/model'
import { useInterventionStore } from '@/stores/intervention'
import { useTasksStore } from '@/stores/tasks'
import * as registry from '@/adapters/registry'
import { wireTask } from '@/test/fixtures'

const T0 = 1_800_000_000_000
const wire = (over: Record<string, unknown>) => wireTask({ status: 'waiting', ...over })

/** One task in the tasks store and its item in the intervention store, as the intake leaves them. */
function seed(over: Record<string, unknown> = {}) {
  const task = enrichTask(wire({ taskId: 'T-1', waitingFor: '合并许可', ...over }), { timestamp: T0, riskItems: [] })
  useTasksStore().updateTasks([task], T0)
  const item = buildInterventionItem(task, T0)!
  useInterventionStore().upsertMany([item])
  return item
}
const actionOf = (item: ReturnType<typeof seed>, kind: string) => item.actions.find((a) => a.kind === kind)!

beforeEach(() => vi.useFakeTimers({ now: T0 }))
afterEach(() => vi.useRealTimers())

describe('decisions on local actions', () => {
  it.each([
    ['approve', 'approved', 'approved', { status: 'running', recommendedAction: '批准并继续', interventionHint: '已批准，继续推进中。' }],
    ['hold', 'held', 'held', { status: 'waiting', waitingFor: '合并许可', interventionHint: '已暂挂，等你再发继续信号。' }],
    ['dismiss', 'dismissed', 'dismissed', { interventionHint: '已暂时收起这条提醒。' }],
    ['continue', 'continued', 'continued', { status: 'waiting', recommendedAction: '跑测试', interventionHint: '继续沿当前路径推进。' }],
    ['choose_option', 'selected', 'presented', { recommendedAction: '改小', interventionHint: '已选择：改小' }],
  ])('%s records %s, sets the item %s and patches the task', async (kind, decision, status, taskFields) => {
    // two suggestions would cut the dismiss action
    const item = seed(kind === 'dismiss' ? {} : { suggestedActions: ['跑测试', '改小'] })
    const action = actionOf(item, kind)
    const record = await handleInterventionAction(item.id, action.id)
    expect(record).toMatchObject({ decision, status, adapterStatus: 'idle' })
    const stored = useInterventionStore().findItem(item.id)!
    expect(stored).toMatchObject({ status, lastDecision: decision })
    expect(stored.actions.find((a) => a.id === action.id)!.execution.state).toBe(kind === 'hold' ? 'held' : 'succeeded')
    const task = useTasksStore().taskMap.get('T-1')!
    expect(task).toMatchObject(taskFields)
    expect(task.actionWriteback).toMatchObject({
      lastDecision: decision,
      lastActionId: action.id,
      executionMode: 'local_only',
      adapterStatus: 'idle',
      holdReason: kind === 'hold' ? '合并许可' : null,
    })
  })

  it('uses the hold note and the default message texts', async () => {
    const item = seed()
    const held = await handleInterventionAction(item.id, actionOf(item, 'hold').id)
    expect(held!.message).toBe('已挂起，等你恢复。')
    const approved = await handleInterventionAction(item.id, actionOf(item, 'approve').id)
    expect(approved!.message).toBe('Approved 批准并继续 for Codex')
  })
})

describe('actions through an adapter', () => {
  it('retries a failing task through the tool stub and clears its error', async () => {
    const item = seed({ status: 'error', errorMessage: 'exit 2', waitingFor: undefined })
    const retry = actionOf(item, 'retry')
    const record = await handleInterventionAction(item.id, retry.id)
    expect(record).toMatchObject({ decision: 'retried', status: 'pending', adapterStatus: 'succeeded', resultSummary: '重试并回写' })
    expect(record!.metadata).toMatchObject({ rollbackToken: `tool_call:T-1:${retry.id}`, stub: true })
    const task = useTasksStore().taskMap.get('T-1')!
    expect(task).toMatchObject({ status: 'running', errorMessage: null })
    expect(task.actionWriteback).toMatchObject({ adapterStatus: 'succeeded', pendingActionId: retry.id, rollbackToken: `tool_call:T-1:${retry.id}` })
  })

  it('fails the action instead of leaving it running when the adapter throws', async () => {
    const item = seed({ status: 'error' })
    vi.spyOn(registry, 'runActionAdapter').mockRejectedValueOnce(new Error('adapter crashed'))
    expect(await handleInterventionAction(item.id, actionOf(item, 'retry').id)).toBeNull()
    const stored = useInterventionStore().findItem(item.id)!
    expect(stored.status).toBe('failed')
    expect(stored.actions[0].execution).toMatchObject({ state: 'failed', error: 'adapter crashed', attempts: 1 })
  })

  it('answers null for unknown ids and leaves items without a task id off the task list', async () => {
    expect(await handleInterventionAction('nope', 'nope')).toBeNull()
    const item = seed({ taskId: undefined })
    const before = useTasksStore().tasks[0]
    expect(await handleInterventionAction(item.id, actionOf(item, 'approve').id)).not.toBeNull()
    expect(useTasksStore().tasks[0]).toBe(before)
  })
})

describe('presenting', () => {
  it('moves pending active items to presented', () => {
    const item = seed()
    presentInterventions()
    expect(useInterventionStore().findItem(item.id)!.status).toBe('presented')
  })
})
