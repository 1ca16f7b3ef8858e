// The built-in reply bridge: it sends nothing anywhere, accepts at once and reports the outcome shortly after.
import { COMPLETION_EVENT, HOOK_NAME, MOCK_FLAG, hasIdentity, type DispatchMessage, type DispatchReceipt } from './providerReply'

export const MOCK_COMPLETION_DELAY_MS = 300

export interface ProviderReplyCompletion {
  taskId?: string | null
  taskPatch?: Record<string, unknown> | null
  adapterStatus?: 'pending' | 'succeeded' | 'failed' | string | null
  resultSummary?: string | null
  rollbackToken?: string | null
  idempotencyKey?: string | null
  providerReplyMessage?: string | null
  deliveryStatus?: 'staged' | 'sent' | 'failed' | string | null
  pendingReason?: string | null
  metadata?: {
    bridgeName?: string | null
    bridgeCompletedAt?: number | null
    bridgeFailureCode?: string | null
    bridgeFailureMessage?: string | null
    adapterSummary?: string | null
  } | null
  markInterventionFailed?: boolean
}

export function mockDispatch(message: DispatchMessage, target: Window = window): DispatchReceipt {
  const B = message.bridgePayload
  const t = Date.now()
  const accepted = hasIdentity(B.target)
  const deliveryRef = accepted ? `${B.target.channel}:${message.request.actionId}:${B.failover.idempotencyKey}` : null
  const bridgeName = accepted ? 'provider-reply.mock-window-bridge' : 'provider-reply.mock-window-bridge.rejected'
  const completion: ProviderReplyCompletion = {
    taskId: B.request.taskId,
    adapterStatus: accepted ? 'succeeded' : 'failed',
    resultSummary: accepted
      ? 'Provider reply dispatched through the built-in mock bridge.'
      : 'Provider reply mock bridge rejected the dispatch because no target identity was present.',
    rollbackToken: B.failover.rollbackToken,
    idempotencyKey: B.failover.idempotencyKey,
    providerReplyMessage: B.outbound.message,
    deliveryStatus: accepted ? 'sent' : 'failed',
    pendingReason: null,
    metadata: {
      bridgeName,
      bridgeCompletedAt: t + MOCK_COMPLETION_DELAY_MS,
      bridgeFailureCode: accepted ? null : 'missing_target_identity',
      bridgeFailureMessage: accepted ? null : 'No target identity was available for provider reply dispatch.',
    },
    markInterventionFailed: !accepted,
  }
  setTimeout(() => {
    target.dispatchEvent(new CustomEvent(COMPLETION_EVENT, { detail: completion }))
  }, MOCK_COMPLETION_DELAY_MS)
  return {
    accepted,
    deliveryRef,
    acceptedAt: t,
    pendingReason: accepted ? 'Mock bridge accepted dispatch and will emit completion shortly.' : 'Mock bridge rejected the dispatch.',
    bridgeName,
    dispatchMode: 'bridge',
    resultSummary: accepted
      ? 'Provider reply accepted by the built-in mock bridge.'
      : 'Provider reply rejected by the built-in mock bridge.',
  }
}

type MockWindow = Window & { [MOCK_FLAG]?: boolean; [HOOK_NAME]?: unknown }

/** Once per page, and never over a bridge something else installed first. */
export function installProviderReplyMock(target: MockWindow | undefined = typeof window !== 'undefined' ? window : undefined): boolean {
  if (!target || target[MOCK_FLAG] || typeof target[HOOK_NAME] === 'function') return false
  target[MOCK_FLAG] = true
  target[HOOK_NAME] = (message: DispatchMessage) => mockDispatch(message, target)
  return true
}
