// A task record as the store keeps it: every input field carried over, the derived ones set, and its rank score.
import { isWaiting, waitingOnOf } from '@/model/attention'
import {
  DEFAULT_STALE_AFTER_MS,
  DUE_SOON_WINDOW_MS,
  normalizeBlockers,
  normalizePriority,
  normalizeWaiting,
  resolveSourceType,
  type Ownership,
  type PageTask,
} from '@/model/taskFields'
import { asRecord, cleanList, finiteNumber, firstText, isRecord, lower, timeValue, trimText, type Rec } from '@/util/values'
import { arbitrationScore } from './rank'
import { normalizeWriteback } from './writeback'

export { enrichTask, type EnrichContext } from '@/model/enrich'
export { resolveSourceType, type PageTask } from '@/model/taskFields'

/** Where the task sits among its parent and children; null for a task that stands alone. */
function normalizeHierarchy(T: PageTask): Rec | null {
  const h = asRecord(T.hierarchy)
  const hChildren = cleanList(h.childTaskIds)
  const children = hChildren.length > 0 ? hChildren : cleanList(T.childTaskIds)
  const parent = trimText(h.parentTaskId) ?? trimText(T.parentTaskId)
  const root = trimText(h.rootTaskId) ?? parent ?? trimText(T.taskId)
  const depth = Math.max(0, finiteNumber(h.depth) ?? finiteNumber(T.depth) ?? (parent ? 1 : 0))
  const path = cleanList(h.path)
  if (parent === null && children.length === 0 && depth <= 0 && path.length === 0) return null
  return {
    parentTaskId: parent,
    childTaskIds: children,
    depth,
    rootTaskId: root,
    path,
    isSubtask: parent !== null,
    hasChildren: children.length > 0,
  }
}

interface Timing {
  createdAt: number | null
  updatedAt: number | null
  startedAt: number | null
  completedAt: number | null
  deadlineAt: number | null
  waitingSince: number | null
  lastMeaningfulEventAt: number | null
  staleAfterMs: number
}

/** The owner's name, else the ownership's name or id; the ownership trimmed, or made of the owner alone. */
function ownershipOf(T: PageTask): { owner: string | null; ownership: Ownership | null } {
  const given = isRecord(T.ownership) ? T.ownership : null
  const owner = firstText(T.owner, given?.ownerName, given?.ownerId)
  if (given) {
    const ownership = {
      ownerId: trimText(given.ownerId),
      ownerName: trimText(given.ownerName),
      team: trimText(given.team),
      role: trimText(given.role),
    }
    return { owner, ownership }
  }
  return { owner, ownership: owner !== null ? { ownerId: null, ownerName: owner, team: null, role: null } : null }
}

/** When a task last did something worth noting, falling back on when it began waiting, was updated, started, was made. */
function timingOf(T: PageTask, waiting: Rec | null): Timing {
  const given = asRecord(T.timing)
  const createdAt = timeValue(given.createdAt)
  const updatedAt = timeValue(given.updatedAt)
  const startedAt = timeValue(given.startedAt)
  const completedAt = timeValue(given.completedAt)
  const deadlineAt = timeValue(given.deadlineAt) ?? timeValue(T.deadline)
  const waitingSince = timeValue(waiting?.since)
  const lastMeaningfulEventAt =
    timeValue(given.lastMeaningfulEventAt) ??
    (typeof T.lastMeaningfulEventAt === 'number' ? timeValue(T.lastMeaningfulEventAt) : null) ??
    waitingSince ??
    updatedAt ??
    startedAt ??
    createdAt
  const staleAfterMs = finiteNumber(given.staleAfterMs) ?? finiteNumber(T.staleAfterMs) ?? DEFAULT_STALE_AFTER_MS
  return { createdAt, updatedAt, startedAt, completedAt, deadlineAt, waitingSince, lastMeaningfulEventAt, staleAfterMs }
}

/** How urgently an unfinished task wants a look, by its deadline and then its silence; a time of 0 counts as unset. */
function attentionOf(status: unknown, timing: Timing, now: number): string {
  if (status === 'completed') return 'normal'
  const deadline = timing.deadlineAt || null
  const last = timing.lastMeaningfulEventAt || null
  if (deadline !== null && deadline <= now) return 'overdue'
  if (deadline !== null && deadline - now <= DUE_SOON_WINDOW_MS) return 'due_soon'
  if (last !== null && now - last >= timing.staleAfterMs) return 'stale'
  return 'normal'
}

