import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setLang } from '@/i18n'
import { buildInterventionItem, buildSourceItem } from '@/interventions/build'
import { normalizeMonitorHealth } from '@/monitor/health'
import { useInterventionStore } from '@/stores/intervention'
import { useMonitorStore } from '@/stores/monitor'
import { useTasksStore } from '@/stores/tasks'
import { enrichTask } from '@/tasks/model'
import { wireTask } from '@/test/fixtures'
import { buildWorkflowInput } from './feed'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)

const stores = () => [useMonitorStore(), useTasksStore(), useInterventionStore()] as const

describe('what the root view feeds the pet', () => {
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
    interventions.upsertMany([buildInterventionItem(task, NOW)!])
    monitor.updateFromEvent({ workflowState: 'working', activeProviderCount: 1, timestamp: NOW })
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(input.interventionTask).toMatchObject({ status: 'waiting', recommendedAction: 'Approve and continue' })
    expect(input.interventionTask?.suggestedActions).toContain('Approve and continue')
    expect([input.pendingDecisionCount, input.reminderNeeded]).toEqual([1, true])
    expect(input.workflowMessage).toBe('Waiting for your confirmation to continue.')
    expect(input.nextAction).toBe('Approve and continue')
  })

  it('adds urgent interventions to the risks and reads the health lines', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    const state = { sourceId: 'cursor', sourceName: 'Cursor', state: 'unavailable', expectedAdapters: 1, respondingAdapters: 0, message: '' }
    interventions.upsertMany([buildSourceItem(state, NOW)!])
    monitor.updateFromEvent({ monitorHealth: normalizeMonitorHealth({ sourceStates: [state] }) })
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(input.riskItems).toEqual([
      { level: 'high', title: 'Cursor monitor unavailable', detail: expect.stringContaining('unavailable'), source: 'monitor-health' },
    ])
    expect(input.monitorIssueSummary).toBe('Issue：Cursor Unavailable')
    expect(input.healthSummary).toBe('Health: active 0 / idle 0 / degraded 0 / unavailable 1 / skipped 0')
    expect(input.workflowMessage).toBe(input.interventionTask?.interventionHint)
  })

  it('says which classes are off when the monitor is muted, and falls back to the reminder text', () => {
    setLang('en')
    const [monitor, tasks, interventions] = stores()
    monitor.updateFromEvent({ monitorHealth: { ...normalizeMonitorHealth({}), level: 'muted', disabledSources: ['AI tools'] } })
    const input = buildWorkflowInput(monitor, tasks, interventions)
    expect(input).toMatchObject({
      monitorMuted: true,
      monitorIssueSummary: 'Disabled AI tools',
      healthSummary: 'Partially muted',
      workflowMessage: 'New workflow reminder',
      interventionTask: null,
    })
  })
})
