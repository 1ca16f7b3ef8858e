import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { runActionAdapter } from './registry'
import { idempotencyKey, rollbackToken } from './tokens'
import { COMPLETION_EVENT, DISPATCH_EVENT, HOOK_NAME, MOCK_FLAG, buildBridgePayload, dispatchProviderReply } from './providerReply'
import { installProviderReplyMock, type ProviderReplyCompletion } from './mockBridge'
import { applyProviderReplyCompletionPatch, respondToDispatch } from './completion'
import { handleInterventionAction } from '@/adapters/handle'
import { buildInterventionItem } from '@/interventions/build'
import { enrichTask } from '@/tasks/model'
import { useInterventionStore } from '@/stores/intervention'
import { useTasksStore } from '@/stores/tasks'

const T0 = 1_800_000_000_000
type W = Window & Record<string, unknown>
const win = window as unknown as W

let completions: ProviderReplyCompletion[] = []
const onCompletion = (e: Event) => {
  const detail = (e as CustomEvent).detail as ProviderReplyCompletion
  completions.push(detail)
  applyProviderReplyCompletionPatch(detail)
}

beforeEach(() => {
  vi.useFakeTimers({ now: T0 })
  delete win[HOOK_NAME]
  delete win[MOCK_FLAG]
  completions = []
  window.addEventListener(COMPLETION_EVENT, onCompletion)
})
afterEach(() => {
  window.removeEventListener(COMPLETION_EVENT, onCompletion)
  vi.useRealTimers()
})

/** A reply-capable waiting task in the tasks store with its item in the intervention store. */
function seedReplyTask(over: Record<string, unknown> = {}) {
  const task = enrichTask(
    { tool: 'openclaw', name: 'Claw job', status: 'waiting', taskId: 'oc-1', sourceType: 'openclaw', ...over },
    { timestamp: T0, riskItems: [] },
  )
  useTasksStore().updateTasks([task], T0)
  const item = buildInterventionItem(task, T0)!
  useInterventionStore().upsertMany([item])
  return item
}

describe('tokens and keys', () => {
  const request = (payload: unknown) => ({ mode: 'provider_reply', itemId: 'item-1', actionId: 'act-1', payload })
  it.each([
    ['a given key is used unchanged', { idempotencyKey: ' k-1 ', taskId: 't' }, 'k-1'],
    ['absent parts are skipped', { taskId: 't', requestNonce: 'n' }, 'provider_reply:t:act-1:n'],
    ['every part', { taskId: 't', sessionKey: 's', actionId: 'a', requestNonce: 'n' }, 'provider_reply:t:s:a:n'],
    ['a list payload counts as empty', ['taskId'], 'provider_reply:act-1'],
  ])('idempotency: %s', (_name, payload, expected) => {
    expect(idempotencyKey('provider_reply', request(payload))).toBe(expected)
  })

  it('prefers the session key, then the task id, then the item id in rollback tokens', () => {
    expect(rollbackToken('tool_call', request({ sessionKey: 's', taskId: 't' }))).toBe('tool_call:s:act-1')
    expect(rollbackToken('tool_call', request({ taskId: 't' }))).toBe('tool_call:t:act-1')
    expect(rollbackToken('tool_call', request(null))).toBe('tool_call:item-1:act-1')
  })

  it('reports modes without an adapter', async () => {
    expect(await runActionAdapter({ mode: 'teleport', itemId: 'i', actionId: 'a', payload: {} })).toMatchObject({
      ok: false,
      summary: 'No adapter registered for teleport.',
    })
    expect((await runActionAdapter({ mode: 'toString', itemId: 'i', actionId: 'a', payload: {} })).ok).toBe(false)
  })
})

