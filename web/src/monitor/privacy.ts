// The filter for the signal classes the user turned off, applied to every update as it is read.
import { t, type DictKey } from '@/i18n'
import { trimmedText } from '@/util/values'
import type { MonitorClass, MonitorPrivacy } from '@/stores/settings'
import { emptyHealth, type PageHealth } from '@/model/health'
import { parseMonitorUpdate, type PageProvider, type PageUpdate } from '@/model/update'

export const MONITOR_CLASSES: readonly MonitorClass[] = ['ai', 'git', 'process']

const CLASS_LABELS: Record<MonitorClass, DictKey> = {
  ai: 'monitorClassAi',
  git: 'monitorClassGit',
  process: 'monitorClassProcess',
}

export function classLabel(kind: MonitorClass): string {
  return t(CLASS_LABELS[kind])
}


/**
 * The class of a tool by the category its provider file declares: version control is git, a terminal or shell is a
 * process, any other (AI agents, editors, extensions, a category of the user's own) is AI. A process fallback
 * watches processes, whatever tool it stands in for.
 */
export function classOfCategory(category: string | undefined, isFallback = false): MonitorClass {
  if (isFallback) return 'process'
  switch (trimmedText(category).toLowerCase()) {
    case 'vcs':
    case 'git':
      return 'git'
    case 'terminal':
    case 'shell':
    case 'process':
      return 'process'
    default:
      return 'ai'
  }
}

export const providerClass = (result: PageProvider): MonitorClass => classOfCategory(result.category, result.isFallback === true)

/** A task is of the class of the result it was built from (its `tool` is that result's id); AI when none is sent. */
export function taskClass(tool: string | undefined, providers: readonly PageProvider[]): MonitorClass {
  const own = providers.find((p) => p.providerId === tool)
  return own ? providerClass(own) : 'ai'
}

const isOn = (privacy: Partial<MonitorPrivacy> | undefined, kind: MonitorClass) => privacy?.[kind] !== false

export function applyMonitorPrivacy(
  raw: unknown,
  settings: { monitorPrivacy?: Partial<MonitorPrivacy> },
  now: number = Date.now(),
): PageUpdate {
  const privacy = settings.monitorPrivacy
  const update = parseMonitorUpdate(raw, now)
  const providers = update.providers.filter((p) => isOn(privacy, providerClass(p)))
  const activeTasks = update.activeTasks.filter((t) => isOn(privacy, taskClass(t.tool, update.providers)))
  const off = MONITOR_CLASSES.filter((kind) => !isOn(privacy, kind))
  const health: PageHealth = { ...emptyHealth(), ...update.monitorHealth, disabledSources: off.map(classLabel) }

  if (off.length === MONITOR_CLASSES.length && providers.length === 0 && activeTasks.length === 0) {
    return {
      ...update,
      providers: [],
      activeTasks: [],
      activeProviderCount: 0,
      workflowState: 'idle',
      workflowMessage: t('monitorOffWorkflow'),
      developerSummary: t('monitorOffSummary'),
      reminderNeeded: false,
      focusTask: null,
      nextAction: null,
      riskItems: [],
      workflowConfidence: 0,
      monitorHealth: {
        ...health,
        level: 'muted',
        message: t('monitorOffHealth'),
      },
    }
  }

  const level = health.unavailableSources > 0 ? 'error' : health.degradedSources > 0 ? 'warn' : health.level
  const activeProviderCount = providers.filter((p) => p.activity !== 'inactive').length
  const filtered = { ...update, providers, activeTasks, activeProviderCount, monitorHealth: { ...health, level } }
  // The focus names its task's tool as its source.
  const focusOff = update.focusTask !== null && !isOn(privacy, taskClass(update.focusTask.source, update.providers))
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
