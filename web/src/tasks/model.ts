// Page-side task records: enrichment against the whole update, then normalisation for the store.
import { t } from '@/i18n'
import { arbitrationScore, isWaiting } from './rank'
import { asRecord, cleanList, finiteNumber, firstText, isRecord, lower, timeValue, trimText, type Rec } from '@/util/values'
import { normalizeWriteback } from './writeback'

export const DEFAULT_STALE_AFTER_MS = 2_700_000
export const DUE_SOON_WINDOW_MS = 21_600_000
export const IDLE_SOURCE_WINDOW_MS = 720_000

export type PageTask = Rec & { tool?: string; name?: string; status?: string; taskId?: string }

const SOURCE_ALIASES: Record<string, string> = {
  openclaw: 'openclaw',
  open_claw: 'openclaw',
  autoclaw: 'autoclaw',
  auto_claw: 'autoclaw',
  github: 'github',
  gh: 'github',
  git: 'git',
  gitlab: 'git',
  local: 'local',
  workspace: 'local',
  manual: 'manual',
  user: 'manual',
  monitor: 'monitor',
  system: 'system',
  unknown: 'unknown',
}

export function resolveSourceType(declared: unknown, tool: unknown): string {
  const byDeclared = SOURCE_ALIASES[lower(declared)]
  if (byDeclared) return byDeclared
  const toolKey = lower(tool)
  const byTool = SOURCE_ALIASES[toolKey]
  if (byTool) return byTool
  if (toolKey.includes('github') || toolKey === 'gh') return 'github'
  if (toolKey.includes('git')) return 'git'
  if (toolKey.includes('openclaw')) return 'openclaw'
  if (toolKey.includes('autoclaw')) return 'autoclaw'
  if (toolKey.includes('monitor')) return 'monitor'
  return 'unknown'
}

export interface Blocker {
  id: string | null
  label: string
  type: string
  status: string
}

/** Entries with an empty label are dropped; the wire `blocker` joins once, however often a record is normalised. */
export function normalizeBlockers(list: unknown, wireBlocker: unknown): Blocker[] {
  const out: Blocker[] = []
  const add = (entry: Blocker) => {
    if (!out.some((b) => b.id === entry.id && b.label === entry.label)) out.push(entry)
  }
  if (Array.isArray(list)) {
    for (const raw of list) {
      const entry = asRecord(raw)
      const label = trimText(entry.label)
      if (label === null) continue
      add({ id: trimText(entry.id), label, type: trimText(entry.type) ?? 'dependency', status: trimText(entry.status) ?? 'open' })
    }
  }
  const wire = trimText(wireBlocker)
  if (wire !== null) add({ id: null, label: wire, type: 'dependency', status: 'open' })
  return out
}

function normalizePriority(value: unknown): string {
  return value === 'urgent' || value === 'high' || value === 'medium' || value === 'low' ? value : 'medium'
}

interface Ownership {
  ownerId: string | null
  ownerName: string | null
  team: string | null
  role: string | null
}

/** What the task waits for and since when; null when it says nothing of waiting. */
function normalizeWaiting(value: unknown): Rec | null {
  if (!isRecord(value)) return null
  return {
    reason: trimText(value.reason),
    on: trimText(value.on),
    until: trimText(value.until),
    since: finiteNumber(value.since),
  }
}

// ---------------------------------------------------------------------------------------------

interface Focus {
  taskId: string | null
  title: string
  detail: string
  source: string
  suggestedActions: string[]
}

function focusOf(update: Rec): Focus | null {
  const f = update.focusTask
  if (!isRecord(f)) return null
  return {
    taskId: trimText(f.taskId),
    title: typeof f.title === 'string' ? f.title : '',
    detail: typeof f.detail === 'string' ? f.detail : '',
    source: typeof f.source === 'string' ? f.source : '',
    suggestedActions: cleanList(f.suggestedActions),
  }
}

/** What enrichment reads of the update a task came with. */
export interface EnrichContext {
  timestamp?: unknown
  workflowConfidence?: unknown
  riskItems?: unknown
  focusTask?: unknown
  monitorHealth?: unknown
}

