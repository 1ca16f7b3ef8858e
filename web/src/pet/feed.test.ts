import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setLang } from '@/i18n'
import { buildInterventionItem, buildSourceItem, taskItemId } from '@/interventions/build'
import { normalizeMonitorHealth } from '@/model/health'
import { useInterventionStore } from '@/stores/intervention'
import { useMonitorStore } from '@/stores/monitor'
import { useTasksStore } from '@/stores/tasks'
import { enrichTask } from '@/tasks/model'
import { wireTask } from '@/test/fixtures'
import { parseMonitorUpdate } from '@/model/update'
import { usePetStore } from '@/stores/pet'
import { buildWorkflowInput, usePetFeed } from './feed'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)

const stores = () => [useMonitorStore(), useTasksStore(), useInterventionStore()] as const

describe('what the root view feeds the pet', () => {
  it("moves the pet with the monitor's movement and score, without the step counter", async () => {
    const monitor = useMonitorStore()
    const pet = usePetStore()
    usePetFeed()
    monitor.updateFromEvent(parseMonitorUpdate({ movement: 'run', score: 57.4 }))
    await Promise.resolve()
    expect([pet.movementState, pet.activityScore]).toEqual(['run', 57])
  })

  // The stores judge an item's age by the clock, so the clock stands at NOW.
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(NOW)
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('turns the primary intervention into the pet task and counts it as a pending decision', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    const task = enrichTask(wireTask({ status: 'waiting', waitingOn: 'approval' }), { timestamp: NOW })
    interventions.takeUpdate([buildInterventionItem(task, NOW)!], new Set([taskItemId(task)]), NOW)
    monitor.updateFromEvent(parseMonitorUpdate({ workflowState: 'working', activeProviderCount: 1, timestamp: NOW }))
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(input.interventionTask).toMatchObject({ status: 'waiting', recommendedAction: 'Approve and continue' })
    expect(input.interventionTask?.suggestedActions).toContain('Approve and continue')
    expect([input.pendingDecisionCount, input.reminderNeeded]).toEqual([1, true])
    // What the task waits on is the bubble's words.
    expect(input.workflowMessage).toBe('approval')
    expect(input.nextAction).toBe('Approve and continue')

    // The next update no longer holds the task: its item is retired and nothing waits any more.
    interventions.takeUpdate([], new Set(), NOW + 3000)
    const after = buildWorkflowInput(monitor, tasks, interventions)
    expect([after.pendingDecisionCount, after.reminderNeeded, after.interventionTask]).toEqual([0, false, null])
    expect(interventions.findItem(taskItemId(task))?.status).toBe('expired')
  })

  it('keeps an item whose decision is taken from waiting, and brings a task that comes back back', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    const task = enrichTask(wireTask({ status: 'waiting', waitingOn: 'approval' }), { timestamp: NOW })
    const id = taskItemId(task)
    interventions.takeUpdate([buildInterventionItem(task, NOW)!], new Set([id]), NOW)
    const dismiss = interventions.findItem(id)!.actions.find((a) => a.kind === 'dismiss')!
    interventions.settleAction(id, dismiss.id, 'dismissed')
    expect(buildWorkflowInput(monitor, tasks, interventions).reminderNeeded).toBe(false)
    // Dismissed stays dismissed; a task that left and returns waits again.
    interventions.takeUpdate([buildInterventionItem(task, NOW + 1000)!], new Set([id]), NOW + 1000)
    expect(interventions.findItem(id)?.status).toBe('dismissed')
    const other = enrichTask(wireTask({ taskId: 'other', status: 'waiting', waitingOn: 'approval' }), { timestamp: NOW })
    interventions.takeUpdate([], new Set(), NOW + 2000)
    interventions.takeUpdate([buildInterventionItem(other, NOW + 3000)!], new Set([taskItemId(other)]), NOW + 3000)
    expect(buildWorkflowInput(monitor, tasks, interventions).reminderNeeded).toBe(true)
  })

  it('never waits on a suggestion: it stays in the bubble and the pet keeps working', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    const task = enrichTask(wireTask({ status: 'running', interventionHint: 'Consider splitting the change' }), { timestamp: NOW })
    const built = buildInterventionItem(task, NOW)
    const item = { ...(built ?? buildInterventionItem({ ...task, status: 'waiting' }, NOW)!), kind: 'suggestion' as const }
    item.policy = { ...item.policy, requiresHumanConfirm: false }
    interventions.takeUpdate([item], new Set([item.id]), NOW)
    tasks.updateTasks([task], NOW)
    monitor.updateFromEvent(parseMonitorUpdate({ workflowState: 'working', activeProviderCount: 1, timestamp: NOW }))
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(interventions.activeInterventions).toHaveLength(1)
    expect(input).toMatchObject({ reminderNeeded: false, pendingDecisionCount: 0, interventionTask: null })
  })

  it('leaves the monitor health to the strip and the bubble: no risk, no waiting, no reminder text', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    const state = { sourceId: 'cursor', sourceName: 'Cursor', state: 'unavailable', expectedAdapters: 1, respondingAdapters: 0, message: '' }
    interventions.takeUpdate([buildSourceItem(state, NOW)!], new Set(), NOW)
    monitor.updateFromEvent(parseMonitorUpdate({ monitorHealth: normalizeMonitorHealth({ sourceStates: [state] }) }))
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(interventions.activeInterventions.map((i) => i.sourceType)).toEqual(['monitor-health'])
    expect(input).toMatchObject({ riskItems: [], reminderNeeded: false, pendingDecisionCount: 0, interventionTask: null, workflowMessage: '' })
    expect(input.monitorIssueSummary).toBe('Issue：Cursor Unavailable')
    expect(input.healthSummary).toBe('Health: active 0 / idle 0 / degraded 0 / unavailable 1 / skipped 0')
  })

  it('says which classes are off when the monitor is muted, and has no reminder to give', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    monitor.updateFromEvent(parseMonitorUpdate({ monitorHealth: { ...normalizeMonitorHealth({}), level: 'muted', disabledSources: ['AI tools'] } }))
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(input).toMatchObject({
      monitorMuted: true,
      monitorIssueSummary: 'Disabled AI tools',
      healthSummary: 'Partially muted',
      workflowMessage: '',
      interventionTask: null,
    })
  })
})

