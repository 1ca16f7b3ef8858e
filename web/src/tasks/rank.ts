// Rank tables, the arbitration score, buckets and the two orders of the task list.
import { hasBlockers, isInterventionWorthy, isOverdue, isWaiting } from '@/model/attention'
import type { PageTask } from '@/model/taskFields'
import type { TaskStatus } from '@/model/wire'
import { finiteNumber, isRecord } from '@/util/values'

export const STATUS_RANK: Record<TaskStatus, number> = {
  error: 0,
  waiting: 1,
  running: 2,
  thinking: 3,
  generating: 4,
  idle: 5,
  completed: 6,
}
export const PRIORITY_RANK: Record<string, number> = { urgent: 0, high: 1, medium: 2, low: 3 }
export const ATTENTION_RANK: Record<string, number> = { overdue: 0, due_soon: 1, stale: 2, normal: 3 }
export const TONE_RANK: Record<string, number> = { blocked: 0, retry: 1, warning: 2, review: 3, approval: 4, info: 5 }

export const statusRank = (status: TaskStatus | undefined): number => (status === undefined ? STATUS_RANK.idle : STATUS_RANK[status])
export const priorityRank = (priority: unknown): number => PRIORITY_RANK[String(priority)] ?? PRIORITY_RANK.medium
export const attentionRank = (state: unknown): number => ATTENTION_RANK[String(state)] ?? ATTENTION_RANK.normal
export const toneRank = (tone: unknown): number => TONE_RANK[String(tone)] ?? TONE_RANK.info

export function hierarchyRank(task: PageTask): number {
  const h = isRecord(task.hierarchy) ? task.hierarchy : null
  const depth = finiteNumber(h?.depth) ?? finiteNumber(task.depth) ?? 0
  if (depth > 0) return 0
  const children = Array.isArray(h?.childTaskIds) ? h.childTaskIds : Array.isArray(task.childTaskIds) ? task.childTaskIds : []
  return children.length > 0 ? 1 : 2
}

const count = (value: unknown): number => finiteNumber(value) ?? 0

export function arbitrationScore(task: PageTask): number {
  const status = task.status
  const attention = String(task.attentionState ?? 'normal')
  let score = 30 * (3 - priorityRank(task.priority))
  score += 8 * (6 - statusRank(status))
  score += 18 * (3 - attentionRank(attention))
  score += 6 * Math.min(count(task.activeSessions), 3) + Math.min(count(task.filesAffected), 10)
  if (task.focusMatched === true) score += 40
  if (status === 'running') score += 22
  if (status === 'thinking' || status === 'generating') score += 12
  if (status === 'error') score += 50
  if (hasBlockers(task)) score += 20
  if (isWaiting(task)) score += 14
  if (task.riskLevel === 'high') score += 24
  else if (task.riskLevel === 'medium') score += 10
  if (attention === 'due_soon') score += 15
  else if (attention === 'overdue') score += 35
  else if (attention === 'stale') score += 12
  score += 6 * (2 - hierarchyRank(task))
  return Math.round(score)
}

export function bucketOf(task: PageTask): number {
  if (task.status === 'error') return 0
  if (isOverdue(task)) return 1
  if (isInterventionWorthy(task)) return 2
  if (task.attentionState === 'due_soon') return 3
  if (task.status === 'running') return 4
  if (task.status === 'thinking' || task.status === 'generating') return 5
  if (task.attentionState === 'stale') return 6
  if (task.status === 'idle') return 7
  return 8
}

function lastEvent(task: PageTask): number {
  const timing = isRecord(task.timing) ? task.timing : null
  return finiteNumber(timing?.lastMeaningfulEventAt) ?? finiteNumber(task.lastMeaningfulEventAt) ?? 0
}

export function compareTasks(a: PageTask, b: PageTask): number {
  return (
    bucketOf(a) - bucketOf(b) ||
    count(b.arbitrationScore) - count(a.arbitrationScore) ||
    attentionRank(a.attentionState) - attentionRank(b.attentionState) ||
    hierarchyRank(a) - hierarchyRank(b) ||
    priorityRank(a.priority) - priorityRank(b.priority) ||
    statusRank(a.status) - statusRank(b.status) ||
    count(b.activeSessions) - count(a.activeSessions) ||
    lastEvent(b) - lastEvent(a) ||
    String(a.name ?? '').localeCompare(String(b.name ?? ''))
  )
}

export function sortTasks<T extends PageTask>(tasks: readonly T[]): T[] {
  return [...tasks].sort(compareTasks)
}

function interventionKey(task: PageTask): number {
  return (
    1000 * toneRank(task.interventionTone) +
    100 * attentionRank(task.attentionState) +
    10 * priorityRank(task.priority) +
    statusRank(task.status)
  )
}

/** From an already sorted list; ties keep that order (the sort is stable). */
export function interventionOrder<T extends PageTask>(sorted: readonly T[]): T[] {
  return sorted
    .filter(isInterventionWorthy)
    .sort((a, b) => interventionKey(a) - interventionKey(b) || lastEvent(b) - lastEvent(a))
}