export function enrichTask(task: PageTask, context: EnrichContext): PageTask {
  const update = context as Rec
  const T = task
  const focus = focusOf(update)
  const name = lower(T.name)
  const tool = lower(T.tool)

  const health = asRecord(update.monitorHealth)
  const states = Array.isArray(health.sourceStates) ? health.sourceStates.filter(isRecord) : []
  const taskText = [T.tool, T.sourceType, T.sourceRef]
    .map((v) => (typeof v === 'string' ? v : ''))
    .join(' ')
    .trim()
    .toLowerCase()
  const source =
    states.find((s) => {
      const text = `${s.sourceId ?? ''} ${s.sourceName ?? ''}`.trim().toLowerCase()
      return text !== '' && (text.includes(taskText) || taskText.includes(text))
    }) ?? null

  const lastEvent = finiteNumber(T.lastMeaningfulEventAt)
  const timestamp = finiteNumber(update.timestamp) ?? 0
  const idle = lastEvent !== null && timestamp - lastEvent >= IDLE_SOURCE_WINDOW_MS

  const risks = (Array.isArray(update.riskItems) ? update.riskItems.filter(isRecord) : []).filter((r) => {
    const src = lower(r.source)
    return src.includes(name) || src.includes(tool) || lower(r.title).includes(name) || lower(r.detail).includes(name)
  })

  const status = T.status
  const ownLevel =
    status === 'error' || source?.state === 'unavailable'
      ? 'high'
      : source?.state === 'degraded' || idle
        ? 'medium'
        : null
  const riskLevel =
    risks.some((r) => r.level === 'high') || ownLevel === 'high'
      ? 'high'
      : risks.some((r) => r.level === 'medium') || ownLevel === 'medium'
        ? 'medium'
        : risks.some((r) => r.level === 'low')
          ? 'low'
          : null

  const taskId = trimText(T.taskId)
  const focusMatched =
    focus !== null &&
    ((taskId !== null && taskId === focus.taskId) ||
      focus.title.toLowerCase().includes(name) ||
      focus.source.toLowerCase().includes(tool))

  const waiting = asRecord(T.waiting)
  const waitingFor = trimText(T.waitingFor)
  const suggestedActions = cleanList([
    ...(Array.isArray(T.suggestedActions) ? T.suggestedActions : []),
    ...(focusMatched && focus ? focus.suggestedActions : []),
  ])
  const firstRisk = risks[0]
  const description = trimText(T.description)

  let interventionHint = trimText(T.interventionHint)
  if (interventionHint === null) {
    if (status === 'waiting')
      interventionHint =
        waitingFor ?? trimText(waiting.reason) ?? t('taskHintWaiting')
    else if (status === 'error')
      interventionHint = trimText(T.errorMessage) ?? t('taskHintError')
    else if (riskLevel === 'high')
      interventionHint = firstText(firstRisk?.detail, source?.message) ?? t('taskHintRisk')
    else if (focusMatched && focus) interventionHint = firstText(focus.detail, description)
    else interventionHint = description
  }

  let recommendedAction = trimText(T.recommendedAction)
  if (recommendedAction === null) recommendedAction = suggestedActions[0] ?? null
  if (recommendedAction === null) {
    if (status === 'waiting') recommendedAction = t('taskNextApprove')
    else if (status === 'error') recommendedAction = t('taskNextRetry')
    else if (riskLevel === 'high') recommendedAction = t('taskNextReview')
  }

  const interventionReason = firstText(
    T.interventionReason,
    waitingFor,
    waiting.reason,
    firstRisk?.title,
    source?.message,
    T.description,
  )

  const inOwnership = asRecord(T.ownership)
  const ownership: Ownership = {
    ownerId: trimText(inOwnership.ownerId),
    ownerName: firstText(inOwnership.ownerName, T.owner),
    team: trimText(inOwnership.team),
    role: trimText(inOwnership.role),
  }
  const hasOwnership = Object.values(ownership).some((v) => v !== null)
  const owner = firstText(T.owner, ownership.ownerName)

  const enriched: PageTask = {
    ...T,
    riskLevel,
    riskTitles: risks.map((r) => String(r.title ?? '')),
    riskSource: firstText(firstRisk?.source, source?.sourceName),
    focusMatched,
    blockers: normalizeBlockers(T.blockers, T.blocker),
    blockedBy: cleanList(T.blockedBy),
    waitingFor,
    suggestedActions,
    interventionHint,
    recommendedAction,
    interventionReason,
    ownership: hasOwnership ? ownership : null,
    priority: normalizePriority(T.priority),
    monitorState: firstText(T.monitorState, source?.state),
    monitorMessage: firstText(T.monitorMessage, source?.message),
    monitorConfidence: finiteNumber(T.monitorConfidence) ?? finiteNumber(update.workflowConfidence),
  }
  if (owner !== null) enriched.owner = owner
  else delete enriched.owner
  return enriched
}

// ---------------------------------------------------------------------------------------------

/** Where the task sits among its parent and children; null for a task that stands alone. */
function normalizeHierarchy(T: Rec): Rec | null {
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
function ownershipOf(T: Rec): { owner: string | null; ownership: Ownership | null } {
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
function timingOf(T: Rec, waiting: Rec | null): Timing {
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
function sourceOf(T: Rec) {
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
function interventionReasonOf(T: Rec, overdue: boolean, waitingFor: string | null, waiting: Rec | null): string | null {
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
function recommendedActionOf(T: Rec, overdue: boolean, lastActionLabel: unknown, suggestedActions: string[]): string | null {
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
  // A running task with blockers is really waiting.
  const status = blocked && T.status === 'running' ? 'waiting' : T.status
  const waiting = normalizeWaiting(T.waiting)
  const waitingFor = firstText(T.waitingFor, T.waitingOn, waiting?.on, waiting?.reason)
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
