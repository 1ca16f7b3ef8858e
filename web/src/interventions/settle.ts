// What updates, runs and decisions do to intervention items: each step takes items and returns new ones.
import { normalizeItem } from './build'
import {
  DECISION_STATUS,
  defaultExecution,
  PRIORITY_RANK,
  TERMINAL_STATUSES,
  type ActionExecution,
  type Decision,
  type ExecutionState,
  type InterventionItem,
  type ItemStatus,
  type SettlementRecord,
} from './types'

export const ACTION_LOG_LIMIT = 12
/** Items about the monitor's own sources: shown in the bubble, never a decision the user is waited on for. */
export const HEALTH_SOURCE_TYPE = 'monitor-health'
/** The note on an item retired because its task left the monitor's updates; the task coming back revives it. */
export const TASK_GONE_NOTE = 'task-gone'

export interface SettleOptions {
  status?: ItemStatus
  note?: string | null
  taskPatch?: Record<string, unknown> | null
  metadata?: Record<string, unknown> | null
  adapterStatus?: string | null
  resultSummary?: string | null
  holdReason?: string | null
}

export const priorityRank = (priority: string) => PRIORITY_RANK[priority] ?? PRIORITY_RANK.medium

export function isTerminal(status: string): boolean {
  return (TERMINAL_STATUSES as readonly string[]).includes(status)
}

/** No decision taken yet: the item still waits for one. */
export const isUndecided = (item: InterventionItem): boolean => item.status === 'pending' || item.status === 'presented'

const hasLapsed = (item: InterventionItem, now: number) =>
  typeof item.expiresAt === 'number' && item.expiresAt > 0 && item.expiresAt <= now

export function isActive(item: InterventionItem, now: number = Date.now()): boolean {
  return !isTerminal(item.status) && !hasLapsed(item, now)
}

function defaultMessage(decision: Decision, label: string, title: string): string {
  switch (decision) {
    case 'approved':
      return `Approved ${label} for ${title}`
    case 'continued':
      return `Continuing ${title}`
    case 'held':
      return `Held ${title}`
    case 'dismissed':
      return `Dismissed ${title}`
    case 'retried':
      return `Retry requested for ${title}`
    case 'opened':
      return `Opened details for ${title}`
    case 'selected':
      return `Selected ${label} for ${title}`
  }
}

const revivable = (o: InterventionItem) => o.status === 'expired' && o.resolutionNote === TASK_GONE_NOTE

/** Folds rebuilt items into the list: a newer, more urgent or no poorer copy wins, a decided end stays. */
export function mergeIncoming(items: readonly InterventionItem[], incoming: readonly InterventionItem[]): InterventionItem[] {
  const next = [...items]
  for (const raw of incoming) {
    const n = normalizeItem(raw)
    let index = next.findIndex((o) => o.id !== n.id && o.dedupeKey === n.dedupeKey)
    const byDedupe = index >= 0
    if (!byDedupe) index = next.findIndex((o) => o.id === n.id)
    if (index < 0) {
      next.push(n)
      continue
    }
    const o = next[index]
    const newer = n.updatedAt !== o.updatedAt && n.updatedAt > o.updatedAt
    const moreUrgent = n.updatedAt === o.updatedAt && priorityRank(n.priority) < priorityRank(o.priority)
    const notFewer =
      n.updatedAt === o.updatedAt && priorityRank(n.priority) === priorityRank(o.priority) && n.actions.length >= o.actions.length
    if (!(newer || moreUrgent || notFewer)) continue
    next[index] = normalizeItem({
      ...o,
      ...n,
      id: byDedupe ? o.id : n.id,
      createdAt: o.createdAt,
      status: isTerminal(o.status) && !revivable(o) ? o.status : n.status,
      actionLog: n.actionLog.length > 0 ? n.actionLog : o.actionLog,
      lastDecision: raw.lastDecision ?? o.lastDecision,
      lastDecisionAt: raw.lastDecisionAt ?? o.lastDecisionAt,
    })
  }
  return next
}

/** Retires the task items whose task the update no longer holds; null when none went. */
export function retireGone(
  items: readonly InterventionItem[],
  presentItemIds: ReadonlySet<string>,
  timestamp: number,
): InterventionItem[] | null {
  let gone = false
  const kept = items.map((item) => {
    if (item.sourceType === HEALTH_SOURCE_TYPE || isTerminal(item.status) || presentItemIds.has(item.id)) return item
    gone = true
    return { ...item, status: 'expired' as const, resolutionNote: TASK_GONE_NOTE, updatedAt: timestamp }
  })
  return gone ? kept : null
}

