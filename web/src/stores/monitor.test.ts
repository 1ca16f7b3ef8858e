import { afterEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { mergeRiskItems } from '@/model/attention'
import { useMonitorStore } from './monitor'
import { parseMonitorUpdate } from '@/model/update'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)

afterEach(() => vi.useRealTimers())

describe('monitor store', () => {
  it("keeps the monitor's focus even when it names no task: the monitor chose it", () => {
    const monitor = useMonitorStore()
    monitor.updateFromEvent(parseMonitorUpdate({
      timestamp: NOW,
      focusTask: { title: 'Update focus', detail: '', source: 'x', status: 'idle', recommendedAction: ' ' },
      activeTasks: [
        { tool: 'a', name: 'Idle one', status: 'idle', description: 'resting' },
        { tool: 'b', name: 'Waiting one', status: 'waiting', description: 'needs approval', recommendedAction: 'Approve' },
        { tool: 'c', name: 'Later one', status: 'running' },
      ],
    }))
    expect(monitor.focusTask).toMatchObject({ title: 'Update focus', source: 'x', status: 'idle', taskId: null, recommendedAction: null })
    expect(monitor.nextAction).toBe('')
  })

  it("keeps the update's focus when it names a task, reading its waiting reason and hint", () => {
    const monitor = useMonitorStore()
    monitor.updateFromEvent(parseMonitorUpdate({
      focusTask: { title: ' Review ', detail: 'd', source: 's', status: 'waiting', taskId: 'T-1', blocker: 'a token', nextActionHint: ' Paste it ' },
      activeTasks: [{ tool: 'b', name: 'Other', status: 'running' }],
      nextAction: '  ',
    }))
    expect(monitor.focusTask).toMatchObject({ title: 'Review', taskId: 'T-1', waitingFor: 'a token', recommendedAction: 'Paste it' })
    expect(monitor.nextAction).toBe('Paste it')
  })

  it('takes defaults for missing parts and unknown movements, and keeps the derived views', () => {
    const monitor = useMonitorStore()
    monitor.updateFromEvent(parseMonitorUpdate({
      movement: 'fly',
      providers: [{ providerId: 'a', activity: 'inactive' }, { providerId: 'b', activity: 'active_low' }],
      riskItems: [1, 2, 3, 4].map((n) => ({ level: 'low', title: `r${n}`, detail: '', source: '' })),
      monitorHealth: { level: 'muted', sourceStates: [] },
    }))
    expect([monitor.movement, monitor.workflowState, monitor.workflowMessage, monitor.nextAction]).toEqual(['idle', 'idle', '', ''])
    expect(monitor.activeProviders.map((p) => p.providerId)).toEqual(['b'])
    expect(monitor.topRisks.map((r) => r.title)).toEqual(['r1', 'r2', 'r3'])
    expect(monitor.isDegraded).toBe(true)
  })

  it('saves after every update; a new page restores it live for ten minutes, idle after, and not after six hours', () => {
    vi.useFakeTimers({ now: NOW })
    useMonitorStore().updateFromEvent(parseMonitorUpdate({ score: 61.5, movement: 'run', workflowState: 'working', timestamp: NOW, workflowConfidence: 88 }))
    expect(JSON.parse(localStorage.getItem('orvika.monitor.v1')!)).toMatchObject({ version: 1, savedAt: NOW, payload: { score: 61.5, lastUpdate: NOW } })
    vi.setSystemTime(NOW + 600_000)
    setActivePinia(createPinia())
    expect(useMonitorStore()).toMatchObject({ score: 61.5, movement: 'run', workflowState: 'working', workflowConfidence: 88 })
    vi.setSystemTime(NOW + 21_600_000)
    setActivePinia(createPinia())
    expect(useMonitorStore()).toMatchObject({ score: 0, movement: 'idle', workflowState: 'idle', workflowConfidence: 88 })
    vi.setSystemTime(NOW + 21_600_001)
    setActivePinia(createPinia())
    expect(useMonitorStore().score).toBe(0)
    expect(localStorage.getItem('orvika.monitor.v1')).toBeNull()
  })

  it('a damaged snapshot payload starts from the initial values field by field', () => {
    localStorage.setItem(
      'orvika.monitor.v1',
      JSON.stringify({ version: 1, savedAt: Date.now(), payload: { score: 'x', movement: 'walk', lastUpdate: Date.now(), riskItems: 'no', monitorHealth: 3 } }),
    )
    const monitor = useMonitorStore()
    expect([monitor.score, monitor.movement, monitor.riskItems, monitor.monitorHealth.level]).toEqual([0, 'walk', [], 'ok'])
  })
})

describe('merging risks', () => {
  it('drops a risk whose level, title and source repeat up to case and blanks', () => {
    const merged = mergeRiskItems(
      [],
      [
        { level: 'medium', title: 'Slow CI', detail: 'first', source: 'GitHub' },
        { level: 'medium', title: '  slow ci ', detail: 'second', source: ' github' },
        { level: 'high', title: 'Slow CI', detail: 'other level', source: 'GitHub' },
      ],
    )
    expect(merged.map((r) => r.detail)).toEqual(['first', 'other level'])
  })

  it.each([
    ['a high-risk task', { riskLevel: 'high', interventionReason: 'why' }, { level: 'high', title: 'Codex at risk', detail: 'why', source: 'codex' }],
    ['an overdue task', { overdue: true, riskLevel: 'low' }, { level: 'high', title: 'Codex overdue', detail: 'deadline exceeded', source: 'codex' }],
    ['a stale task', { stale: true, source: { type: 'github' } }, { level: 'medium', title: 'Codex stale', detail: 'no meaningful progress recently', source: 'github' }],
  ])('adds one risk for %s after the update risks', (_name, over, expected) => {
    const merged = mergeRiskItems([{ tool: 'codex', name: 'Codex', status: 'running', ...over }], [{ level: 'low', title: 't', detail: 'd', source: 's' }])
    expect(merged).toEqual([{ level: 'low', title: 't', detail: 'd', source: 's' }, expected])
  })

  it('adds nothing for a task of medium risk', () => {
    expect(mergeRiskItems([{ tool: 'x', name: 'X', riskLevel: 'medium' }], [])).toEqual([])
  })
})
