// What a task asks of the user, which task is the focus, what the risks are, and how long a state stays
// live: decided here once for every page, or taken from the monitor where it decided already.
import { asText, firstText, isRecord, type Rec } from '@/util/values'
import type { PageTask } from './taskFields'
import type { PageFocus, Risk } from './update'
import type { TaskStatus } from './wire'

/** A session silent this long is no longer live; the monitor holds its sessions to the same window. */
export const LIVE_WINDOW_MS = 600_000
/** A session waiting on the user stays live longer: the question is still open. */
export const WAITING_LIVE_WINDOW_MS = 3_600_000

/** What the task waits on the user for: the pages' own field, the monitor's `waitingOn`, then a stored waiting record. */
export function waitingOnOf(task: PageTask): string | null {
  const waiting = isRecord(task.waiting) ? task.waiting : null
  return firstText(task.waitingFor, task.waitingOn, waiting?.on, waiting?.reason)
}

/** A task waits on the user when the monitor says so or when it names what it waits for. */
export function isWaiting(task: PageTask): boolean {
  return task.status === 'waiting' || waitingOnOf(task) !== null
}

export function hasBlockers(task: PageTask): boolean {
  return (Array.isArray(task.blockedBy) && task.blockedBy.length > 0) || (Array.isArray(task.blockers) && task.blockers.length > 0)
}

export const isOverdue = (task: PageTask): boolean => task.attentionState === 'overdue' || task.overdue === true
export const isStale = (task: PageTask): boolean => task.attentionState === 'stale' || task.stale === true

export function isInterventionWorthy(task: PageTask): boolean {
  return task.status === 'error' || isWaiting(task) || !!task.interventionHint || isOverdue(task) || isStale(task) || task.riskLevel === 'high'
}

/**
 * Whether a state last seen at `lastSeen` still holds at `now`: idle always does; waiting for an hour; any other
 * for ten minutes. A state without a time is not live.
 */
export function isLive(status: TaskStatus | null | undefined, lastSeen: number | null, now: number): boolean {
  if (status === 'idle') return true
  if (lastSeen === null) return false
  return now - lastSeen <= (status === 'waiting' ? WAITING_LIVE_WINDOW_MS : LIVE_WINDOW_MS)
}

/**
 * The focus is the monitor's: it picks the failing task, else the waiting one, else the working one. The pages add
 * nothing to the choice; a focus the privacy filter removed leaves none.
 */
export function chooseFocus(update: { focusTask: PageFocus | null }): PageFocus | null {
  return update.focusTask
}

/** The next step: the monitor's own, else the focus's, else nothing. */
export function chooseNextAction(nextAction: string | null, focus: PageFocus | null): string {
  return firstText(nextAction, focus?.recommendedAction, focus?.suggestedActions[0]) ?? ''
}

/** The risk a task itself carries: overdue, gone stale, or judged high; null when none. */
export function taskRisk(task: PageTask): Risk | null {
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

const riskKey = (risk: Risk) => `${risk.level}:${risk.title.trim().toLowerCase()}:${risk.source.trim().toLowerCase()}`

/** The monitor's risks, then the tasks' own; a risk whose level, title and source were seen already is dropped. */
export function mergeRiskItems(tasks: readonly PageTask[], risks: readonly Rec[]): Risk[] {
  const all: Risk[] = [
    ...risks.map((r) => ({ ...r, level: asText(r.level), title: asText(r.title), detail: asText(r.detail), source: asText(r.source) })),
    ...tasks.map(taskRisk).filter((r): r is Risk => r !== null),
  ]
  const seen = new Set<string>()
  return all.filter((risk) => {
    const key = riskKey(risk)
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}
