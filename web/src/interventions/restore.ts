// Field-by-field reading of stored items: a damaged snapshot must never break a page.
import { asText, finiteNumber, isRecord, textOr, type Rec } from '@/util/values'
import { defaultExecution, type ActionExecution, type InterventionAction, type InterventionItem, type SettlementRecord } from './types'

const STATUSES = ['pending', 'presented', 'approved', 'continued', 'held', 'dismissed', 'expired', 'failed']
const KINDS = ['error', 'approval', 'risk', 'suggestion']
const PRIORITIES = ['urgent', 'high', 'medium', 'low']
const ACTION_KINDS = ['approve', 'hold', 'continue', 'choose_option', 'retry', 'open_details', 'dismiss']
const STYLES = ['primary', 'secondary', 'ghost']
const MODES = ['local_only', 'provider_reply', 'tool_call', 'open_panel']
const STATES = ['idle', 'running', 'succeeded', 'failed', 'held']
const DECISIONS = ['approved', 'continued', 'held', 'dismissed', 'retried', 'opened', 'selected']
const POLICY_MODES = ['strong_confirm', 'authorized', 'suggest']

const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null)
const oneOf = <T extends string>(v: unknown, allowed: readonly string[], fallback: T): T =>
  (allowed.includes(v as string) ? v : fallback) as T
const recOrNull = (v: unknown): Rec | null => (isRecord(v) ? v : null)

function restoreSettlement(raw: unknown): SettlementRecord | null {
  if (!isRecord(raw) || !DECISIONS.includes(raw.decision as string)) return null
  return {
    decision: raw.decision as SettlementRecord['decision'],
    status: oneOf(raw.status, STATUSES, 'pending'),
    message: asText(raw.message),
    taskPatch: recOrNull(raw.taskPatch),
    metadata: recOrNull(raw.metadata),
    adapterStatus: textOrNull(raw.adapterStatus),
    resultSummary: textOrNull(raw.resultSummary),
    finishedAt: finiteNumber(raw.finishedAt) ?? 0,
  }
}

function restoreExecution(raw: unknown): ActionExecution {
  const e = isRecord(raw) ? raw : {}
  const out: ActionExecution = {
    ...defaultExecution(),
    state: oneOf(e.state, STATES, 'idle'),
    attempts: finiteNumber(e.attempts) ?? 0,
    holdReason: textOrNull(e.holdReason),
    error: textOrNull(e.error),
    result: restoreSettlement(e.result),
  }
  const requested = finiteNumber(e.lastRequestedAt)
  const settled = finiteNumber(e.lastSettledAt)
  if (requested !== null) out.lastRequestedAt = requested
  if (settled !== null) out.lastSettledAt = settled
  return out
}

function restoreAction(raw: unknown): InterventionAction | null {
  if (!isRecord(raw) || typeof raw.id !== 'string' || typeof raw.label !== 'string') return null
  if (!ACTION_KINDS.includes(raw.kind as string)) return null
  const out: InterventionAction = {
    id: raw.id,
    label: raw.label,
    kind: raw.kind as InterventionAction['kind'],
    style: oneOf(raw.style, STYLES, 'ghost'),
    requiresConfirmation: raw.requiresConfirmation === true,
    executionMode: oneOf(raw.executionMode, MODES, 'local_only'),
    payload: isRecord(raw.payload) ? raw.payload : {},
    execution: restoreExecution(raw.execution),
  }
  if (typeof raw.adapterKey === 'string') out.adapterKey = raw.adapterKey
  return out
}

export function restoreItem(raw: unknown): InterventionItem | null {
  if (!isRecord(raw) || typeof raw.id !== 'string' || raw.id === '') return null
  const policy = isRecord(raw.policy) ? raw.policy : {}
  const actions = Array.isArray(raw.actions) ? raw.actions.map(restoreAction).filter((a) => a !== null) : []
  const actionLog = Array.isArray(raw.actionLog) ? raw.actionLog.map(restoreSettlement).filter((r) => r !== null) : []
  const item: InterventionItem = {
    id: raw.id,
    sourceType: textOr(raw.sourceType, 'monitor'),
    sourceRef: asText(raw.sourceRef),
    status: oneOf(raw.status, STATUSES, 'pending'),
    kind: oneOf(raw.kind, KINDS, 'suggestion'),
    priority: oneOf(raw.priority, PRIORITIES, 'medium'),
    title: asText(raw.title),
    summary: asText(raw.summary),
    waitingFor: textOrNull(raw.waitingFor),
    actions: actions as InterventionAction[],
    policy: {
      mode: oneOf(policy.mode, POLICY_MODES, 'suggest'),
      autoExecutable: false,
      requiresHumanConfirm: policy.requiresHumanConfirm === true,
      allowedExecutor: 'human',
    },
    createdAt: finiteNumber(raw.createdAt) ?? 0,
    updatedAt: finiteNumber(raw.updatedAt) ?? 0,
    expiresAt: finiteNumber(raw.expiresAt),
    dedupeKey: textOr(raw.dedupeKey, raw.id),
    actionLog: (actionLog as SettlementRecord[]).slice(-12),
    lastDecision: DECISIONS.includes(raw.lastDecision as string) ? (raw.lastDecision as InterventionItem['lastDecision']) : null,
    lastDecisionAt: finiteNumber(raw.lastDecisionAt),
    resolutionNote: textOrNull(raw.resolutionNote),
  }
  if (typeof policy.blockedReason === 'string') item.policy.blockedReason = policy.blockedReason
  if (typeof raw.taskId === 'string' && raw.taskId !== '') item.taskId = raw.taskId
  if (typeof raw.detail === 'string') item.detail = raw.detail
  if (typeof raw.riskLevel === 'string') item.riskLevel = raw.riskLevel
  if (typeof raw.recommendedActionId === 'string') item.recommendedActionId = raw.recommendedActionId
  return item
}

export function restoreInterventionPayload(payload: unknown): { items: InterventionItem[]; lastUpdatedAt: number } {
  const p = isRecord(payload) ? payload : {}
  const items = Array.isArray(p.items) ? p.items.map(restoreItem).filter((i): i is InterventionItem => i !== null) : []
  return { items, lastUpdatedAt: finiteNumber(p.lastUpdatedAt) ?? 0 }
}
