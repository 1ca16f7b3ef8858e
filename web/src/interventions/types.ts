export type ItemStatus = 'pending' | 'presented' | 'approved' | 'continued' | 'held' | 'dismissed' | 'expired' | 'failed'
export type ActionKind = 'approve' | 'hold' | 'continue' | 'choose_option' | 'retry' | 'open_details' | 'dismiss'
export type ExecutionMode = 'local_only' | 'provider_reply' | 'tool_call' | 'open_panel'
export type Decision = 'approved' | 'continued' | 'held' | 'dismissed' | 'retried' | 'opened' | 'selected'
export type ExecutionState = 'idle' | 'running' | 'succeeded' | 'failed' | 'held'

export interface SettlementRecord {
  decision: Decision
  status: ItemStatus
  message: string
  taskPatch: Record<string, unknown> | null
  metadata: Record<string, unknown> | null
  adapterStatus: string | null
  resultSummary: string | null
  finishedAt: number
}

export interface ActionExecution {
  state: ExecutionState
  attempts: number
  holdReason: string | null
  error: string | null
  result: SettlementRecord | null
  lastRequestedAt?: number
  lastSettledAt?: number
}

export interface InterventionAction {
  id: string
  label: string
  kind: ActionKind
  style: 'primary' | 'secondary' | 'ghost'
  requiresConfirmation: boolean
  executionMode: ExecutionMode
  adapterKey?: string
  payload: Record<string, unknown>
  execution: ActionExecution
}

export interface InterventionPolicy {
  mode: 'strong_confirm' | 'authorized' | 'suggest'
  autoExecutable: false
  requiresHumanConfirm: boolean
  blockedReason?: string
  allowedExecutor: 'human'
}

export interface InterventionItem {
  id: string
  taskId?: string
  sourceType: string
  sourceRef: string
  status: ItemStatus
  kind: 'error' | 'approval' | 'risk' | 'suggestion'
  priority: 'urgent' | 'high' | 'medium' | 'low'
  title: string
  summary: string
  detail?: string
  waitingFor: string | null
  riskLevel?: string
  recommendedActionId?: string
  actions: InterventionAction[]
  policy: InterventionPolicy
  createdAt: number
  updatedAt: number
  expiresAt: number | null
  dedupeKey: string
  actionLog: SettlementRecord[]
  lastDecision: Decision | null
  lastDecisionAt: number | null
  resolutionNote: string | null
}

export const TERMINAL_STATUSES: readonly ItemStatus[] = ['dismissed', 'expired', 'failed']

export const DECISION_STATUS: Record<Decision, ItemStatus> = {
  approved: 'approved',
  continued: 'continued',
  held: 'held',
  dismissed: 'dismissed',
  retried: 'pending',
  opened: 'presented',
  selected: 'presented',
}

export const KIND_DECISION: Record<ActionKind, Decision> = {
  approve: 'approved',
  continue: 'continued',
  hold: 'held',
  dismiss: 'dismissed',
  retry: 'retried',
  open_details: 'opened',
  choose_option: 'selected',
}

export const PRIORITY_RANK: Record<string, number> = { urgent: 0, high: 1, medium: 2, low: 3 }

export const SOURCE_ITEM_TTL_MS = 1_200_000

export function defaultExecution(): ActionExecution {
  return { state: 'idle', attempts: 0, holdReason: null, error: null, result: null }
}
