// Feeds the pet store from the monitor, task and intervention stores of this page.
import { watch } from 'vue'
import { t } from '@/i18n'
import { taskItemId } from '@/interventions/build'
import type { InterventionItem } from '@/interventions/types'
import { useInterventionStore } from '@/stores/intervention'
import { useMonitorStore } from '@/stores/monitor'
import { usePetStore } from '@/stores/pet'
import { useTasksStore } from '@/stores/tasks'
import { firstText, type Rec } from '@/util/values'
import { taskRisk } from '@/model/attention'
import { disabledLine, healthSummaryLine, issueLine } from './healthLines'
import { petFocusOf, petTaskOf, type RiskInput, type WorkflowInput } from '@/model/workflow'

type Monitor = ReturnType<typeof useMonitorStore>
type Tasks = ReturnType<typeof useTasksStore>
type Interventions = ReturnType<typeof useInterventionStore>

export function interventionTaskOf(item: InterventionItem, interventions: Pick<Interventions, 'getActionLabel'>): Rec {
  const waitingFor = firstText(item.waitingFor)
  return {
    status: item.kind === 'error' ? 'error' : waitingFor !== null || item.kind === 'approval' ? 'waiting' : 'running',
    waitingFor: item.waitingFor ?? null,
    interventionHint: item.summary,
    interventionReason: firstText(item.detail, item.summary),
    recommendedAction:
      (item.recommendedActionId ? interventions.getActionLabel(item, item.recommendedActionId) : null) ??
      item.actions[0]?.label ??
      null,
    suggestedActions: item.actions.map((a) => a.label),
  }
}

export function buildWorkflowInput(monitor: Monitor, tasks: Tasks, interventions: Interventions): WorkflowInput {
  // The pet waits only on tasks of the latest update; the monitor's notes about its sources stay in the bubble.
  // A suggestion is no decision: only items the user must settle become the pet's intervention task.
  const current = interventions.currentTaskInterventions
  const primary = interventions.waitingDecisions[0] ?? null
  // A task the intervention store already judged (a suggestion, or a decision taken) is not brought back here.
  const candidate = tasks.interventionCandidates.find((task) => interventions.findItem(taskItemId(task)) === null)
  const iv: Rec | null = primary ? interventionTaskOf(primary, interventions) : (candidate ?? null)
  const focus = monitor.focusTask
  const health = monitor.monitorHealth
  const muted = health.level === 'muted'

  const risks: RiskInput[] = monitor.riskItems.map((r) => ({ level: r.level, title: r.title, detail: r.detail, source: r.source }))
  for (const item of current.filter((i) => i.priority === 'urgent' || i.priority === 'high')) {
    risks.push({
      level: item.riskLevel ?? (item.priority === 'urgent' ? 'high' : 'medium'),
      title: item.title,
      detail: item.summary,
      source: item.sourceType,
    })
  }
  // The first overdue and the first stale task carry their own risk, as the task store judged them.
  for (const task of [tasks.overdueTasks[0], tasks.staleTasks[0]]) {
    const risk = task ? taskRisk(task) : null
    if (risk) risks.push({ level: risk.level, title: risk.title, detail: risk.detail, source: risk.source })
  }

  const summaryLine = healthSummaryLine(health)
  return {
    workflowState: monitor.workflowState,
    // Nothing to say is no reminder: the pet stays idle rather than announcing one.
    workflowMessage: firstText(monitor.workflowMessage, iv?.interventionHint, focus?.detail, monitor.developerSummary) ?? '',
    developerSummary: monitor.developerSummary,
    reminderNeeded: interventions.waitingDecisionCount > 0,
    activeProviderCount: monitor.activeProviderCount,
    focusTask: petFocusOf(focus),
    // The monitor store already fell back on the focus; the intervention's step comes after it.
    nextAction: firstText(monitor.nextAction, iv?.recommendedAction) ?? '',
    riskItems: risks,
    interventionTask: petTaskOf(iv),
    monitorMuted: muted,
    monitorIssueSummary: muted ? disabledLine(health) || t('devStripMutedState') : (firstText(issueLine(health), summaryLine, health.message) ?? ''),
    healthSummary: muted ? t('devStripMutedState') : (firstText(summaryLine, health.message) ?? ''),
    pendingDecisionCount: interventions.waitingDecisionCount,
  }
}

/** Syncs the pet's workflow and movement now and after every change of what it reads. */
export function usePetFeed(): void {
  const monitor = useMonitorStore()
  const tasks = useTasksStore()
  const interventions = useInterventionStore()
  const pet = usePetStore()
  watch(
    () => {
      // Read but not passed on: a change of these still means a new look at the workflow.
      void [monitor.workflowConfidence, tasks.waitingTasks, tasks.blockedTasks]
      return buildWorkflowInput(monitor, tasks, interventions)
    },
    (record) => pet.syncWorkflow(record),
    { immediate: true },
  )
  watch(
    () => [monitor.movement, monitor.score] as const,
    ([movement, score]) => pet.setMovement(movement, score),
    { immediate: true },
  )
}
