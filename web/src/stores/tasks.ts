// The ranked task list of this page, restored from its snapshot at creation.
import { defineStore } from 'pinia'
import { computed, readonly, ref, shallowRef } from 'vue'
import { normalizeTask, type PageTask } from '@/tasks/model'
import { hasBlockers, isLive, isOverdue, isStale, isWaiting } from '@/model/attention'
import { isTaskStatus } from '@/model/wire'
import { interventionOrder, sortTasks } from '@/tasks/rank'
import { finiteNumber, isRecord, type Rec } from '@/util/values'
import { createSnapshotSlot, SNAPSHOT_KEYS, SNAPSHOT_MAX_AGE } from '@/storage/snapshot'

interface TasksSnapshot {
  tasks: PageTask[]
  lastUpdate: number
}

const NULLABLE_TEXT = [
  'description',
  'modelName',
  'errorMessage',
  'interventionHint',
  'interventionReason',
  'monitorState',
  'monitorMessage',
  'riskSource',
] as const
const COUNTS = ['filesAffected', 'activeSessions'] as const
const RISK_LEVELS = ['high', 'medium', 'low']

/**
 * A stored task must at least name its tool, name and status; other wire fields fall back to their defaults. A state
 * older than the monitor's live windows comes back idle: the monitor would no longer report it either.
 */
export function restoreTask(raw: unknown, now: number, savedUpdate: number | null = null): PageTask | null {
  if (!isRecord(raw)) return null
  if (typeof raw.tool !== 'string' || typeof raw.name !== 'string' || typeof raw.status !== 'string') return null
  // A status the monitor does not write reads as idle, as its label already did.
  const status = isTaskStatus(raw.status) ? raw.status : 'idle'
  const task: Rec = { ...raw, status }
  const lastSeen = finiteNumber(raw.lastActiveAt) ?? savedUpdate
  if (!isLive(status, lastSeen, now)) {
    // What it waited on was asked too long ago to be open still.
    task.status = 'idle'
    for (const field of ['waitingFor', 'waitingOn', 'waiting']) delete task[field]
  }
  for (const field of NULLABLE_TEXT) if (typeof task[field] !== 'string') task[field] = null
  for (const field of COUNTS) if (finiteNumber(task[field]) === null) task[field] = 0
  if (finiteNumber(task.progress) === null) task.progress = null
  if (finiteNumber(task.monitorConfidence) === null) task.monitorConfidence = null
  if (!RISK_LEVELS.includes(task.riskLevel as string)) task.riskLevel = null
  if (typeof task.focusMatched !== 'boolean') task.focusMatched = false
  task.riskTitles = Array.isArray(task.riskTitles) ? task.riskTitles.filter((t) => typeof t === 'string') : []
  if (typeof task.recommendedAction !== 'string') delete task.recommendedAction
  if (typeof task.taskId !== 'string' || task.taskId === '') delete task.taskId
  try {
    return normalizeTask(task, now)
  } catch {
    return null
  }
}

export function restoreTasksPayload(payload: unknown, now: number = Date.now()): TasksSnapshot {
  const p = isRecord(payload) ? payload : {}
  const lastUpdate = finiteNumber(p.lastUpdate) ?? 0
  const tasks = Array.isArray(p.tasks)
    ? p.tasks.map((t) => restoreTask(t, now, lastUpdate || null)).filter((t): t is PageTask => t !== null)
    : []
  return { tasks, lastUpdate }
}

export const STATUS_COLORS: Record<string, string> = {
  thinking: '#6366f1',
  generating: '#8b5cf6',
  running: '#06b6d4',
  waiting: '#f59e0b',
  error: '#ef4444',
  completed: '#22c55e',
}

export const STATUS_LABELS: Record<string, string> = {
  thinking: '在琢磨',
  generating: '在输出',
  running: '在忙着跑',
  waiting: '等你点头',
  error: '卡住了',
  completed: '已收工',
}

export function getStatusColor(status: string): string {
  return STATUS_COLORS[status] ?? '#6b7280'
}

export function getStatusLabel(status: string): string {
  return STATUS_LABELS[status] ?? '空闲'
}

export const useTasksStore = defineStore('tasks', () => {
  const slot = createSnapshotSlot<TasksSnapshot, TasksSnapshot>({
    key: SNAPSHOT_KEYS.tasks,
    version: 1,
    maxAgeMs: SNAPSHOT_MAX_AGE.tasks,
    // Every round dates the list anew: it is written with the next change, or with the periodic rewrite.
    volatile: ['lastUpdate'],
    serialize: (value) => value,
    deserialize: (payload) => restoreTasksPayload(payload),
  })
  const restored = slot.load()

  const tasks = shallowRef<PageTask[]>(restored?.tasks ?? [])
  const lastUpdate = ref(restored?.lastUpdate ?? 0)

  const save = () => slot.save({ tasks: tasks.value, lastUpdate: lastUpdate.value })

  const sortedTasks = computed(() => sortTasks(tasks.value))
  const taskMap = computed(() => {
    const map = new Map<string, PageTask>()
    for (const task of tasks.value) {
      const key = (task.taskId as string | undefined) || (task.sourceKey as string | undefined) || String(task.name ?? '')
      map.set(key, task)
    }
    return map
  })
  const waitingTasks = computed(() => sortedTasks.value.filter(isWaiting))
  const blockedTasks = computed(() => sortedTasks.value.filter(hasBlockers))
  const staleTasks = computed(() => sortedTasks.value.filter(isStale))
  const overdueTasks = computed(() => sortedTasks.value.filter(isOverdue))
  const interventionCandidates = computed(() => interventionOrder(sortedTasks.value))
  const waitingCount = computed(() => waitingTasks.value.length)
  const errorCount = computed(() => tasks.value.filter((t) => t.status === 'error').length)
  const completedCount = computed(() => tasks.value.filter((t) => t.status === 'completed').length)
  const activeCount = computed(() => tasks.value.filter((t) => t.status !== 'idle' && t.status !== 'completed').length)

  function updateTasks(next: readonly PageTask[], timestamp: number): void {
    const now = Date.now()
    tasks.value = next.map((t) => normalizeTask(t, now))
    lastUpdate.value = timestamp
    save()
  }

  function applyActionWriteback(taskId: string, patch: Rec): boolean {
    if (!taskId) return false
    const index = tasks.value.findIndex((t) => t.taskId === taskId)
    if (index < 0) return false
    const old = tasks.value[index]
    const now = Date.now()
    const merged: PageTask = {
      ...old,
      ...patch,
      taskId,
      actionWriteback: patch.actionWriteback ?? old.actionWriteback ?? null,
    }
    const next = [...tasks.value]
    next[index] = normalizeTask(merged, now)
    tasks.value = next
    lastUpdate.value = Math.max(lastUpdate.value, now)
    save()
    return true
  }

  return {
    tasks: computed<readonly PageTask[]>(() => tasks.value),
    lastUpdate: readonly(lastUpdate),
    sortedTasks,
    taskMap,
    waitingTasks,
    blockedTasks,
    staleTasks,
    overdueTasks,
    interventionCandidates,
    waitingCount,
    errorCount,
    completedCount,
    activeCount,
    updateTasks,
    applyActionWriteback,
    getStatusColor,
    getStatusLabel,
  }
})
