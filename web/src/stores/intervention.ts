// Intervention items of this page, their decisions and action log.
import { defineStore } from 'pinia'
import { computed, readonly, ref, shallowRef } from 'vue'
import { currentWindowLabel } from '@/platform'
import { createSnapshotSlot, SNAPSHOT_KEYS, SNAPSHOT_MAX_AGE } from '@/storage/snapshot'
import { normalizeItem } from '@/interventions/build'
import { restoreInterventionPayload } from '@/interventions/restore'
import {
  DECISION_STATUS,
  defaultExecution,
  PRIORITY_RANK,
  TERMINAL_STATUSES,
  type ActionExecution,
  type Decision,
  type ExecutionState,
  type InterventionAction,
  type InterventionItem,
  type ItemStatus,
  type SettlementRecord,
} from '@/interventions/types'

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

interface InterventionSnapshot {
  items: InterventionItem[]
  lastUpdatedAt: number
}

const rank = (priority: string) => PRIORITY_RANK[priority] ?? PRIORITY_RANK.medium

export function isTerminal(status: string): boolean {
  return (TERMINAL_STATUSES as readonly string[]).includes(status)
}

/** No decision taken yet: the item still waits for one. */
export const isUndecided = (item: InterventionItem): boolean => item.status === 'pending' || item.status === 'presented'

