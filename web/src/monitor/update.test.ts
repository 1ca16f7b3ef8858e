import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { buildSourceItem } from '@/interventions/build'
import { useMonitorStore } from '@/stores/monitor'
import { useTasksStore } from '@/stores/tasks'
import { applyMonitorPrivacy } from './privacy'
import { checkMonitorUpdate, type MonitorUpdate, type WorkflowFocus } from '@/model/wire'

// Lines the engine wrote in the native test tests/monitor/update_fixture_test.cpp, which fails when they change.
const written: Record<string, unknown>[] = readFileSync(resolve(__dirname, '../test/monitor-updates.jsonl'), 'utf8')
  .split('\n')
  .filter((line) => line !== '')
  .map((line) => JSON.parse(line))

const ALL_ON = { monitorPrivacy: { ai: true, git: true, process: true } }

describe('updates as the monitor writes them', () => {
  it('are updates as the pages declare them, key for key and value for value', () => {
    expect(written.length).toBeGreaterThanOrEqual(3)
    for (const u of written) expect(checkMonitorUpdate(u)).toEqual([])
  })

  it('a drift of either side is named where it is', () => {
    const first = written[0] as unknown as MonitorUpdate
    const provider = first.providers[0]
    const drifted = {
      ...first,
      extra: 1,
      providers: [{ ...provider, taskStatus: 'sleeping' }],
      activeTasks: first.activeTasks.map(({ status: _status, ...rest }) => rest),
      monitorHealth: { ...first.monitorHealth, level: null },
    }
    expect(checkMonitorUpdate(drifted)).toEqual([
      'update.extra: a key MonitorUpdate does not declare',
      'update.providers[0].taskStatus: "sleeping" is none of idle, thinking, generating, running, waiting, error, completed',
      'update.activeTasks[0].status: missing',
      'update.monitorHealth.level: null where a value is always written',
    ])
    expect(checkMonitorUpdate([])).toEqual(['update: not a MonitorUpdate'])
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