describe('a session the monitor reports waiting on the user', () => {
  // Another agent still runs, so the workflow is no "waiting_input": the task itself says what the pet shows.
  const waitingUpdate = (question: string) => ({
    timestamp: NOW,
    workflowState: 'multi_tool',
    activeProviderCount: 2,
    providers: [
      { providerId: 'claude-code', providerName: 'Claude Code', activity: 'active_high', lastActiveTs: NOW, taskStatus: 'waiting', activeSessionCount: 1, waitingOn: question },
      { providerId: 'codex', providerName: 'Codex', activity: 'active_high', lastActiveTs: NOW, taskStatus: 'running', activeSessionCount: 1 },
    ],
    activeTasks: [
      wireTask({ tool: 'claude-code', name: 'Claude Code', status: 'waiting', description: question, waitingOn: question }),
      wireTask({ tool: 'codex', name: 'Codex', status: 'running', description: 'Bash: npm test' }),
    ],
    focusTask: { title: 'Claude Code', detail: question, source: 'claude-code', status: 'waiting', waitingOn: question },
  })

  it.each([
    ['en', 'Which database should the migration use?'],
    ['zh', '迁移要用哪个数据库？'],
  ] as const)('shows the pet waiting and the question in the bubble after one round (%s)', async (lang, question) => {
    setLang(lang)
    const [monitor, tasks, interventions] = stores()
    const pet = usePetStore()
    usePetFeed()
    const update = parseMonitorUpdate(waitingUpdate(question), NOW)
    monitor.updateFromEvent(update)
    tasks.updateTasks(update.activeTasks, update.timestamp)
    const items = update.activeTasks.map((t) => buildInterventionItem(t, NOW)).filter((i) => i !== null)
    interventions.takeUpdate(items, new Set(update.activeTasks.map(taskItemId)), NOW)
    await Promise.resolve()
    expect(pet.workflowSemanticState).toBe('waiting_user')
    expect(pet.statusBubbleDetail).toEqual({ icon: '⏳', label: question, emphasis: 'strong' })
    expect(tasks.waitingTasks.map((t) => t.waitingFor)).toEqual([question])

    // Dismissed in the bubble, the session still waits: the pet keeps waiting on the monitor's word.
    const id = taskItemId(update.activeTasks[0])
    const dismiss = interventions.findItem(id)!.actions.find((a) => a.kind === 'dismiss')!
    interventions.settleAction(id, dismiss.id, 'dismissed')
    await Promise.resolve()
    expect(pet.workflowSemanticState).toBe('waiting_user')
    expect(pet.statusBubbleDetail?.label).toBe(question)
  })
})
