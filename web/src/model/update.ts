// The monitor's update as the native side writes it, and the one place the pages read it into typed state.
import { enrichTask } from './enrich'
import type { PageTask } from './taskFields'
import { cleanList, finiteNumber, firstText, isRecord, trimmedText, trimText, type Rec } from '@/util/values'
import { normalizeMonitorHealth, type PageHealth, type SourceState } from './health'
import { isActivityLevel, isMovement, isTaskStatus, type ActivityLevel, type Movement, type TaskStatus } from './wire'

export type {
  ActivityLevel,
  HealthLevelName,
  MonitorHealth,
  MonitorSourceHealth,
  MonitorUpdate,
  Movement,
  ProbeActionHint,
  ProbeResult,
  RiskLevel,
  TaskStatus,
  TaskSummary,
  WorkflowFocus,
  WorkflowRisk,
  WorkflowState,
} from './wire'

/** The focus as the pages keep it: waiting reason and next step under one name each. */
export interface PageFocus extends Rec {
  title: string
  detail: string
  source: string
  status: string
  taskId: string | null
  waitingFor: string | null
  recommendedAction: string | null
  suggestedActions: string[]
}

export interface Risk extends Rec {
  level: string
  title: string
  detail: string
  source: string
}

/** A provider result as the pages keep it: id and name never empty while either was sent. */
export type PageProvider = Rec & {
  category?: string
  isFallback?: boolean
  providerId: string
  providerName: string
  /** Empty when the monitor sent no level this page knows. */
  activity: ActivityLevel | ''
  lastActiveTs?: number | null
  taskStatus?: TaskStatus | null
  taskDescription: string | null
  errorMessage: string | null
  activeSessionCount: number
}

/** An update read into the pages' typed state, privacy filter applied; every store reads this and nothing else. */
export interface PageUpdate {
  providers: PageProvider[]
  score: number
  movement: Movement
  activeProviderCount: number
  timestamp: number
  activeTasks: PageTask[]
  workflowState: string
  workflowMessage: string
  developerSummary: string
  reminderNeeded: boolean
  focusTask: PageFocus | null
  nextAction: string | null
  riskItems: Risk[]
  workflowConfidence: number
  monitorHealth: PageHealth
}

export type { PageHealth, SourceState }

/** A movement the pet knows; anything else stands still. */
export const movementOf = (value: unknown): Movement => (isMovement(value) ? value : 'idle')

export const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRecord) : [])

/** A score the stores can trust: clamped to 0–100, 0 when it is not a number. */
export function safeScore(value: unknown): number {
  const n = finiteNumber(value)
  return n === null ? 0 : Math.min(100, Math.max(0, n))
}

/** A time the stores can trust: the one sent when it is a number, else now. */
export function safeTimestamp(value: unknown, now: number = Date.now()): number {
  return finiteNumber(value) ?? now
}

// The untyped reads of the update end here: the functions below read what the event brought (or a snapshot holds)
// key by key into the typed records every other page reads, with a default wherever a value is off.

export function parseProvider(raw: Rec): PageProvider {
  const id = trimmedText(raw.providerId)
  const name = trimmedText(raw.providerName)
  const provider: PageProvider = {
    ...raw,
    providerId: id || name,
    providerName: name || id,
    activity: isActivityLevel(raw.activity) ? raw.activity : '',
    taskStatus: isTaskStatus(raw.taskStatus) ? raw.taskStatus : null,
    taskDescription: trimText(raw.taskDescription),
    errorMessage: trimText(raw.errorMessage),
    activeSessionCount: finiteNumber(raw.activeSessionCount) ?? 0,
  }
  if (typeof raw.category === 'string') provider.category = raw.category
  else delete provider.category
  if (raw.isFallback !== true) delete provider.isFallback
  return provider
}

/** What a focus reads the same way from the monitor and from the pages' own store. */
function focusCommon(raw: Rec) {
  return {
    ...raw,
    title: trimmedText(raw.title),
    detail: trimmedText(raw.detail),
    source: trimmedText(raw.source),
    status: trimmedText(raw.status),
    taskId: typeof raw.taskId === 'string' ? raw.taskId : null,
  }
}

/** The written focus in the pages' form; what it waits on and its next step come from the keys the monitor writes. */
export function parseFocus(raw: unknown): PageFocus | null {
  if (!isRecord(raw)) return null
  return {
    ...focusCommon(raw),
    waitingFor: firstText(raw.waitingOn, raw.blocker),
    recommendedAction: firstText(raw.nextActionHint),
    suggestedActions: [],
  }
}

/** A focus the pages stored themselves, read back by its own keys. */
export function restoreFocus(raw: unknown): PageFocus | null {
  if (!isRecord(raw)) return null
  return {
    ...focusCommon(raw),
    waitingFor: trimText(raw.waitingFor),
    recommendedAction: trimText(raw.recommendedAction),
    suggestedActions: cleanList(raw.suggestedActions),
  }
}

export function parseRisk(raw: Rec): Risk {
  return { ...raw, level: trimmedText(raw.level) || 'low', title: trimmedText(raw.title), detail: trimmedText(raw.detail), source: trimmedText(raw.source) }
}

/** Every part of an update in the form the stores read; tasks are enriched against the read update. */
export function parseMonitorUpdate(raw: unknown, now: number = Date.now()): PageUpdate {
  const u = isRecord(raw) ? raw : {}
  const update: PageUpdate = {
    providers: records(u.providers).map(parseProvider),
    score: safeScore(u.score),
    movement: movementOf(u.movement),
    activeProviderCount: finiteNumber(u.activeProviderCount) ?? 0,
    timestamp: safeTimestamp(u.timestamp, now),
    activeTasks: [],
    workflowState: trimmedText(u.workflowState) || 'idle',
    workflowMessage: trimmedText(u.workflowMessage),
    developerSummary: trimmedText(u.developerSummary),
    reminderNeeded: u.reminderNeeded === true,
    focusTask: parseFocus(u.focusTask),
    nextAction: trimText(u.nextAction),
    riskItems: records(u.riskItems).map(parseRisk),
    workflowConfidence: finiteNumber(u.workflowConfidence) ?? 0,
    monitorHealth: normalizeMonitorHealth(u.monitorHealth),
  }
  // A task is as fresh as its tool's last activity; a restored task is held to the live windows by this time.
  const lastActive = new Map(update.providers.map((p) => [p.providerId, finiteNumber(p.lastActiveTs)]))
  update.activeTasks = records(u.activeTasks).map((task) => ({
    ...enrichTask(task, update),
    lastActiveAt: lastActive.get(trimmedText(task.tool)) ?? update.timestamp,
  }))
  return update
}
