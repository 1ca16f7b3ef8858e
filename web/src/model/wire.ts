// The monitor's update as the native side writes it: its closed sets as unions, its records as interfaces, and one
// table per record that the intake checks a received update against. Each table must name exactly the keys of its
// interface (the type check fails otherwise); the page tests hold the tables to the lines the engine really writes.
import { isRecord } from '@/util/values'

export const ACTIVITY_LEVELS = ['inactive', 'active_low', 'active_medium', 'active_high'] as const
export const TASK_STATUSES = ['idle', 'thinking', 'generating', 'running', 'waiting', 'error', 'completed'] as const
export const MOVEMENTS = ['sprint', 'run', 'walk', 'idle'] as const
export const WORKFLOW_STATES = ['idle', 'working', 'waiting_input', 'blocked', 'multi_tool', 'review'] as const
export const RISK_LEVELS = ['high', 'medium', 'low'] as const
export const SOURCE_STATES = ['active', 'idle', 'degraded', 'unavailable', 'skipped'] as const
export const HEALTH_LEVELS = ['ok', 'warn', 'error'] as const

export type ActivityLevel = (typeof ACTIVITY_LEVELS)[number]
export type TaskStatus = (typeof TASK_STATUSES)[number]
export type Movement = (typeof MOVEMENTS)[number]
export type WorkflowState = (typeof WORKFLOW_STATES)[number]
export type RiskLevel = (typeof RISK_LEVELS)[number]
export type SourceStateName = (typeof SOURCE_STATES)[number]
export type HealthLevelName = (typeof HEALTH_LEVELS)[number]

const member =
  <T extends string>(values: readonly T[]) =>
  (value: unknown): value is T =>
    typeof value === 'string' && (values as readonly string[]).includes(value)

export const isTaskStatus = member(TASK_STATUSES)
export const isActivityLevel = member(ACTIVITY_LEVELS)
export const isMovement = member(MOVEMENTS)

export interface ProbeActionHint {
  label: string
  kind?: string
}

/** One adapter's answer in a round; keys the writer leaves out are optional. */
export interface ProbeResult {
  providerId: string
  providerName: string
  activity: ActivityLevel
  lastActiveTs: number | null
  linesAdded: number | null
  filesChanged: number | null
  modelName: string | null
  taskStatus: TaskStatus | null
  taskDescription: string | null
  errorMessage: string | null
  activeSessionCount: number
  isFallback?: true
  taskId?: string
  taskTitle?: string
  taskKind?: string
  workflowId?: string
  workflowTitle?: string
  waitingOn?: string
  blocker?: string
  nextActionHint?: string
  actionHints?: ProbeActionHint[]
  /** The provider file's `meta.category` ("ai-agent", "vcs", "terminal", …): the class of the tool. */
  category?: string
}

/** One task shown to the user, built from a result that carries a task status. */
export interface TaskSummary {
  tool: string
  name: string
  status: TaskStatus
  description: string | null
  progress: number | null
  filesAffected: number
  activeSessions: number
  modelName: string | null
  errorMessage: string | null
  taskId?: string
  title?: string
  taskKind?: string
  workflowId?: string
  workflowTitle?: string
  waitingOn?: string
  blocker?: string
  nextActionHint?: string
  actionHints?: ProbeActionHint[]
}

export interface WorkflowRisk {
  level: RiskLevel
  title: string
  detail: string
  source: string
  taskId?: string
  workflowId?: string
  actionHint?: string
}

/** The focus as written: what the developer is on, and what holds it. */
export interface WorkflowFocus {
  title: string
  detail: string
  source: string
  status: string
  taskId?: string
  workflowId?: string
  waitingOn?: string
  blocker?: string
  nextActionHint?: string
}

export interface MonitorSourceHealth {
  sourceId: string
  sourceName: string
  state: SourceStateName
  expectedAdapters: number
  respondingAdapters: number
  message: string
}