/** Expires the items whose time ran out; null when none did. */
export function expireLapsed(items: readonly InterventionItem[], now: number): InterventionItem[] | null {
  let changed = false
  const next = items.map((item) => {
    if (isTerminal(item.status) || !hasLapsed(item, now)) return item
    changed = true
    return { ...item, status: 'expired' as const, updatedAt: now }
  })
  return changed ? next : null
}

/** Takes another window's decisions: a later decision, or an end the local copy has not seen; null when nothing changed. */
export function adoptDecisions(
  items: readonly InterventionItem[],
  stored: readonly InterventionItem[],
): InterventionItem[] | null {
  const next = [...items]
  let changed = false
  for (const theirs of stored) {
    const index = next.findIndex((i) => i.id === theirs.id)
    const ours = index >= 0 ? next[index] : null
    const later = (theirs.lastDecisionAt ?? 0) > (ours?.lastDecisionAt ?? 0)
    const ended = isTerminal(theirs.status) && ours !== null && !isTerminal(ours.status)
    if (ours === null) {
      next.push(theirs)
    } else if (later || ended) {
      next[index] = {
        ...ours,
        status: theirs.status,
        lastDecision: theirs.lastDecision,
        lastDecisionAt: theirs.lastDecisionAt,
        actionLog: theirs.actionLog,
        actions: theirs.actions,
        recommendedActionId: theirs.recommendedActionId,
        resolutionNote: theirs.resolutionNote,
        updatedAt: Math.max(ours.updatedAt, theirs.updatedAt),
      }
    } else continue
    changed = true
  }
  return changed ? next : null
}

/** The item with one action's run moved to `state`; starting a run counts an attempt. */
export function withActionState(
  item: InterventionItem,
  actionIndex: number,
  state: ExecutionState | 'pending',
  patch: Partial<ActionExecution>,
  now: number,
): InterventionItem {
  const old = item.actions[actionIndex].execution
  const starting = state === 'pending' || state === 'running'
  const settling = state === 'succeeded' || state === 'failed' || state === 'held'
  const execution = { ...defaultExecution(), ...old, ...patch, state } as ActionExecution
  execution.attempts = starting ? (old?.attempts ?? 0) + 1 : (patch.attempts ?? old?.attempts ?? 0)
  if (starting) execution.lastRequestedAt = now
  if (settling) execution.lastSettledAt = now
  const actions = [...item.actions]
  actions[actionIndex] = { ...actions[actionIndex], execution }
  return { ...item, actions, updatedAt: now }
}

/** A decision on one action: the settled item and the record its log and the task's write-back keep. */
export function settle(
  item: InterventionItem,
  actionIndex: number,
  decision: Decision,
  options: SettleOptions,
  now: number,
): { item: InterventionItem; record: SettlementRecord } {
  const action = item.actions[actionIndex]
  const status = options.status ?? DECISION_STATUS[decision]
  const note = typeof options.note === 'string' ? options.note.trim() : ''
  const record: SettlementRecord = {
    decision,
    status,
    message: note !== '' ? note : defaultMessage(decision, action.label, item.title),
    taskPatch: options.taskPatch ?? null,
    metadata: options.metadata ?? null,
    adapterStatus: options.adapterStatus ?? null,
    resultSummary: options.resultSummary ?? null,
    finishedAt: now,
  }
  const old = action.execution
  const execution: ActionExecution = {
    ...defaultExecution(),
    ...old,
    state: decision === 'held' ? 'held' : 'succeeded',
    attempts: old?.attempts ?? 1,
    holdReason: options.holdReason ?? null,
    error: null,
    result: record,
    lastSettledAt: now,
  }
  const actions = [...item.actions]
  actions[actionIndex] = { ...action, execution }
  const next: InterventionItem = {
    ...item,
    actions,
    status,
    lastDecision: decision,
    lastDecisionAt: now,
    updatedAt: now,
    actionLog: [...item.actionLog, record].slice(-ACTION_LOG_LIMIT),
  }
  if (decision === 'approved' || decision === 'continued' || decision === 'retried' || decision === 'selected') {
    next.recommendedActionId = action.id
  }
  return { item: next, record }
}
