// Intervention items built from an update's enriched tasks and from troubled monitoring sources.
import type { SourceState } from '@/model/health'
import type { PageTask } from '@/model/taskFields'
import { pick, t } from '@/i18n'
import { asRecord, cleanList, firstText, isRecord, trimText, type Rec } from '@/util/values'
import { normalizeWriteback } from '@/tasks/writeback'
import {
  defaultExecution,
  SOURCE_ITEM_TTL_MS,
  type ActionKind,
  type ExecutionMode,
  type InterventionAction,
  type InterventionItem,
  type ItemStatus,
} from './types'

type Style = InterventionAction['style']

function action(
  id: string,
  label: string,
  kind: ActionKind,
  style: Style,
  executionMode: ExecutionMode,
  adapterKey: string,
  payload: Rec,
): InterventionAction {
  return {
    id,
    label,
    kind,
    style,
    requiresConfirmation: kind === 'approve' || kind === 'retry',
    executionMode,
    adapterKey,
    payload,
    execution: defaultExecution(),
  }
}

const STATUS_FROM_DECISION: Record<string, ItemStatus> = {
  approved: 'approved',
  continued: 'continued',
  retried: 'continued',
  held: 'held',
  dismissed: 'dismissed',
}

/** The id the item of a monitor task has, whether or not the task qualifies for one now. */
export function taskItemId(task: PageTask): string {
  const taskId = trimText(task.taskId)
  if (taskId !== null) return `monitor:${taskId}`
  return `monitor:${typeof task.tool === 'string' ? task.tool : ''}:${typeof task.name === 'string' ? task.name : ''}`
}

