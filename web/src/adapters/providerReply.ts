// Replies meant for an AI tool's session: prepared here, handed to whatever reply bridge the window has.
import { isRecord, trimText, type Rec } from '@/util/values'
import { adapterSummary, field, idempotencyKey, payloadOf, rollbackToken } from './tokens'
import type { AdapterRequest, AdapterResult } from './types'

export const DISPATCH_EVENT = 'orvika-provider-reply-dispatch'
export const COMPLETION_EVENT = 'orvika-provider-reply-completion'
export const HOOK_NAME = 'dispatchOrvikaProviderReply'
export const MOCK_FLAG = '__orvikaProviderReplyMockInstalled'

export interface ProviderReplyTarget {
  channel: string
  sessionKey: string | null
  providerId: string | null
  providerName: string | null
  conversationId: string | null
  targetMessageId: string | null
}

export interface BridgeReceipt {
  deliveryRef: string | null
  acceptedAt: number | null
  completedAt: null
  failedAt: null
  failureCode: null
  failureMessage: null
  bridgeName: string
}

export interface ProviderReplyBridgePayload {
  bridgeVersion: 1
  dispatchState: 'queued' | 'failed'
  dispatchMode: string
  completionState: 'awaiting_async_completion' | 'failed'
  target: ProviderReplyTarget
  outbound: { message: string; continueStrategy: string; userDecision: string | null; userNote: string | null }
  request: {
    itemId: string | null
    actionId: string | null
    taskId: string | null
    actionLabel: string | null
    sourceType: string | null
    sourceRef: string | null
    sourceKey: string | null
    requestNonce: string | null
  }
  failover: { rollbackToken: string; idempotencyKey: string; rollbackStrategy: 'mark_writeback_failed'; retryable: true }
  bridge: BridgeReceipt | null
}

export interface DispatchMessage {
  bridgePayload: ProviderReplyBridgePayload
  request: AdapterRequest
  summary: string
}

export interface DispatchReceipt {
  accepted?: boolean
  deliveryRef?: string | null
  acceptedAt?: number | null
  pendingReason?: string | null
  bridgeName?: string | null
  dispatchMode?: string | null
  resultSummary?: string | null
}

export type DispatchHook = (message: DispatchMessage) => DispatchReceipt | null | undefined | Promise<DispatchReceipt | null | undefined>

export function hasIdentity(target: ProviderReplyTarget): boolean {
  return !!(target.sessionKey || target.providerId || target.providerName)
}

export function outboundMessage(payload: Rec): string {
  const given = field(payload, 'message') ?? field(payload, 'messageTemplate')
  if (given !== undefined) return given
  const subject = field(payload, 'taskName') ?? field(payload, 'sourceRef') ?? 'this task'
  const decision = field(payload, 'userDecision')
  const parts = [
    decision === 'approved'
      ? `The user approved ${subject}. Continue execution and write back the result.`
      : decision === 'continued'
        ? `Continue ${subject} on the current path and write back the result.`
        : decision === 'retried'
          ? `Retry ${subject} and write back the result.`
          : `Please continue ${subject} and write back the result.`,
  ]
  const waiting = field(payload, 'waitingFor')
  const note = field(payload, 'userNote')
  if (waiting) parts.push(`Previous wait condition: ${waiting}.`)
  if (note) parts.push(`Operator note: ${note}.`)
  return parts.join(' ')
}

const orNull = (v: string | undefined): string | null => v ?? null

export function buildBridgePayload(request: AdapterRequest, payload: Rec = payloadOf(request)): ProviderReplyBridgePayload {
  const target: ProviderReplyTarget = {
    channel: field(payload, 'replyChannel') ?? 'session',
    sessionKey: orNull(field(payload, 'sessionKey')),
    providerId: orNull(field(payload, 'providerId')),
    providerName: orNull(field(payload, 'providerName')),
    conversationId: orNull(field(payload, 'conversationId')),
    targetMessageId: orNull(field(payload, 'targetMessageId')),
  }
  const identity = hasIdentity(target)
  return {
    bridgeVersion: 1,
    dispatchState: identity ? 'queued' : 'failed',
    dispatchMode: 'stub',
    completionState: identity ? 'awaiting_async_completion' : 'failed',
    target,
    outbound: {
      message: outboundMessage(payload),
      continueStrategy: field(payload, 'continueStrategy') ?? 'append',
      userDecision: orNull(field(payload, 'userDecision')),
      userNote: orNull(field(payload, 'userNote')),
    },
    request: {
      itemId: trimText(request.itemId),
      actionId: trimText(request.actionId),
      taskId: orNull(field(payload, 'taskId')),
      actionLabel: orNull(field(payload, 'actionLabel')),
      sourceType: orNull(field(payload, 'sourceType')),
      sourceRef: orNull(field(payload, 'sourceRef')),
      sourceKey: orNull(field(payload, 'sourceKey')),
      requestNonce: orNull(field(payload, 'requestNonce')),
    },
    failover: {
      rollbackToken: rollbackToken('provider_reply', request, payload),
      idempotencyKey: idempotencyKey('provider_reply', request, payload),
      rollbackStrategy: 'mark_writeback_failed',
      retryable: true,
    },
    bridge: null,
  }
}

type BridgeWindow = Window & { [HOOK_NAME]?: DispatchHook }

