// A task as the monitor sent it, enriched against the whole update: risks, focus, the source it comes from.
import { t } from '@/i18n'
import { asRecord, cleanList, finiteNumber, firstText, lower, trimText } from '@/util/values'
import { waitingOnOf } from './attention'
import type { PageHealth } from './health'
import type { PageFocus, PageUpdate } from './update'
import { IDLE_SOURCE_WINDOW_MS, normalizeBlockers, normalizePriority, type Ownership, type PageTask } from './taskFields'

interface Focus {
  taskId: string | null
  title: string
  detail: string
  source: string
  suggestedActions: string[]
}

function focusOf(f: PageFocus | null | undefined): Focus | null {
  if (!f) return null
  return {
    taskId: trimText(f.taskId),
    title: f.title,
    detail: f.detail,
    source: f.source,
    suggestedActions: cleanList(f.suggestedActions),
  }
}

/** What enrichment reads of the update a task came with, as the intake read it; any part may be missing. */
export type EnrichContext = Partial<Pick<PageUpdate, 'timestamp' | 'workflowConfidence' | 'riskItems' | 'focusTask'>> & {
  monitorHealth?: Partial<PageHealth>
}

export function enrichTask(task: PageTask, update: EnrichContext): PageTask {
  const T = task
  const focus = focusOf(update.focusTask)
  const name = lower(T.name)
  const tool = lower(T.tool)

  const states = update.monitorHealth?.sourceStates ?? []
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
  const timestamp = update.timestamp ?? 0
  const idle = lastEvent !== null && timestamp - lastEvent >= IDLE_SOURCE_WINDOW_MS

  const risks = (update.riskItems ?? []).filter((r) => {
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
  // What the agent asks: the monitor's `waitingOn` reaches the bubble and the intervention under one name.
  const waitingFor = waitingOnOf(T)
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
    monitorConfidence: finiteNumber(T.monitorConfidence) ?? update.workflowConfidence ?? null,
  }
  if (owner !== null) enriched.owner = owner
  else delete enriched.owner
  return enriched
}