export function buildInterventionItem(task: PageTask, timestamp: number): InterventionItem | null {
  const T = task
  const status = T.status
  const riskLevel = typeof T.riskLevel === 'string' ? T.riskLevel : null
  const hint = trimText(T.interventionHint)
  if (!(status === 'waiting' || status === 'error' || riskLevel === 'high' || (T.focusMatched === true && hint !== null))) {
    return null
  }

  const taskId = trimText(T.taskId)
  const name = typeof T.name === 'string' ? T.name : ''
  const tool = typeof T.tool === 'string' ? T.tool : ''
  const S = taskId ?? name
  const source = asRecord(T.source)
  const declaredSourceType = trimText(T.sourceType)
  const providerReply = declaredSourceType === 'openclaw' || declaredSourceType === 'autoclaw'
  const sourceProvider = trimText(source.provider)
  const toolKnown = sourceProvider !== null || tool !== ''
  const sourceRef = trimText(T.sourceRef)
  const waitingFor = trimText(T.waitingFor)
  const suggestions = cleanList(T.suggestedActions)
  const writeback = normalizeWriteback(T.actionWriteback)
  const riskTitles = cleanList(T.riskTitles)

  const basePayload = (kind: ActionKind, label: string): Rec => ({
    taskId: taskId,
    sourceType: T.sourceType ?? null,
    sourceRef: T.sourceRef ?? null,
    sourceKey: T.sourceKey ?? null,
    actionKind: kind,
    actionId: `${S}:${kind}`,
    actionLabel: label,
    label,
    waitingFor,
    recommendedAction: T.recommendedAction ?? null,
  })
  const replyPayload = (decision: 'approved' | 'continued', template: string, nonceTail: string): Rec => ({
    sessionKey: taskId ?? sourceRef ?? name,
    providerId: sourceRef ?? taskId ?? null,
    providerName: sourceProvider ?? tool,
    messageTemplate: template,
    continueStrategy: 'append',
    replyChannel: 'session',
    conversationId: taskId ?? sourceRef ?? null,
    taskName: name,
    waitingFor,
    userDecision: decision,
    requestNonce: `${taskId ?? name}${nonceTail}`,
    idempotencyKey: `provider-reply:${taskId ?? sourceRef ?? name}${nonceTail}`,
  })
  const replyMode: ExecutionMode = providerReply ? 'provider_reply' : 'local_only'
  const replyKey = providerReply ? 'provider-reply.default' : 'local'

  const actions: InterventionAction[] = []
  const leadStyle = (fallback: Style): Style => (actions.length === 0 ? 'primary' : fallback)

  if (status === 'waiting') {
    const label = t('interventionActionApprove')
    const payload = basePayload('approve', label)
    if (providerReply)
      Object.assign(
        payload,
        replyPayload(
          'approved',
          pick('用户已批准，请继续执行并在完成后回写结果。', 'The user approved this. Please continue and write back the result when done.'),
          ':approve',
        ),
      )
    actions.push(action(`${S}-approve`, label, 'approve', 'primary', replyMode, replyKey, payload))
    const holdLabel = t('interventionActionHold')
    actions.push(action(`${S}-hold`, holdLabel, 'hold', 'secondary', 'local_only', 'local', basePayload('hold', holdLabel)))
  }
  if (suggestions[0] !== undefined) {
    const label = suggestions[0]
    const payload = { ...basePayload('continue', label), optionIndex: 0 }
    if (providerReply) Object.assign(payload, replyPayload('continued', label, ':continue:0'))
    actions.push(action(`${S}-suggested-0`, label, 'continue', leadStyle('secondary'), replyMode, replyKey, payload))
  }
  if (suggestions[1] !== undefined) {
    const label = suggestions[1]
    const payload = { ...basePayload('choose_option', label), optionIndex: 1 }
    actions.push(action(`${S}-suggested-1`, label, 'choose_option', 'secondary', 'local_only', 'local', payload))
  }
  if (status === 'error') {
    const label = t('interventionActionRetry')
    const payload = basePayload('retry', label)
    if (toolKnown)
      Object.assign(payload, {
        toolName: sourceProvider ?? tool,
        operation: 'retry_task',
        args: { taskId, sourceRef, sourceType: T.sourceType ?? null, taskName: name },
        previewText: firstText(T.errorMessage, T.interventionHint, T.description),
        dangerous: false,
      })
    actions.push(
      action(`${S}-retry`, label, 'retry', leadStyle('secondary'), toolKnown ? 'tool_call' : 'local_only', toolKnown ? 'tool-call.default' : 'local', payload),
    )
  }
  {
    const label = t('interventionActionDetails')
    const payload = {
      ...basePayload('open_details', label),
      panelKind: status === 'error' ? 'logs' : riskLevel === 'high' ? 'risk-review' : 'task-details',
      previewRef: taskId ?? sourceRef ?? name,
      title: name,
      focusTab: status === 'error' ? 'logs' : 'summary',
    }
    actions.push(action(`${S}-details`, label, 'open_details', leadStyle('ghost'), 'open_panel', 'panel.default', payload))
  }
  {
    const label = t('interventionActionDismiss')
    actions.push(action(`${S}-dismiss`, label, 'dismiss', 'ghost', 'local_only', 'local', basePayload('dismiss', label)))
  }
  const kept = actions.slice(0, 5)

  const id = taskItemId(T)
  const priority =
    status === 'error'
      ? 'urgent'
      : riskLevel === 'high'
        ? 'high'
        : T.priority === 'urgent' || T.priority === 'high'
          ? T.priority
          : status === 'waiting'
            ? 'high'
            : 'medium'
  const detailParts = cleanList([T.description, waitingFor, T.errorMessage, ...riskTitles, writeback?.resultSummary])
  const blockedReason = writeback?.holdReason ?? waitingFor

  const item: InterventionItem = {
    id,
    sourceType: declaredSourceType ?? 'monitor',
    sourceRef: sourceRef ?? tool,
    status: STATUS_FROM_DECISION[String(writeback?.lastDecision)] ?? 'pending',
    kind: status === 'error' ? 'error' : status === 'waiting' ? 'approval' : riskLevel === 'high' || riskLevel === 'medium' ? 'risk' : 'suggestion',
    priority,
    title: riskTitles[0] ?? name,
    summary:
      firstText(writeback?.resultSummary, T.interventionHint, T.monitorMessage, T.description) ??
      t('interventionSummaryFallback'),
    waitingFor,
    recommendedActionId: writeback?.pendingActionId ?? kept[0]?.id,
    actions: kept,
    policy: {
      mode: status === 'waiting' ? 'strong_confirm' : status === 'error' ? 'authorized' : 'suggest',
      autoExecutable: false,
      requiresHumanConfirm: status === 'waiting' || status === 'error',
      ...(blockedReason !== null ? { blockedReason } : {}),
      allowedExecutor: 'human',
    },
    createdAt: timestamp,
    updatedAt: writeback?.updatedAt ?? timestamp,
    expiresAt: null,
    dedupeKey: `${id}:${String(status)}:${riskLevel ?? 'none'}`,
    actionLog: [],
    lastDecision: null,
    lastDecisionAt: null,
    resolutionNote: null,
  }
  if (taskId !== null) item.taskId = taskId
  if (detailParts.length > 0) item.detail = detailParts.join(' · ')
  if (riskLevel !== null) item.riskLevel = riskLevel
  return item
}