/** The window hook first, then the dispatch event; null when nobody answers. */
export async function dispatchProviderReply(
  message: DispatchMessage,
  target: BridgeWindow | undefined = typeof window !== 'undefined' ? window : undefined,
): Promise<DispatchReceipt | null> {
  if (!target) return null
  const hook = target[HOOK_NAME]
  if (typeof hook === 'function') return (await hook(message)) ?? null
  if (typeof target.dispatchEvent !== 'function' || typeof CustomEvent !== 'function') return null
  let answer: Promise<DispatchReceipt | null> | null = null
  const respondWith = (value: DispatchReceipt | null | Promise<DispatchReceipt | null | undefined> | undefined) => {
    if (answer) return
    answer = Promise.resolve(value).then(
      (v) => v ?? null,
      () => null,
    )
  }
  target.dispatchEvent(new CustomEvent(DISPATCH_EVENT, { detail: { ...message, respondWith } }))
  return answer ?? null
}

const NEXT_INTERFACE = (bridge: ProviderReplyBridgePayload) => ({
  completionEvent: 'provider-reply-completion',
  completionShape: {
    taskId: bridge.request.taskId,
    taskPatch: 'Partial<TaskSummary>',
    adapterStatus: 'pending | succeeded | failed',
    resultSummary: 'string',
    rollbackToken: bridge.failover.rollbackToken,
    idempotencyKey: bridge.failover.idempotencyKey,
    deliveryStatus: 'staged | sent | failed',
    metadata: { bridgeCompletedAt: 'number?', bridgeFailureCode: 'string?', bridgeFailureMessage: 'string?' },
  },
  requirements: ['async completion', 'pending status', 'fail', 'rollback', 'idempotent replay protection'],
})

export async function runProviderReplyAdapter(request: AdapterRequest): Promise<AdapterResult> {
  const payload = payloadOf(request)
  const B = buildBridgePayload(request, payload)
  const M = B.outbound.message
  const summary = adapterSummary('provider_reply', {
    ...payload,
    message: M,
    providerName: B.target.providerName,
    providerId: B.target.providerId,
    sessionKey: B.target.sessionKey,
  })
  const D = await dispatchProviderReply({ bridgePayload: B, request, summary })

  const defaultAccepted = B.dispatchState !== 'failed'
  const defaults = {
    accepted: defaultAccepted,
    bridgeName: defaultAccepted ? 'provider-reply.stub-bridge' : 'provider-reply.stub-bridge.rejected',
    deliveryRef: defaultAccepted ? `${B.target.channel}:${request.actionId}:${B.failover.idempotencyKey}` : null,
    acceptedAt: defaultAccepted ? Date.now() : null,
    pendingReason: defaultAccepted ? 'Awaiting provider async completion callback.' : 'Missing provider reply target identity.',
    dispatchMode: B.dispatchMode,
  }
  let R = defaults
  if (D && isRecord(D)) {
    const accepted = typeof D.accepted === 'boolean' ? D.accepted : defaults.accepted
    R = {
      accepted,
      bridgeName: trimText(D.bridgeName) ?? (accepted ? 'provider-reply.bridge' : 'provider-reply.bridge.rejected'),
      deliveryRef: trimText(D.deliveryRef) ?? defaults.deliveryRef,
      pendingReason: trimText(D.pendingReason) ?? defaults.pendingReason,
      acceptedAt: typeof D.acceptedAt === 'number' && Number.isFinite(D.acceptedAt) ? D.acceptedAt : defaults.acceptedAt,
      dispatchMode: D.dispatchMode === 'bridge' ? 'bridge' : defaults.dispatchMode,
    }
  }

  const receipt: BridgeReceipt = {
    deliveryRef: R.deliveryRef,
    acceptedAt: R.acceptedAt,
    completedAt: null,
    failedAt: null,
    failureCode: null,
    failureMessage: null,
    bridgeName: R.bridgeName,
  }
  const dispatched: ProviderReplyBridgePayload = {
    ...B,
    dispatchMode: R.dispatchMode,
    dispatchState: R.accepted ? 'queued' : 'failed',
    completionState: R.accepted ? 'awaiting_async_completion' : 'failed',
    bridge: receipt,
  }

  const status = R.accepted ? 'pending' : 'failed'
  const deliveryStatus = R.accepted ? 'staged' : 'failed'
  const targetName = B.target.providerName ?? B.target.providerId ?? B.target.sessionKey ?? 'provider target'
  const resultSummary =
    trimText(D?.resultSummary) ??
    (status === 'failed'
      ? `Provider reply failed for ${targetName}.`
      : R.deliveryRef
        ? `Provider reply pending for ${targetName}. Awaiting async completion (${R.deliveryRef}).`
        : `Provider reply pending for ${targetName}. Awaiting async completion.`)
  const pendingReason = status === 'pending' ? R.pendingReason : null
  const failureReason = status === 'failed' ? R.pendingReason : null

  return {
    ok: R.accepted,
    mode: 'provider_reply',
    pending: R.accepted,
    summary,
    adapterStatus: status,
    resultSummary,
    rollbackToken: B.failover.rollbackToken,
    idempotencyKey: B.failover.idempotencyKey,
    metadata: {
      stub: R.dispatchMode !== 'bridge',
      adapterMode: 'provider_reply',
      dispatchMode: R.dispatchMode,
      bridgeDispatch: D ?? null,
      nextInterface: NEXT_INTERFACE(B),
      request,
      providerReply: dispatched,
      adapterSummary: summary,
      resultSummary,
      pendingReason,
      failureReason,
      deliveryStatus,
      rollbackToken: B.failover.rollbackToken,
      idempotencyKey: B.failover.idempotencyKey,
      providerReplyMessage: M,
      bridgeName: R.bridgeName,
      bridgeCompletedAt: null,
      bridgeFailureCode: null,
      bridgeFailureMessage: null,
      asyncHandle: R,
    },
  }
}
