// The latest filtered monitor update of this page, restored from its snapshot at creation.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { emptyHealth, normalizeMonitorHealth, type PageHealth } from '@/model/health'
import { movementOf, parseProvider, records, restoreFocus, type Movement, type PageFocus, type PageProvider, type PageUpdate, type Risk } from '@/model/update'
import { chooseFocus, chooseNextAction, isLive, mergeRiskItems } from '@/model/attention'
import { asRecord, finiteNumber, isRecord } from '@/util/values'
import { createSnapshotSlot, SNAPSHOT_KEYS, SNAPSHOT_MAX_AGE } from '@/storage/snapshot'

export type { PageFocus, Risk }

export interface MonitorState {
  providers: PageProvider[]
  score: number
  movement: Movement
  activeProviderCount: number
  lastUpdate: number
  workflowState: string
  workflowMessage: string
  developerSummary: string
  reminderNeeded: boolean
  focusTask: PageFocus | null
  nextAction: string
  riskItems: Risk[]
  workflowConfidence: number
  monitorHealth: PageHealth
}


export function initialMonitorState(): MonitorState {
  return {
    providers: [],
    score: 0,
    movement: 'idle',
    activeProviderCount: 0,
    lastUpdate: 0,
    workflowState: 'idle',
    workflowMessage: '',
    developerSummary: '',
    reminderNeeded: false,
    focusTask: null,
    nextAction: '',
    riskItems: [],
    workflowConfidence: 0,
    monitorHealth: emptyHealth(),
  }
}

/**
 * What of a restored state the monitor would still report now: a provider's task and activity only within the live
 * windows of its last activity, the workflow, focus and movement only within those of the saved update.
 */
function heldToLiveWindows(state: MonitorState, now: number): MonitorState {
  const saved = state.lastUpdate || null
  const providers = state.providers.map((p) => {
    const seen = finiteNumber(p.lastActiveTs) ?? saved
    const status = p.taskStatus ?? (p.activity === 'inactive' ? 'idle' : 'running')
    return isLive(status, seen, now) ? p : { ...p, activity: 'inactive' as const, taskStatus: p.taskStatus == null ? null : ('idle' as const) }
  })
  const waiting = state.workflowState === 'waiting_input' || state.focusTask?.status === 'waiting'
  if (isLive(waiting ? 'waiting' : 'running', saved, now)) return { ...state, providers }
  const base = initialMonitorState()
  return {
    ...state,
    providers,
    score: base.score,
    movement: base.movement,
    activeProviderCount: 0,
    workflowState: base.workflowState,
    workflowMessage: '',
    developerSummary: '',
    reminderNeeded: false,
    focusTask: null,
    nextAction: '',
  }
}

/** A snapshot is restored field by field; a field of the wrong type starts from its initial value. */
export function restoreMonitorPayload(payload: unknown, now: number = Date.now()): MonitorState {
  const p = asRecord(payload)
  const base = initialMonitorState()
  const num = (value: unknown, fallback: number) => finiteNumber(value) ?? fallback
  const str = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback)
  const restored: MonitorState = {
    providers: records(p.providers).map(parseProvider),
    score: num(p.score, base.score),
    movement: movementOf(p.movement),
    activeProviderCount: num(p.activeProviderCount, 0),
    lastUpdate: num(p.lastUpdate, 0),
    workflowState: str(p.workflowState, base.workflowState),
    workflowMessage: str(p.workflowMessage, ''),
    developerSummary: str(p.developerSummary, ''),
    reminderNeeded: p.reminderNeeded === true,
    focusTask: restoreFocus(p.focusTask),
    nextAction: str(p.nextAction, ''),
    riskItems: mergeRiskItems([], records(p.riskItems)),
    workflowConfidence: num(p.workflowConfidence, 0),
    monitorHealth: isRecord(p.monitorHealth) ? normalizeMonitorHealth(p.monitorHealth) : emptyHealth(),
  }
  return heldToLiveWindows(restored, now)
}