export interface MonitorHealth {
  level: HealthLevelName
  message: string
  expectedSources: number
  loadedSources: number
  skippedSources: number
  respondingSources: number
  degradedSources: number
  unavailableSources: number
  expectedAdapters: number
  respondingAdapters: number
  successfulAdapters: number
  sourceStates: MonitorSourceHealth[]
}

/** The payload of `monitor-update`, one per round. */
export interface MonitorUpdate {
  providers: ProbeResult[]
  score: number
  movement: Movement
  activeProviderCount: number
  timestamp: number
  activeTasks: TaskSummary[]
  workflowState: WorkflowState
  workflowMessage: string
  developerSummary: string
  reminderNeeded: boolean
  focusTask: WorkflowFocus | null
  nextAction: string | null
  riskItems: WorkflowRisk[]
  workflowConfidence: number
  monitorHealth: MonitorHealth
}

// ---- the tables the intake checks against ------------------------------------------------------

type Field =
  | { kind: 'string' | 'number' | 'boolean'; nullable?: true; optional?: true }
  | { kind: 'one of'; values: readonly string[]; nullable?: true }
  | { kind: 'true'; optional: true }
  | { kind: 'record'; table: Table; nullable?: true }
  | { kind: 'list'; table: Table; optional?: true }
interface Table {
  name: string
  fields: Readonly<Record<string, Field>>
}
/** A table for record T names every key of T, and nothing else. */
type TableOf<T> = { name: string; fields: { readonly [K in keyof T]-?: Field } }

const text: Field = { kind: 'string' }
const textOrNull: Field = { kind: 'string', nullable: true }
const textLeftOut: Field = { kind: 'string', optional: true }
const count: Field = { kind: 'number' }
const countOrNull: Field = { kind: 'number', nullable: true }
const oneOf = (values: readonly string[], nullable?: true): Field => (nullable ? { kind: 'one of', values, nullable } : { kind: 'one of', values })

const HINT: TableOf<ProbeActionHint> = { name: 'ProbeActionHint', fields: { label: text, kind: textLeftOut } }

export const PROBE_RESULT: TableOf<ProbeResult> = {
  name: 'ProbeResult',
  fields: {
    providerId: text,
    providerName: text,
    activity: oneOf(ACTIVITY_LEVELS),
    lastActiveTs: countOrNull,
    linesAdded: countOrNull,
    filesChanged: countOrNull,
    modelName: textOrNull,
    taskStatus: oneOf(TASK_STATUSES, true),
    taskDescription: textOrNull,
    errorMessage: textOrNull,
    activeSessionCount: count,
    isFallback: { kind: 'true', optional: true },
    taskId: textLeftOut,
    taskTitle: textLeftOut,
    taskKind: textLeftOut,
    workflowId: textLeftOut,
    workflowTitle: textLeftOut,
    waitingOn: textLeftOut,
    blocker: textLeftOut,
    nextActionHint: textLeftOut,
    actionHints: { kind: 'list', table: HINT, optional: true },
    category: textLeftOut,
  },
}

export const TASK_SUMMARY: TableOf<TaskSummary> = {
  name: 'TaskSummary',
  fields: {
    tool: text,
    name: text,
    status: oneOf(TASK_STATUSES),
    description: textOrNull,
    progress: countOrNull,
    filesAffected: count,
    activeSessions: count,
    modelName: textOrNull,
    errorMessage: textOrNull,
    taskId: textLeftOut,
    title: textLeftOut,
    taskKind: textLeftOut,
    workflowId: textLeftOut,
    workflowTitle: textLeftOut,
    waitingOn: textLeftOut,
    blocker: textLeftOut,
    nextActionHint: textLeftOut,
    actionHints: { kind: 'list', table: HINT, optional: true },
  },
}

const RISK: TableOf<WorkflowRisk> = {
  name: 'WorkflowRisk',
  fields: { level: oneOf(RISK_LEVELS), title: text, detail: text, source: text, taskId: textLeftOut, workflowId: textLeftOut, actionHint: textLeftOut },
}

