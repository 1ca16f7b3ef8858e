// Carrying out a chosen intervention action: adapter, decision on the item, write-back onto the task.
import { t } from '@/i18n'
import { itemStatusFor, taskPatchFor, writebackFromSettlement } from '@/interventions/outcome'
import { KIND_DECISION, type InterventionItem, type SettlementRecord } from '@/interventions/types'
import { useInterventionStore } from '@/stores/intervention'
import { useTasksStore } from '@/stores/tasks'
import { isRecord, type Rec } from '@/util/values'
import { runActionAdapter } from './registry'
import type { AdapterResult } from './types'

export interface HandleOptions {
  holdReason?: string | null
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
      adapterStatus === 'pending' ? t('replyPendingReason') : null,
  }
  const record = interventions.settleAction(itemId, actionId, decision, {
    status,
    note: action.kind === 'hold' ? t('interventionHoldNote') : (resultSummary ?? summary),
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
