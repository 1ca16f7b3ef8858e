// Intervention items of this page, their decisions and action log.
import { defineStore } from 'pinia'
import { computed, readonly, ref, shallowRef } from 'vue'
import { currentWindowLabel } from '@/platform'
import { createSnapshotSlot, SNAPSHOT_KEYS, SNAPSHOT_MAX_AGE } from '@/storage/snapshot'
import { restoreInterventionPayload } from '@/interventions/restore'
import {
  adoptDecisions,
  expireLapsed,
  HEALTH_SOURCE_TYPE,
  isActive,
  isUndecided,
  mergeIncoming,
  priorityRank as rank,
  retireGone,
  settle,
  withActionState,
  type SettleOptions,
} from '@/interventions/settle'
import type { ActionExecution, Decision, ExecutionState, InterventionAction, InterventionItem, SettlementRecord } from '@/interventions/types'
import { normalizeItem } from '@/interventions/build'

interface InterventionSnapshot {
  items: InterventionItem[]
  lastUpdatedAt: number
}

export const useInterventionStore = defineStore('intervention', () => {
  const slot = createSnapshotSlot<InterventionSnapshot, InterventionSnapshot>({
    key: SNAPSHOT_KEYS.intervention,
    version: 1,
    maxAgeMs: SNAPSHOT_MAX_AGE.intervention,
    // Every round renews the items it rebuilds and so their expiry: alone that is written only with the
    // periodic rewrite, minutes before any item could expire.
    volatile: ['lastUpdatedAt', 'items[].updatedAt', 'items[].expiresAt'],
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

  function upsertMany(incoming: readonly InterventionItem[]): void {
    commit(mergeIncoming(items.value, incoming), Date.now())
  }

  /**
   * One monitor update: stale items expire, items of tasks the update no longer holds are retired,
   * then the rebuilt items go in. `presentItemIds` are the item ids of every task in the update.
   */
  function takeUpdate(built: readonly InterventionItem[], presentItemIds: ReadonlySet<string>, timestamp: number): void {
    expireStale(timestamp)
    const kept = retireGone(items.value, presentItemIds, timestamp)
    if (kept) commit(kept, timestamp)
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
    const next = adoptDecisions(items.value, stored)
    if (next) commit(next, Date.now())
  }

  /** Puts a source note away until the program starts again, or until its source changes state. */
  function dismissForSession(id: string): boolean {
    const item = findItem(id)
    if (!item || item.sourceType !== HEALTH_SOURCE_TYPE) return false
    dismissedForSession.value = new Set([...dismissedForSession.value, item.dedupeKey])
    return true
  }

  function expireStale(now: number = Date.now()): void {
    const next = expireLapsed(items.value, now)
    if (next) commit(next, now)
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
    const now = Date.now()
    replaceItem(found.index, withActionState(found.item, found.actionIndex, state, patch, now), now)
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
    const now = Date.now()
    const { item, record } = settle(found.item, found.actionIndex, decision, options, now)
    replaceItem(found.index, item, now)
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