const FOCUS: TableOf<WorkflowFocus> = {
  name: 'WorkflowFocus',
  fields: {
    title: text,
    detail: text,
    source: text,
    status: text,
    taskId: textLeftOut,
    workflowId: textLeftOut,
    waitingOn: textLeftOut,
    blocker: textLeftOut,
    nextActionHint: textLeftOut,
  },
}

const SOURCE: TableOf<MonitorSourceHealth> = {
  name: 'MonitorSourceHealth',
  fields: { sourceId: text, sourceName: text, state: oneOf(SOURCE_STATES), expectedAdapters: count, respondingAdapters: count, message: text },
}

const HEALTH: TableOf<MonitorHealth> = {
  name: 'MonitorHealth',
  fields: {
    level: oneOf(HEALTH_LEVELS),
    message: text,
    expectedSources: count,
    loadedSources: count,
    skippedSources: count,
    respondingSources: count,
    degradedSources: count,
    unavailableSources: count,
    expectedAdapters: count,
    respondingAdapters: count,
    successfulAdapters: count,
    sourceStates: { kind: 'list', table: SOURCE },
  },
}

export const MONITOR_UPDATE: TableOf<MonitorUpdate> = {
  name: 'MonitorUpdate',
  fields: {
    providers: { kind: 'list', table: PROBE_RESULT },
    score: count,
    movement: oneOf(MOVEMENTS),
    activeProviderCount: count,
    timestamp: count,
    activeTasks: { kind: 'list', table: TASK_SUMMARY },
    workflowState: oneOf(WORKFLOW_STATES),
    workflowMessage: text,
    developerSummary: text,
    reminderNeeded: { kind: 'boolean' },
    focusTask: { kind: 'record', table: FOCUS, nullable: true },
    nextAction: textOrNull,
    riskItems: { kind: 'list', table: RISK },
    workflowConfidence: count,
    monitorHealth: { kind: 'record', table: HEALTH },
  },
}

function fieldProblem(value: unknown, field: Field, at: string, out: string[]): void {
  if (value === null) {
    if (!('nullable' in field && field.nullable)) out.push(`${at}: null where a value is always written`)
    return
  }
  switch (field.kind) {
    case 'string':
    case 'number':
    case 'boolean':
      if (typeof value !== field.kind || (field.kind === 'number' && !Number.isFinite(value))) out.push(`${at}: not a ${field.kind}`)
      return
    case 'one of':
      if (typeof value !== 'string' || !field.values.includes(value)) out.push(`${at}: ${JSON.stringify(value)} is none of ${field.values.join(', ')}`)
      return
    case 'true':
      if (value !== true) out.push(`${at}: written but not true`)
      return
    case 'record':
      recordProblems(value, field.table, at, out)
      return
    case 'list':
      if (!Array.isArray(value)) out.push(`${at}: not a list`)
      else value.forEach((entry, i) => recordProblems(entry, field.table, `${at}[${i}]`, out))
  }
}

function recordProblems(value: unknown, table: Table, at: string, out: string[]): void {
  if (!isRecord(value)) {
    out.push(`${at}: not a ${table.name}`)
    return
  }
  for (const key of Object.keys(value)) if (!(key in table.fields)) out.push(`${at}.${key}: a key ${table.name} does not declare`)
  for (const [key, field] of Object.entries(table.fields)) {
    if (!(key in value)) {
      if (!('optional' in field && field.optional)) out.push(`${at}.${key}: missing`)
      continue
    }
    fieldProblem(value[key], field, `${at}.${key}`, out)
  }
}

/** Every way a received update departs from the update as declared here; empty for one the monitor wrote. */
export function checkMonitorUpdate(raw: unknown): string[] {
  const out: string[] = []
  recordProblems(raw, MONITOR_UPDATE, 'update', out)
  return out
}
