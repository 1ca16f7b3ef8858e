// Carrying out a chosen intervention action: adapter, decision on the item, write-back onto the task.
import { pick } from '@/i18n'
import { runActionAdapter } from '@/adapters/registry'
import type { AdapterResult } from '@/adapters/types'
import { useInterventionStore } from '@/stores/intervention'
import { useTasksStore } from '@/stores/tasks'
import { finiteNumber, isRecord, trimText, type Rec } from '@/util/values'
import { DELIVERY_STATUSES, EXECUTION_MODES } from '@/tasks/writeback'
import { KIND_DECISION, type InterventionAction, type InterventionItem, type ItemStatus, type SettlementRecord } from './types'

export interface HandleOptions {
  holdReason?: string | null
}

function taskPatchFor(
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
        interventionHint: pick('已批准，继续推进中。', 'Approved and moving forward.'),
        actionWriteback: writeback,
      }
    case 'continue':
      return {
        status: !task || task.status === 'error' ? 'running' : task.status,
        recommendedAction: label,
        interventionHint: pick('继续沿当前路径推进。', 'Continuing on the current path.'),
        actionWriteback: writeback,
      }
    case 'hold':
      return {
        status: 'waiting',
        waitingFor: item.waitingFor ?? pick('等待你重新放行', 'Waiting for you to resume'),
        interventionHint: pick('已暂挂，等你再发继续信号。', 'Held until you resume it.'),
        actionWriteback: { ...writeback, pendingReason: item.waitingFor ?? null, holdReason: item.waitingFor ?? null },
      }
    case 'dismiss':
      return {
        interventionHint: pick('已暂时收起这条提醒。', 'Reminder dismissed for now.'),
        actionWriteback: { ...writeback, pendingActionId: null },
      }
    case 'retry':
      return {
        status: 'running',
        errorMessage: null,
        recommendedAction: label,
        interventionHint: pick('已请求重试，并准备回写结果。', 'Retry requested and result write-back armed.'),
        actionWriteback: writeback,
      }
    case 'choose_option':
      return {
        recommendedAction: label,
        interventionHint: pick(`已选择：${label}`, `Selected: ${label}`),
        actionWriteback: writeback,
      }
    case 'open_details':
      return { interventionHint: pick('已聚焦到详情。', 'Details opened.'), actionWriteback: writeback }
  }
}

function itemStatusFor(kind: InterventionAction['kind'], adapterStatus: string): ItemStatus {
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

export async function handleInterventionAction(
  itemId: string,
  actionId: string,
  options: HandleOptions = {},
): Promise<SettlementRecord | null> {
  const interventions = useInterventionStore()
  const tasks = useTasksStore()
  const found = interventions.findItem(itemId)
  const action = found?.actions.find((a) => a.id === actionId)
  if (!found || !action) return null
  const item = found as InterventionItem
  interventions.beginAction(itemId, actionId)

  const local = action.executionMode === 'local_only'
  let result: AdapterResult
  try {
    result = local
      ? { ok: true, mode: 'local_only', pending: false, summary: null, metadata: { adapterSummary: null, stub: false, localOnly: true } }
      : await runActionAdapter({
          mode: action.executionMode,
          itemId,
          actionId,
          payload: {
            ...action.payload,
            actionId: action.id,
            actionLabel: action.label,
            actionKind: action.kind,
            taskId: item.taskId ?? action.payload.taskId ?? null,
            sourceType: item.sourceType,
            sourceRef: item.sourceRef ?? null,
          },
        })
  } catch (err) {
    // A failing adapter must not leave its button spinning until the next update.
    interventions.failAction(itemId, actionId, err instanceof Error ? err.message : String(err))
    return null
  }

  const now = Date.now()
  const summary = typeof result.summary === 'string' ? result.summary : null
  const task = item.taskId ? tasks.taskMap.get(item.taskId) : undefined
  const decision = KIND_DECISION[action.kind]
  const taskPatch = taskPatchFor(action, item, task, summary, now)
  const adapterStatus = local
    ? 'idle'
    : (result.adapterStatus ?? (result.ok && result.pending ? 'pending' : result.ok ? 'succeeded' : 'failed'))
  const status = itemStatusFor(action.kind, adapterStatus)
  const resultSummary = result.resultSummary ?? null
  const metadata: Rec = {
    ...(options.holdReason ? { holdReason: options.holdReason } : {}),
    ...(isRecord(result.metadata) ? result.metadata : {}),
    adapterSummary: summary,
    resultSummary: resultSummary ?? summary ?? null,
    rollbackToken: result.rollbackToken ?? null,
    idempotencyKey: result.idempotencyKey ?? null,
    pendingReason:
      adapterStatus === 'pending' ? pick('等待 provider reply 完成回写。', 'Waiting for provider reply completion write-back.') : null,
  }
  const record = interventions.settleAction(itemId, actionId, decision, {
    status,
    note: action.kind === 'hold' ? pick('已挂起，等你恢复。', 'Placed on hold until you resume it.') : (resultSummary ?? summary),
    metadata,
    holdReason: options.holdReason ?? null,
    taskPatch,
    adapterStatus,
    resultSummary,
  })
  if (record && item.taskId) {
    tasks.applyActionWriteback(item.taskId, { ...taskPatch, actionWriteback: writebackFromSettlement(record, action, item) })
  }
  return record
}

export function presentInterventions(): void {
  const interventions = useInterventionStore()
  for (const item of interventions.activeInterventions) {
    if (item.status === 'pending') interventions.markPresented(item.id)
  }
}
