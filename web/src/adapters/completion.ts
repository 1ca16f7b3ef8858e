// Outcome reports of the reply bridge, folded into the task's write-back record and the intervention item.
import { useInterventionStore } from '@/stores/intervention'
import { useTasksStore } from '@/stores/tasks'
import { t } from '@/i18n'
import { finiteNumber, isRecord, trimText, type Rec } from '@/util/values'
import type { ProviderReplyCompletion } from './mockBridge'
import { hasIdentity, type DispatchMessage, type DispatchReceipt } from './providerReply'

const or = <T>(...values: T[]): T | null => {
  for (const v of values) if (v !== undefined && v !== null) return v
  return null
}

export function mergeCompletion(completion: ProviderReplyCompletion, writeback: unknown, now: number = Date.now()): Rec {
  const C = completion
  const W: Rec = isRecord(writeback) ? writeback : {}
  const meta: Rec = isRecord(C.metadata) ? C.metadata : {}
  const adapterStatus = or(C.adapterStatus, W.adapterStatus as string) ?? 'pending'
  const pending = adapterStatus === 'pending'
  return {
    lastDecision: W.lastDecision ?? null,
    lastActionId: W.lastActionId ?? null,
    lastActionLabel: W.lastActionLabel ?? null,
    holdReason: W.holdReason ?? null,
    executionMode: W.executionMode ?? 'provider_reply',
    adapterKey: W.adapterKey ?? 'provider-reply.default',
    adapterStatus,
    resultSummary: or(trimText(C.resultSummary), W.resultSummary),
    rollbackToken: or(trimText(C.rollbackToken), W.rollbackToken),
    idempotencyKey: or(trimText(C.idempotencyKey), W.idempotencyKey),
    lastProviderReplyMessage: or(trimText(C.providerReplyMessage), W.lastProviderReplyMessage),
    deliveryStatus: or(C.deliveryStatus, W.deliveryStatus),
    pendingActionId: pending ? (W.pendingActionId ?? null) : null,
    pendingReason: pending ? or(trimText(C.pendingReason), W.pendingReason) : null,
    adapterSummary: or(trimText(meta.adapterSummary), W.adapterSummary),
    bridgeName: or(trimText(meta.bridgeName), W.bridgeName),
    bridgeFailureCode: or(trimText(meta.bridgeFailureCode), W.bridgeFailureCode),
    bridgeFailureMessage: or(trimText(meta.bridgeFailureMessage), W.bridgeFailureMessage),
    bridgeCompletedAt: or(finiteNumber(meta.bridgeCompletedAt), W.bridgeCompletedAt),
    updatedAt: now,
  }
}

/** True when the task's write-back was applied. */
export function applyProviderReplyCompletionPatch(completion: ProviderReplyCompletion): boolean {
  const C = isRecord(completion) ? completion : {}
  const tasks = useTasksStore()
  const interventions = useInterventionStore()
  const taskId = trimText(C.taskId)

  let applied = false
  if (taskId !== null) {
    const task = tasks.taskMap.get(taskId)
    const merged = mergeCompletion(C, task?.actionWriteback)
    const patch = isRecord(C.taskPatch) ? C.taskPatch : {}
    applied = tasks.applyActionWriteback(taskId, { ...patch, actionWriteback: merged })
  }
  if (taskId === null) return applied
  if (!applied) return false

  const findItem = () => interventions.items.find((i) => i.taskId === taskId)
  if (C.markInterventionFailed === true) {
    const item = findItem()
    const running = item?.actions.find((a) => a.execution.state === 'running' || a.execution.state === 'held')
    if (item && running) {
      interventions.failAction(item.id, running.id, trimText(C.resultSummary) ?? 'Provider reply completion failed.')
    }
  }

  const item = findItem()
  if (!item) return applied
  const note = trimText(C.resultSummary) ?? item.resolutionNote ?? null
  switch (C.adapterStatus) {
    case 'pending':
      interventions.updateItem(item.id, { status: 'presented' })
      break
    case 'succeeded':
      interventions.updateItem(item.id, {
        status: item.lastDecision === 'approved' ? 'approved' : item.lastDecision === 'held' ? 'held' : 'continued',
        resolutionNote: note,
      })
      break
    case 'failed':
      interventions.updateItem(item.id, { status: 'failed', resolutionNote: note })
      break
  }
  return applied
}

/** Answers dispatch events for pages where something has replaced the built-in bridge hook; sends no completion. */
export function respondToDispatch(event: Event): void {
  const detail = (event as CustomEvent).detail as (DispatchMessage & { respondWith?: (r: DispatchReceipt) => void }) | null
  if (!detail || typeof detail.respondWith !== 'function') return
  const B = detail.bridgePayload
  const accepted = !!B && hasIdentity(B.target)
  detail.respondWith({
    accepted,
    deliveryRef: accepted ? `${B.target.channel}:${B.request.actionId}:${B.failover.idempotencyKey}` : null,
    acceptedAt: Date.now(),
    pendingReason: t('bridgeAcceptedPending'),
    bridgeName: 'provider-reply.frontend-bridge',
    dispatchMode: 'bridge',
    resultSummary: t('bridgeQueued'),
  })
}