export const useMonitorStore = defineStore('monitor', () => {
  const slot = createSnapshotSlot<MonitorState, MonitorState>({
    key: SNAPSHOT_KEYS.monitor,
    version: 1,
    maxAgeMs: SNAPSHOT_MAX_AGE.monitor,
    // Every round brings a new time: it is written with the next change, or with the periodic rewrite.
    volatile: ['lastUpdate'],
    serialize: (value) => value,
    deserialize: (payload) => restoreMonitorPayload(payload),
  })
  const start = slot.load() ?? initialMonitorState()

  const providers = shallowRef<PageProvider[]>(start.providers)
  const score = ref(start.score)
  const movement = ref<Movement>(start.movement)
  const activeProviderCount = ref(start.activeProviderCount)
  const lastUpdate = ref(start.lastUpdate)
  const workflowState = ref(start.workflowState)
  const workflowMessage = ref(start.workflowMessage)
  const developerSummary = ref(start.developerSummary)
  const reminderNeeded = ref(start.reminderNeeded)
  const focusTask = shallowRef<PageFocus | null>(start.focusTask)
  const nextAction = ref(start.nextAction)
  const riskItems = shallowRef<Risk[]>(start.riskItems)
  const workflowConfidence = ref(start.workflowConfidence)
  const monitorHealth = shallowRef<PageHealth>(start.monitorHealth)

  const activeProviders = computed(() => providers.value.filter((p) => p.activity !== 'inactive'))
  const topRisks = computed(() => riskItems.value.slice(0, 3))
  const isDegraded = computed(() => monitorHealth.value.level !== 'ok')

  const state = (): MonitorState => ({
    providers: providers.value,
    score: score.value,
    movement: movement.value,
    activeProviderCount: activeProviderCount.value,
    lastUpdate: lastUpdate.value,
    workflowState: workflowState.value,
    workflowMessage: workflowMessage.value,
    developerSummary: developerSummary.value,
    reminderNeeded: reminderNeeded.value,
    focusTask: focusTask.value,
    nextAction: nextAction.value,
    riskItems: riskItems.value,
    workflowConfidence: workflowConfidence.value,
    monitorHealth: monitorHealth.value,
  })

  /** Takes an update as the intake read it, privacy filter applied. */
  function updateFromEvent(u: PageUpdate): void {
    providers.value = u.providers
    score.value = u.score
    movement.value = u.movement
    activeProviderCount.value = u.activeProviderCount
    lastUpdate.value = u.timestamp
    workflowState.value = u.workflowState
    workflowMessage.value = u.workflowMessage
    developerSummary.value = u.developerSummary
    reminderNeeded.value = u.reminderNeeded
    const focus = chooseFocus(u)
    focusTask.value = focus
    nextAction.value = chooseNextAction(u.nextAction, focus)
    riskItems.value = mergeRiskItems(u.activeTasks, u.riskItems)
    workflowConfidence.value = u.workflowConfidence
    monitorHealth.value = u.monitorHealth
    slot.save(state())
  }

  return {
    providers: computed<readonly PageProvider[]>(() => providers.value),
    score: computed(() => score.value),
    movement: computed(() => movement.value),
    activeProviderCount: computed(() => activeProviderCount.value),
    lastUpdate: computed(() => lastUpdate.value),
    workflowState: computed(() => workflowState.value),
    workflowMessage: computed(() => workflowMessage.value),
    developerSummary: computed(() => developerSummary.value),
    reminderNeeded: computed(() => reminderNeeded.value),
    focusTask: computed(() => focusTask.value),
    nextAction: computed(() => nextAction.value),
    riskItems: computed<readonly Risk[]>(() => riskItems.value),
    workflowConfidence: computed(() => workflowConfidence.value),
    monitorHealth: computed(() => monitorHealth.value),
    activeProviders,
    topRisks,
    isDegraded,
    updateFromEvent,
  }
})