/** Where a task comes from: a declared descriptor wins over the task's own source fields and its tool. */
function sourceOf(T: PageTask) {
  const descriptor = isRecord(T.source) ? T.source : null
  const sourceType = resolveSourceType(descriptor ? descriptor.type : T.sourceType, T.tool)
  const sourceRef = firstText(descriptor?.id, T.sourceRef, T.taskId)
  const source = {
    type: sourceType,
    id: sourceRef,
    label: firstText(descriptor?.label, T.name),
    url: trimText(descriptor?.url),
    provider: firstText(descriptor?.provider, T.tool),
  }
  return { sourceType, sourceRef, sourceKey: `${sourceType}:${sourceRef ?? lower(T.name)}`, source }
}

/** Why the task may need a hand: its own words first, then what blocks it, an overdue deadline, what it waits for. */
function interventionReasonOf(T: PageTask, overdue: boolean, waitingFor: string | null, waiting: Rec | null): string | null {
  return firstText(
    T.interventionReason,
    T.interventionHint,
    T.blocker,
    overdue ? 'deadline exceeded' : null,
    waitingFor,
    waiting?.reason,
  )
}

/** What to do about the task: its own advice, the monitor's hint, the last action taken, the first suggestion. */
function recommendedActionOf(T: PageTask, overdue: boolean, lastActionLabel: unknown, suggestedActions: string[]): string | null {
  return firstText(
    T.recommendedAction,
    T.nextActionHint,
    lastActionLabel,
    suggestedActions[0],
    overdue ? 're-prioritize and unblock immediately' : null,
  )
}

/** How an intervention on the task reads; a tone stored with the task is kept as it is. */
function interventionToneOf(record: PageTask, blocked: boolean, attentionState: string): string {
  const stored = trimText(record.interventionTone)
  if (stored !== null) return stored
  if (record.status === 'error') return 'retry'
  if (attentionState === 'overdue') return 'warning'
  if (blocked || isWaiting(record)) return 'blocked'
  if (record.riskLevel === 'high' || attentionState === 'stale') return 'warning'
  if (record.status === 'completed') return 'info'
  return 'approval'
}

/** The record the store keeps: every input field carried over, the derived ones set, and its rank score. */
export function normalizeTask(task: PageTask, now: number = Date.now()): PageTask {
  const T = task
  const blockedBy = cleanList(T.blockedBy)
  const blockers = normalizeBlockers(T.blockers, T.blocker)
  const blocked = blockedBy.length > 0 || blockers.length > 0
  // The status is the monitor's; blockers make a task blocked, not waiting.
  const status = T.status
  const waiting = normalizeWaiting(T.waiting)
  const waitingFor = waitingOnOf(T)
  const { owner, ownership } = ownershipOf(T)
  const hierarchy = normalizeHierarchy(T)
  const timing = timingOf(T, waiting)
  const attentionState = attentionOf(status, timing, now)
  const overdue = attentionState === 'overdue'
  const { sourceType, sourceRef, sourceKey, source } = sourceOf(T)
  const actionWriteback = normalizeWriteback(T.actionWriteback)
  const suggestedActions = cleanList(T.suggestedActions)

  const out: PageTask = {
    ...T,
    status,
    description: trimText(T.description),
    errorMessage: trimText(T.errorMessage),
    sourceType,
    sourceKey,
    source,
    blockedBy,
    blockers,
    waiting,
    waitingFor,
    hierarchy,
    parentTaskId: hierarchy ? hierarchy.parentTaskId : null,
    childTaskIds: hierarchy ? hierarchy.childTaskIds : [],
    depth: hierarchy ? hierarchy.depth : 0,
    rootTaskId: hierarchy ? hierarchy.rootTaskId : (trimText(T.taskId) ?? null),
    timing,
    lastMeaningfulEventAt: timing.lastMeaningfulEventAt,
    staleAfterMs: timing.staleAfterMs,
    attentionState,
    overdue,
    dueSoon: attentionState === 'due_soon',
    stale: attentionState === 'stale',
    deadline: trimText(T.deadline),
    priority: normalizePriority(T.priority),
    tags: cleanList(T.tags),
    suggestedActions,
    ownership,
    actionWriteback,
  }
  if (sourceRef !== null) out.sourceRef = sourceRef
  else delete out.sourceRef
  if (owner !== null) out.owner = owner
  else delete out.owner

  out.interventionReason = interventionReasonOf(T, overdue, waitingFor, waiting)
  const recommended = recommendedActionOf(T, overdue, actionWriteback?.lastActionLabel, suggestedActions)
  if (recommended !== null) out.recommendedAction = recommended
  else delete out.recommendedAction
  out.interventionTone = interventionToneOf(out, blocked, attentionState)
  out.arbitrationScore = arbitrationScore(out)
  return out
}