export function isActive(item: InterventionItem, now: number = Date.now()): boolean {
  if (isTerminal(item.status)) return false
  return !(typeof item.expiresAt === 'number' && item.expiresAt > 0 && item.expiresAt <= now)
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

export const useInterventionStore = defineStore('intervention', () => {
  const slot = createSnapshotSlot<InterventionSnapshot, InterventionSnapshot>({
    key: SNAPSHOT_KEYS.intervention,
    version: 1,
    maxAgeMs: SNAPSHOT_MAX_AGE.intervention,
    serialize: (value) => value,
    deserialize: restoreInterventionPayload,
  })
  const restored = slot.load()
  // Every page builds the same items from the same updates, but decisions are taken in the tasks bubble:
  // were the other pages to write too, their undecided copies would overwrite those decisions.
  // Decisions are written from whichever window takes them, and every window adopts them (syncFromStorage).
  const writesSnapshot = currentWindowLabel() === 'tasks'

  const items = shallowRef<InterventionItem[]>(restored?.items ?? [])
  const lastUpdatedAt = ref(restored?.lastUpdatedAt ?? 0)
  // Expiry depends on the clock; views re-read it whenever the list changes.
  const clock = ref(Date.now())

  // Ids of the items the latest update rebuilt from its tasks: only these can wait on the user.
  const currentTaskItemIds = shallowRef<ReadonlySet<string>>(new Set())
  // Source notes the user put away, by item and state, until the program starts again.
  const dismissedForSession = shallowRef<ReadonlySet<string>>(new Set())

  function commit(next: InterventionItem[], at: number, decided = false): void {
    items.value = next
    lastUpdatedAt.value = at
    clock.value = Date.now()
    if (writesSnapshot || decided) slot.save({ items: items.value, lastUpdatedAt: lastUpdatedAt.value })
  }

  const waitsOnUser = (i: InterventionItem) =>
    i.sourceType !== HEALTH_SOURCE_TYPE && currentTaskItemIds.value.has(i.id) && i.policy.requiresHumanConfirm && isUndecided(i)
  // A decision the user must take on a task in front of them comes first; notes about the monitor's own
  // sources, however urgent for the monitor, come after every task.
  const group = (i: InterventionItem) => (waitsOnUser(i) ? 0 : i.sourceType === HEALTH_SOURCE_TYPE ? 2 : 1)

  const activeInterventions = computed(() => {
    const now = clock.value
    const dismissed = dismissedForSession.value
    return items.value
      .filter((i) => isActive(i, now) && !dismissed.has(i.dedupeKey))
      .sort((a, b) => group(a) - group(b) || rank(a.priority) - rank(b.priority) || b.updatedAt - a.updatedAt)
  })
  const primaryIntervention = computed(() => activeInterventions.value[0] ?? null)
  const actionablePrimaryIntervention = computed(
    () => activeInterventions.value.find((i) => i.actions.length > 0) ?? primaryIntervention.value,
  )
  const primaryAction = computed<InterventionAction | null>(() => {
    const item = actionablePrimaryIntervention.value
    if (!item) return null
    return (
      item.actions.find((a) => a.id === item.recommendedActionId) ??
      item.actions.find((a) => a.style === 'primary') ??
      item.actions[0] ??
      null
    )
  })
  const urgentInterventions = computed(() =>
    activeInterventions.value.filter((i) => i.priority === 'urgent' || i.priority === 'high'),
  )
  // Every undecided item the bubble lists; `waitingDecisionCount` below keeps only those the user must settle.
  const pendingDecisionCount = computed(() => activeInterventions.value.filter(isUndecided).length)

  // What the pet reads: items of tasks in the latest update, not the monitor's health notes.
  const currentTaskInterventions = computed(() =>
    activeInterventions.value.filter((i) => i.sourceType !== HEALTH_SOURCE_TYPE && currentTaskItemIds.value.has(i.id)),
  )
  // Of those, the ones only the user can settle (a waiting or failed task); suggestions never wait on anyone.
  const waitingDecisions = computed(() => currentTaskInterventions.value.filter(waitsOnUser))
  const waitingDecisionCount = computed(() => waitingDecisions.value.length)

  function findItem(id: string): InterventionItem | null {
    return items.value.find((i) => i.id === id) ?? null
  }

  function getActionLabel(item: InterventionItem | null | undefined, actionId: string): string | null {
    if (!item || !actionId) return null
    return item.actions.find((a) => a.id === actionId)?.label ?? null
  }

  function replaceItem(index: number, item: InterventionItem, at: number): void {
    const next = [...items.value]
    next[index] = item
    commit(next, at, true)
  }

  const revivable = (o: InterventionItem) => o.status === 'expired' && o.resolutionNote === TASK_GONE_NOTE

  function upsertMany(incoming: readonly InterventionItem[]): void {
    const next = [...items.value]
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
      const moreUrgent = n.updatedAt === o.updatedAt && rank(n.priority) < rank(o.priority)
      const notFewer = n.updatedAt === o.updatedAt && rank(n.priority) === rank(o.priority) && n.actions.length >= o.actions.length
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
    commit(next, Date.now())
  }

  /**
   * One monitor update: stale items expire, items of tasks the update no longer holds are retired,
   * then the rebuilt items go in. `presentItemIds` are the item ids of every task in the update.
   */
  function takeUpdate(built: readonly InterventionItem[], presentItemIds: ReadonlySet<string>, timestamp: number): void {
    expireStale(timestamp)
    let gone = false
    const kept = items.value.map((item) => {
      if (item.sourceType === HEALTH_SOURCE_TYPE || isTerminal(item.status) || presentItemIds.has(item.id)) return item
      gone = true
      return { ...item, status: 'expired' as const, resolutionNote: TASK_GONE_NOTE, updatedAt: timestamp }
    })
    if (gone) commit(kept, timestamp)
    currentTaskItemIds.value = new Set(built.filter((i) => i.sourceType !== HEALTH_SOURCE_TYPE).map((i) => i.id))
    upsertMany(built)
  }

  /** Adopts the decisions another window saved: a later decision, or an end the local copy has not seen. */
  function syncFromStorage(text: string | null): void {
    if (text === null || text === '') return
    let stored: InterventionItem[]
    try {
      const record: unknown = JSON.parse(text)
      stored = restoreInterventionPayload((record as { payload?: unknown } | null)?.payload).items
    } catch {
      return
    }
    const next = [...items.value]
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
    if (changed) commit(next, Date.now())
  }

  /** Puts a source note away until the program starts again, or until its source changes state. */
  function dismissForSession(id: string): boolean {
    const item = findItem(id)
    if (!item || item.sourceType !== HEALTH_SOURCE_TYPE) return false
    dismissedForSession.value = new Set([...dismissedForSession.value, item.dedupeKey])
    return true
  }

  function expireStale(now: number = Date.now()): void {
    let changed = false
    const next = items.value.map((item) => {
      if (isTerminal(item.status) || !(typeof item.expiresAt === 'number' && item.expiresAt > 0 && item.expiresAt <= now))
        return item
      changed = true
      return { ...item, status: 'expired' as const, updatedAt: now }
    })
    if (changed) commit(next, now)
  }

  function markPresented(id: string): void {
    const index = items.value.findIndex((i) => i.id === id)
    if (index < 0) return
    const now = Date.now()
    replaceItem(index, { ...items.value[index], status: 'presented', updatedAt: now }, now)
  }

  function updateItem(id: string, patch: Partial<InterventionItem>): boolean {
    const index = items.value.findIndex((i) => i.id === id)
    if (index < 0) return false
    const old = normalizeItem(items.value[index])
    const updatedAt = typeof patch.updatedAt === 'number' ? patch.updatedAt : Date.now()
    const item: InterventionItem = {
      ...old,
      ...patch,
      updatedAt,
      actions: patch.actions ?? old.actions,
      actionLog: patch.actionLog ?? old.actionLog,
    }
    replaceItem(index, item, updatedAt)
    return true
  }

  function locateAction(itemId: string, actionId: string) {
    const index = items.value.findIndex((i) => i.id === itemId)
    if (index < 0) return null
    const item = items.value[index]
    const actionIndex = item.actions.findIndex((a) => a.id === actionId)
    return actionIndex < 0 ? null : { index, item, actionIndex }
  }

  function setActionState(itemId: string, actionId: string, state: ExecutionState | 'pending', patch: Partial<ActionExecution>): boolean {
    const found = locateAction(itemId, actionId)
    if (!found) return false
    const { index, item, actionIndex } = found
    const now = Date.now()
    const old = item.actions[actionIndex].execution
    const starting = state === 'pending' || state === 'running'
    const settling = state === 'succeeded' || state === 'failed' || state === 'held'
    const execution = { ...defaultExecution(), ...old, ...patch, state } as ActionExecution
    execution.attempts = starting ? (old?.attempts ?? 0) + 1 : (patch.attempts ?? old?.attempts ?? 0)
    if (starting) execution.lastRequestedAt = now
    if (settling) execution.lastSettledAt = now
    const actions = [...item.actions]
    actions[actionIndex] = { ...actions[actionIndex], execution }
    replaceItem(index, { ...item, actions, updatedAt: now }, now)
    return true
  }

  function beginAction(itemId: string, actionId: string): boolean {
    return setActionState(itemId, actionId, 'running', { error: null, holdReason: null })
  }

  function failAction(itemId: string, actionId: string, error: string): boolean {
    if (!setActionState(itemId, actionId, 'failed', { error })) return false
    const index = items.value.findIndex((i) => i.id === itemId)
    replaceItem(index, { ...items.value[index], status: 'failed' }, lastUpdatedAt.value)
    return true
  }

  function settleAction(itemId: string, actionId: string, decision: Decision, options: SettleOptions = {}): SettlementRecord | null {
    const found = locateAction(itemId, actionId)
    if (!found) return null
    const { index, item, actionIndex } = found
    const now = Date.now()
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
    replaceItem(index, next, now)
    return record
  }

  return {
    items: computed<readonly InterventionItem[]>(() => items.value),
    lastUpdatedAt: readonly(lastUpdatedAt),
    activeInterventions,
    primaryIntervention,
    actionablePrimaryIntervention,
    primaryAction,
    urgentInterventions,
    pendingDecisionCount,
    currentTaskInterventions,
    waitingDecisions,
    waitingDecisionCount,
    getActionLabel,
    findItem,
    upsertMany,
    takeUpdate,
    syncFromStorage,
    dismissForSession,
    expireStale,
    markPresented,
    updateItem,
    beginAction,
    failAction,
    settleAction,
  }
})
