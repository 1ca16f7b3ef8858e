// What a decision on an intervention action writes back onto its item and its task.
import { pick, t } from '@/i18n'
import { DELIVERY_STATUSES, EXECUTION_MODES } from '@/tasks/writeback'
import { finiteNumber, isRecord, trimText, type Rec } from '@/util/values'
import type { InterventionAction, InterventionItem, ItemStatus, SettlementRecord } from './types'

/** What the chosen action writes onto its task before the adapter's outcome is known. */
export function taskPatchFor(
  action: InterventionAction,
  item: InterventionItem,
  task: Rec | undefined,
  summary: string | null,
  now: number,
): Rec {
  const local = action.executionMode === 'local_only'
  const writeback: Rec = {
    executionMode: action.executionMode,
    adapterStatus: local ? 'idle' : 'pending',
    adapterKey: action.adapterKey ?? null,
    adapterSummary: summary,
    pendingActionId: action.id,
    pendingReason: null,
    updatedAt: now,
  }
  const label = action.label
  switch (action.kind) {
    case 'approve':
      return {
        status: 'running',
        waitingFor: null,
        recommendedAction: label,
        interventionHint: t('interventionHintApproved'),
        actionWriteback: writeback,
      }
    case 'continue':
      return {
        status: !task || task.status === 'error' ? 'running' : task.status,
        recommendedAction: label,
        interventionHint: t('interventionHintContinued'),
        actionWriteback: writeback,
      }
    case 'hold':
      return {
        status: 'waiting',
        waitingFor: item.waitingFor ?? t('interventionHeldWaitingFor'),
        interventionHint: t('interventionHintHeld'),
        actionWriteback: { ...writeback, pendingReason: item.waitingFor ?? null, holdReason: item.waitingFor ?? null },
      }
    case 'dismiss':
      return {
        interventionHint: t('interventionHintDismissed'),
        actionWriteback: { ...writeback, pendingActionId: null },
      }
    case 'retry':
      return {
        status: 'running',
        errorMessage: null,
        recommendedAction: label,
        interventionHint: t('interventionHintRetried'),
        actionWriteback: writeback,
      }
    case 'choose_option':
      return {
        recommendedAction: label,
        interventionHint: pick(`已选择：${label}`, `Selected: ${label}`),
        actionWriteback: writeback,
      }
    case 'open_details':
      return { interventionHint: t('interventionHintDetails'), actionWriteback: writeback }
  }
}

/** The item's status once the action ran, by its kind and the adapter's status. */
export function itemStatusFor(kind: InterventionAction['kind'], adapterStatus: string): ItemStatus {
  const pending = adapterStatus === 'pending'
  switch (kind) {
    case 'approve':
      return pending ? 'presented' : 'approved'
    case 'continue':
      return pending ? 'presented' : 'continued'
    case 'hold':
      return 'held'
    case 'dismiss':
      return 'dismissed'
    case 'retry':
      return 'pending'
    case 'open_details':
    case 'choose_option':
      return 'presented'
  }
}

const metaText = (meta: Rec, name: string): string | null => trimText(meta[name])

export function writebackFromSettlement(R: SettlementRecord, A: InterventionAction, I: InterventionItem): Rec {
  const meta: Rec = isRecord(R.metadata) ? R.metadata : {}
  const local = A.executionMode === 'local_only'
  const pendingStatus = R.status === 'pending' || R.status === 'presented'
  const adapterPending = R.adapterStatus === 'pending'
  const mode = (EXECUTION_MODES as readonly string[]).includes(A.executionMode) ? A.executionMode : null
  const outbound = isRecord(meta.providerReply) && isRecord(meta.providerReply.outbound) ? meta.providerReply.outbound : {}
  const delivery = meta.deliveryStatus
  const adapterStatus = R.adapterStatus ?? (local ? 'idle' : pendingStatus ? 'pending' : 'succeeded')
  return {
    lastDecision: R.decision,
    lastActionId: A.id,
    lastActionLabel: A.label,
    executionMode: mode,
    adapterStatus,
    adapterKey: A.adapterKey ?? null,
    adapterSummary: metaText(meta, 'adapterSummary') ?? R.message,
    resultSummary: R.resultSummary ?? metaText(meta, 'resultSummary') ?? R.message,
    pendingActionId: pendingStatus || adapterPending ? A.id : null,
    pendingReason: adapterPending ? (metaText(meta, 'pendingReason') ?? I.waitingFor ?? null) : null,
    holdReason: R.decision === 'held' ? (metaText(meta, 'holdReason') ?? I.waitingFor ?? null) : null,
    rollbackToken: metaText(meta, 'rollbackToken'),
    idempotencyKey: metaText(meta, 'idempotencyKey'),
    bridgeName: metaText(meta, 'bridgeName'),
    bridgeFailureCode: metaText(meta, 'bridgeFailureCode'),
    bridgeFailureMessage: metaText(meta, 'bridgeFailureMessage'),
    bridgeCompletedAt: finiteNumber(meta.bridgeCompletedAt),
    lastProviderReplyMessage: metaText(meta, 'providerReplyMessage') ?? trimText(outbound.message),
    deliveryStatus: (DELIVERY_STATUSES as readonly unknown[]).includes(delivery)
      ? delivery
      : mode === 'provider_reply'
        ? adapterStatus === 'failed'
          ? 'failed'
          : adapterStatus === 'pending'
            ? 'staged'
            : 'sent'
        : null,
    updatedAt: R.finishedAt,
  }
}
