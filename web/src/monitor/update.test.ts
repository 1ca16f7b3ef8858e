import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { buildSourceItem } from '@/interventions/build'
import { useMonitorStore } from '@/stores/monitor'
import { useTasksStore } from '@/stores/tasks'
import { applyMonitorPrivacy } from './privacy'
import type { MonitorUpdate, ProbeResult, WorkflowFocus, WorkflowRisk } from '@/model/update'

// Lines the engine wrote in the native test tests/monitor/update_fixture_test.cpp, which fails when they change.
const written: Record<string, unknown>[] = readFileSync(resolve(__dirname, '../test/monitor-updates.jsonl'), 'utf8')
  .split('\n')
  .filter((line) => line !== '')
  .map((line) => JSON.parse(line))

// Typed against the page's declarations, so a key the monitor starts writing fails here until the page knows it.
const UPDATE_KEYS: (keyof MonitorUpdate)[] = [
  'providers', 'score', 'movement', 'activeProviderCount', 'timestamp', 'activeTasks', 'workflowState', 'workflowMessage',
  'developerSummary', 'reminderNeeded', 'focusTask', 'nextAction', 'riskItems', 'workflowConfidence', 'monitorHealth',
]
const PROVIDER_KEYS: (keyof ProbeResult)[] = [
  'providerId', 'providerName', 'activity', 'lastActiveTs', 'linesAdded', 'filesChanged', 'modelName', 'taskStatus',
  'taskDescription', 'errorMessage', 'activeSessionCount', 'isFallback', 'taskId', 'taskTitle', 'taskKind', 'workflowId',
  'workflowTitle', 'waitingOn', 'blocker', 'nextActionHint', 'actionHints', 'category',
]
const FOCUS_KEYS: (keyof WorkflowFocus)[] = ['title', 'detail', 'source', 'status', 'taskId', 'workflowId', 'waitingOn', 'blocker', 'nextActionHint']
const RISK_KEYS: (keyof WorkflowRisk)[] = ['level', 'title', 'detail', 'source', 'taskId', 'workflowId', 'actionHint']

const ALL_ON = { monitorPrivacy: { ai: true, git: true, process: true } }
const keysOf = (value: unknown) => Object.keys(value as object)

describe('updates as the monitor writes them', () => {
  it('carry only keys the page declares', () => {
    expect(written.length).toBeGreaterThanOrEqual(3)
    for (const u of written) {
      expect(keysOf(u).sort()).toEqual([...UPDATE_KEYS].sort())
      for (const p of u.providers as object[]) expect(PROVIDER_KEYS).toEqual(expect.arrayContaining(keysOf(p)))
      for (const r of u.riskItems as object[]) expect(RISK_KEYS).toEqual(expect.arrayContaining(keysOf(r)))
      if (u.focusTask !== null) expect(FOCUS_KEYS).toEqual(expect.arrayContaining(keysOf(u.focusTask)))
    }
  })

  it('read into the stores: the focus, what a task waits on and the native next action', () => {
    const monitor = useMonitorStore()
    const tasks = useTasksStore()
    const [thinking, waiting, failed] = written.map((u) => applyMonitorPrivacy(u, ALL_ON))

    monitor.updateFromEvent(thinking)
    expect(monitor.focusTask).toMatchObject({ title: 'Shop Agent', status: 'thinking', waitingFor: null, recommendedAction: null })
    expect(monitor.nextAction).toBe((written[0] as { nextAction: string }).nextAction)

    // The focus is the monitor's, with what it waits on and the monitor's hint for the next step.
    monitor.updateFromEvent(waiting)
    const waitingFocus = written[1].focusTask as WorkflowFocus
    expect(monitor.focusTask).toMatchObject({
      title: 'Shop Agent',
      status: 'waiting',
      waitingFor: waitingFocus.waitingOn,
      recommendedAction: waitingFocus.nextActionHint,
    })
    tasks.updateTasks(waiting.activeTasks, waiting.timestamp)
    expect(tasks.waitingTasks.map((t) => [t.name, t.waitingFor, t.recommendedAction])).toEqual([
      ['Shop Agent', waitingFocus.waitingOn, '确认后继续'],
    ])

    monitor.updateFromEvent(failed)
    expect(monitor.focusTask).toMatchObject({ title: 'Shop Agent', status: 'error' })
    tasks.updateTasks(failed.activeTasks, failed.timestamp)
    expect(tasks.blockedTasks.map((t) => (t.blockers as { label: string }[])[0].label)).toEqual([(written[2].focusTask as WorkflowFocus).blocker])
    expect(failed.activeTasks[0]).toMatchObject({ status: 'error', riskLevel: 'high' })
    expect(monitor.monitorHealth.level).toBe('warn')
    const degraded = failed.monitorHealth.sourceStates.filter((s) => s.state === 'degraded')
    expect(degraded.map((s) => buildSourceItem(s, failed.timestamp)?.priority)).toEqual(['high'])
  })
})