export function buildSourceItem(state: Partial<SourceState>, timestamp: number): InterventionItem | null {
  const health = state.state
  if (health !== 'degraded' && health !== 'unavailable') return null
  const unavailable = health === 'unavailable'
  const key = firstText(state.sourceId, state.sourceName) ?? ''
  const label = firstText(state.sourceName, state.sourceId) ?? ''
  const id = `monitor:source:${key}`
  const message = trimText(state.message)
  const review: InterventionAction = {
    id: `${id}:review`,
    label: t('interventionActionDetails'),
    kind: 'open_details',
    style: 'primary',
    requiresConfirmation: false,
    executionMode: 'open_panel',
    payload: { sourceId: state.sourceId ?? null, sourceName: state.sourceName ?? null },
    execution: defaultExecution(),
  }
  const item: InterventionItem = {
    id,
    sourceType: 'monitor-health',
    sourceRef: key,
    status: 'pending',
    kind: 'risk',
    priority: unavailable ? 'urgent' : 'high',
    title: pick(`${label} 监控${unavailable ? '不可用' : '降级'}`, `${label} monitor ${unavailable ? 'unavailable' : 'degraded'}`),
    summary:
      message ??
      (unavailable
        ? t('interventionSourceUnavailable')
        : t('interventionSourceDegraded')),
    waitingFor: null,
    riskLevel: unavailable ? 'high' : 'medium',
    recommendedActionId: review.id,
    actions: [review],
    policy: { mode: 'suggest', autoExecutable: false, requiresHumanConfirm: false, allowedExecutor: 'human' },
    createdAt: timestamp,
    updatedAt: timestamp,
    expiresAt: timestamp + SOURCE_ITEM_TTL_MS,
    dedupeKey: `monitor-health:${key}:${health}`,
    actionLog: [],
    lastDecision: null,
    lastDecisionAt: null,
    resolutionNote: null,
  }
  if (message !== null) item.detail = message
  return item
}

/** Defaults for what an item may lack after a restore or a patch. */
export function normalizeItem(raw: InterventionItem): InterventionItem {
  const actions = Array.isArray(raw.actions)
    ? raw.actions.filter(isRecord).map((a) => ({ ...a, execution: { ...defaultExecution(), ...asRecord(a.execution) } }))
    : []
  return {
    ...raw,
    actions: actions as InterventionAction[],
    actionLog: Array.isArray(raw.actionLog) ? raw.actionLog : [],
    lastDecision: raw.lastDecision ?? null,
    lastDecisionAt: raw.lastDecisionAt ?? null,
    resolutionNote: raw.resolutionNote ?? null,
  }
}
