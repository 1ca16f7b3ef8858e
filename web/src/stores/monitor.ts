// The latest filtered monitor update of this page, restored from its snapshot at creation.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { emptyHealth, normalizeMonitorHealth, type PageHealth } from '@/model/health'
import { movementOf, records, restoreFocus, type Movement, type PageFocus, type PageProvider, type PageUpdate, type Risk } from '@/model/update'
import { isOverdue, isStale } from '@/tasks/rank'
import { asRecord, asText, finiteNumber, firstText, isRecord, type Rec } from '@/util/values'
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

function focusFromTask(task: Rec): PageFocus {
  const source = isRecord(task.source) ? task.source : null
  return {
    title: asText(task.name),
    detail: firstText(task.description, task.interventionReason, task.monitorMessage) ?? asText(task.status),
    source: source ? asText(source.type) : asText(task.tool),
    status: asText(task.status),
    taskId: typeof task.taskId === 'string' ? task.taskId : null,
    waitingFor: typeof task.waitingFor === 'string' ? task.waitingFor : null,
    recommendedAction: typeof task.recommendedAction === 'string' ? task.recommendedAction : null,
    suggestedActions: Array.isArray(task.suggestedActions) ? (task.suggestedActions as string[]) : [],
  }
}

/** The update's own focus when it names a task; otherwise the busiest unfinished task, else the update's focus. */
export function chooseFocus(update: Pick<PageUpdate, 'focusTask' | 'activeTasks'>): PageFocus | null {
  const own = update.focusTask
  if (own?.taskId) return own
  const open = update.activeTasks.filter((t) => t.status !== 'completed' && t.status !== 'idle')
  const score = (t: Rec) => finiteNumber(t.arbitrationScore) ?? 0
  const best = open.map((t, i) => ({ t, i })).sort((a, b) => score(b.t) - score(a.t) || a.i - b.i)[0]
  return best ? focusFromTask(best.t) : own
}

function taskRisk(task: Rec): Risk | null {
  const overdue = isOverdue(task)
  const stale = isStale(task)
  if (!overdue && !stale && task.riskLevel !== 'high') return null
  const name = asText(task.name)
  const source = isRecord(task.source) ? task.source : null
  return {
    level: overdue ? 'high' : (firstText(task.riskLevel) ?? 'medium'),
    title: overdue ? `${name} overdue` : stale ? `${name} stale` : `${name} at risk`,
    detail:
      firstText(task.interventionReason, task.monitorMessage, task.description) ??
      (overdue ? 'deadline exceeded' : stale ? 'no meaningful progress recently' : 'high-risk task'),
    source: firstText(source?.type, task.sourceType) ?? asText(task.tool),
  }
}

/** The update's risks, then the tasks' own; a risk whose level, title and source were seen already is dropped. */
export function mergeRiskItems(tasks: unknown, risks: unknown): Risk[] {
  const all = [
    ...records(risks).map((r) => ({ ...r, level: asText(r.level), title: asText(r.title), detail: asText(r.detail), source: asText(r.source) })),
    ...records(tasks)
      .map(taskRisk)
      .filter((r): r is Risk => r !== null),
  ]
  const seen = new Set<string>()
  return all.filter((risk) => {
    const key = `${risk.level}:${risk.title.trim().toLowerCase()}:${risk.source.trim().toLowerCase()}`
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}

/** The update's own next step, else the chosen focus's, else nothing. */
export function chooseNextAction(nextAction: string | null, focus: PageFocus | null): string {
  return firstText(nextAction, focus?.recommendedAction, focus?.suggestedActions[0]) ?? ''
}

/** A snapshot is restored field by field; a field of the wrong type starts from its initial value. */
export function restoreMonitorPayload(payload: unknown): MonitorState {
  const p = asRecord(payload)
  const base = initialMonitorState()
  const num = (value: unknown, fallback: number) => finiteNumber(value) ?? fallback
  const str = (value: unknown, fallback: string) => (typeof value === 'string' ? value : fallback)
  return {
    providers: records(p.providers) as PageProvider[],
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
    riskItems: mergeRiskItems([], p.riskItems),
    workflowConfidence: num(p.workflowConfidence, 0),
    monitorHealth: isRecord(p.monitorHealth) ? normalizeMonitorHealth(p.monitorHealth) : emptyHealth(),
  }
}

export const useMonitorStore = defineStore('monitor', () => {
  const slot = createSnapshotSlot<MonitorState, MonitorState>({
    key: SNAPSHOT_KEYS.monitor,
    version: 1,
    maxAgeMs: SNAPSHOT_MAX_AGE.monitor,
    // Every round brings a new time: it is written with the next change, or with the periodic rewrite.
    volatile: ['lastUpdate'],
    serialize: (value) => value,
    deserialize: restoreMonitorPayload,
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