describe('built-in simulated bridge', () => {
  it('accepts a reply with a target and completes it 300 ms later', async () => {
    expect(installProviderReplyMock()).toBe(true)
    expect(installProviderReplyMock()).toBe(false)
    const item = seedReplyTask()
    const approve = item.actions[0]
    const record = await handleInterventionAction(item.id, approve.id)
    expect(record).toMatchObject({ status: 'presented', adapterStatus: 'pending', resultSummary: 'Provider reply accepted by the built-in mock bridge.' })
    expect(useTasksStore().taskMap.get('oc-1')!.actionWriteback).toMatchObject({ deliveryStatus: 'staged', pendingActionId: approve.id })

    vi.advanceTimersByTime(299)
    expect(completions).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(completions[0]).toMatchObject({
      taskId: 'oc-1',
      adapterStatus: 'succeeded',
      deliveryStatus: 'sent',
      markInterventionFailed: false,
      idempotencyKey: 'provider-reply:oc-1:approve',
      metadata: { bridgeName: 'provider-reply.mock-window-bridge', bridgeCompletedAt: T0 + 300 },
    })
    expect(useInterventionStore().findItem(item.id)).toMatchObject({
      status: 'approved',
      resolutionNote: 'Provider reply dispatched through the built-in mock bridge.',
    })
    expect(useTasksStore().taskMap.get('oc-1')!.actionWriteback).toMatchObject({
      adapterStatus: 'succeeded',
      deliveryStatus: 'sent',
      pendingActionId: null,
      bridgeName: 'provider-reply.mock-window-bridge',
      lastProviderReplyMessage: '用户已批准，请继续执行并在完成后回写结果。',
    })
  })

  it('rejects a reply without target identity and fails the running action 300 ms later', async () => {
    installProviderReplyMock()
    const item = seedReplyTask()
    const approve = item.actions[0]
    useInterventionStore().beginAction(item.id, approve.id)
    const result = await runActionAdapter({ mode: 'provider_reply', itemId: item.id, actionId: approve.id, payload: { taskId: 'oc-1' } })
    expect(result).toMatchObject({ ok: false, pending: false, adapterStatus: 'failed' })
    expect(result.metadata.asyncHandle).toMatchObject({ accepted: false, deliveryRef: null })
    vi.advanceTimersByTime(300)
    expect(completions[0]).toMatchObject({ markInterventionFailed: true, deliveryStatus: 'failed' })
    const stored = useInterventionStore().findItem(item.id)!
    expect(stored.status).toBe('failed')
    expect(stored.actions[0].execution).toMatchObject({
      state: 'failed',
      error: 'Provider reply mock bridge rejected the dispatch because no target identity was present.',
    })
  })

  it('sets an item whose last decision was to continue back to continued', async () => {
    const item = seedReplyTask({ suggestedActions: ['再跑一次'] })
    useInterventionStore().settleAction(item.id, item.actions[2].id, 'continued')
    expect(applyProviderReplyCompletionPatch({ taskId: 'oc-1', adapterStatus: 'succeeded' })).toBe(true)
    expect(useInterventionStore().findItem(item.id)!.status).toBe('continued')
    expect(applyProviderReplyCompletionPatch({ taskId: 'elsewhere', adapterStatus: 'failed' })).toBe(false)
    expect(applyProviderReplyCompletionPatch({ adapterStatus: 'failed' })).toBe(false)
    expect(useInterventionStore().findItem(item.id)!.status).toBe('continued')
  })
})

describe('dispatch through the window event', () => {
  const message = () => {
    const request = { mode: 'provider_reply', itemId: 'i', actionId: 'a', payload: { sessionKey: 's' } }
    return { bridgePayload: buildBridgePayload(request), request, summary: 's' }
  }

  it('is null when nobody answers during the dispatch', async () => {
    expect(await dispatchProviderReply(message())).toBeNull()
  })

  it('takes the first answer and counts a failed promise as none', async () => {
    const first = (e: Event) => (e as CustomEvent).detail.respondWith(Promise.reject(new Error('x')))
    const second = (e: Event) => (e as CustomEvent).detail.respondWith({ accepted: true })
    window.addEventListener(DISPATCH_EVENT, first)
    window.addEventListener(DISPATCH_EVENT, second)
    expect(await dispatchProviderReply(message())).toBeNull()
    window.removeEventListener(DISPATCH_EVENT, first)
    expect(await dispatchProviderReply(message())).toEqual({ accepted: true })
    window.removeEventListener(DISPATCH_EVENT, second)
  })

  it('gets the front-end responder\'s receipt and sends no completion', async () => {
    window.addEventListener(DISPATCH_EVENT, respondToDispatch)
    const receipt = await dispatchProviderReply(message())
    window.removeEventListener(DISPATCH_EVENT, respondToDispatch)
    expect(receipt).toMatchObject({
      accepted: true,
      deliveryRef: 'session:a:provider_reply:s:a',
      bridgeName: 'provider-reply.frontend-bridge',
      pendingReason: '已通过前端 bridge 受理，等待异步完成回写。',
    })
    vi.advanceTimersByTime(1000)
    expect(completions).toHaveLength(0)
  })

  it('lets a hook that throws fail the action', async () => {
    win[HOOK_NAME] = () => {
      throw new Error('hook down')
    }
    const item = seedReplyTask()
    expect(await handleInterventionAction(item.id, item.actions[0].id)).toBeNull()
    expect(useInterventionStore().findItem(item.id)!.actions[0].execution).toMatchObject({ state: 'failed', error: 'hook down' })
  })
})
