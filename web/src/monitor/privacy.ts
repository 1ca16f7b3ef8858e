// The page-side cleaning of a monitor update and the filter for the signal classes the user turned off.
import { BRAND } from '@/brand'
import { pick } from '@/i18n'
import { enrichTask, type PageTask } from '@/tasks/model'
import { cleanList, finiteNumber, isRecord, trimText, type Rec } from '@/tasks/text'
import type { MonitorClass, MonitorPrivacy } from '@/stores/settings'
import { emptyHealth, normalizeMonitorHealth, type PageHealth } from './health'

export const MONITOR_CLASSES: readonly MonitorClass[] = ['ai', 'git', 'process']

const CLASS_LABELS: Record<MonitorClass, [string, string]> = {
  ai: ['AI 工具', 'AI tools'],
  git: ['Git 改动', 'Git changes'],
  process: ['终端 / 进程', 'Terminal / process'],
}

export function classLabel(kind: MonitorClass): string {
  return pick(...CLASS_LABELS[kind])
}

export interface FilteredUpdate extends Rec {
  providers: Rec[]
  score: number
  movement: unknown
  activeProviderCount: number
  timestamp: number
  activeTasks: PageTask[]
  workflowState: string
  workflowMessage: string
  developerSummary: string
  reminderNeeded: boolean
  focusTask: Rec | null
  nextAction: string | null
  riskItems: Rec[]
  workflowConfidence: number
  monitorHealth: PageHealth
}

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '')
const records = (value: unknown): Rec[] => (Array.isArray(value) ? value.filter(isRecord) : [])

/** A score the stores can trust: clamped to 0–100, 0 when it is not a number. */
export function safeScore(value: unknown): number {
  const n = finiteNumber(value)
  return n === null ? 0 : Math.min(100, Math.max(0, n))
}

/** A time the stores can trust: the one sent when it is a number, else now. */
export function safeTimestamp(value: unknown, now: number = Date.now()): number {
  return finiteNumber(value) ?? now
}

function normalizeProvider(raw: Rec): Rec {
  const id = text(raw.providerId)
  const name = text(raw.providerName)
  return {
    ...raw,
    providerId: id || name,
    providerName: name || id,
    taskDescription: trimText(raw.taskDescription),
    errorMessage: trimText(raw.errorMessage),
    activeSessionCount: finiteNumber(raw.activeSessionCount) ?? 0,
  }
}

function normalizeFocus(raw: unknown): Rec | null {
  if (!isRecord(raw)) return null
  return {
    ...raw,
    taskId: raw.taskId ?? null,
    waitingFor: trimText(raw.waitingFor),
    suggestedActions: cleanList(raw.suggestedActions),
  }
}

function normalizeRisk(raw: Rec): Rec {
  return { ...raw, level: text(raw.level) || 'low', title: text(raw.title), detail: text(raw.detail), source: text(raw.source) }
}

/** Every part of an update in the form the stores read; tasks are enriched against the cleaned update. */
export function normalizeUpdate(raw: unknown, now: number = Date.now()): FilteredUpdate {
  const u = isRecord(raw) ? raw : {}
  const copy: FilteredUpdate = {
    ...u,
    providers: records(u.providers).map(normalizeProvider),
    score: safeScore(u.score),
    movement: u.movement,
    activeProviderCount: finiteNumber(u.activeProviderCount) ?? 0,
    timestamp: safeTimestamp(u.timestamp, now),
    activeTasks: [],
    workflowState: text(u.workflowState) || 'idle',
    workflowMessage: text(u.workflowMessage),
    developerSummary: text(u.developerSummary),
    reminderNeeded: u.reminderNeeded === true,
    focusTask: normalizeFocus(u.focusTask),
    nextAction: trimText(u.nextAction),
    riskItems: records(u.riskItems).map(normalizeRisk),
    workflowConfidence: finiteNumber(u.workflowConfidence) ?? 0,
    monitorHealth: normalizeMonitorHealth(u.monitorHealth),
  }
  copy.activeTasks = records(u.activeTasks).map((task) => enrichTask(task, copy))
  return copy
}

export function providerClass(result: Rec): MonitorClass {
  const id = text(result.providerId).toLowerCase()
  const name = text(result.providerName).toLowerCase()
  if (id.includes('git') || name.includes('git')) return 'git'
  if (id.includes('process') || name.includes('process') || name.includes('terminal') || name.includes('cli')) return 'process'
  return 'ai'
}

export function taskClass(task: Rec): MonitorClass {
  const key = `${typeof task.tool === 'string' ? task.tool : ''} ${typeof task.name === 'string' ? task.name : ''}`.toLowerCase()
  if (key.includes('git')) return 'git'
  if (key.includes('process') || key.includes('terminal') || key.includes('cli')) return 'process'
  return 'ai'
}

const isOn = (privacy: Partial<MonitorPrivacy> | undefined, kind: MonitorClass) => privacy?.[kind] !== false

export function applyMonitorPrivacy(
  raw: unknown,
  settings: { monitorPrivacy?: Partial<MonitorPrivacy> },
  now: number = Date.now(),
): FilteredUpdate {
  const privacy = settings.monitorPrivacy
  const update = normalizeUpdate(raw, now)
  const providers = update.providers.filter((p) => isOn(privacy, providerClass(p)))
  const activeTasks = update.activeTasks.filter((t) => isOn(privacy, taskClass(t)))
  const off = MONITOR_CLASSES.filter((kind) => !isOn(privacy, kind))
  const health: PageHealth = { ...emptyHealth(), ...update.monitorHealth, disabledSources: off.map(classLabel) }

  if (off.length === MONITOR_CLASSES.length && providers.length === 0 && activeTasks.length === 0) {
    return {
      ...update,
      providers: [],
      activeTasks: [],
      activeProviderCount: 0,
      workflowState: 'idle',
      workflowMessage: pick(
        '你已关闭所有开发监控信号，桌宠现在不会根据工作流提醒你。',
        `All developer monitoring signals are turned off, so ${BRAND.en} will not nudge you from workflow signals.`,
      ),
      developerSummary: pick('开发监控已全部关闭', 'Developer monitoring is fully turned off'),
      reminderNeeded: false,
      focusTask: null,
      nextAction: null,
      riskItems: [],
      workflowConfidence: 0,
      monitorHealth: {
        ...health,
        level: 'muted',
        message: pick('你主动关闭了全部开发监控信号，当前不是监控失联。', 'All monitoring signals are intentionally muted, not missing.'),
      },
    }
  }

  const level = health.unavailableSources > 0 ? 'error' : health.degradedSources > 0 ? 'warn' : health.level
  const activeProviderCount = providers.filter((p) => p.activity !== 'inactive').length
  const filtered = { ...update, providers, activeTasks, activeProviderCount, monitorHealth: { ...health, level } }
  const focusOff = update.focusTask !== null && !isOn(privacy, taskClass(update.focusTask))
  const removed = providers.length < update.providers.length || activeTasks.length < update.activeTasks.length
  // The workflow the monitor read from signals now turned off must not show through: with nothing of the
  // classes still on at work, the page's workflow is idle.
  if (removed && activeProviderCount === 0 && activeTasks.length === 0) {
    return {
      ...filtered,
      workflowState: 'idle',
      workflowMessage: '',
      developerSummary: '',
      reminderNeeded: false,
      focusTask: null,
      nextAction: null,
      riskItems: [],
    }
  }
  return focusOff ? { ...filtered, focusTask: null } : filtered
}
