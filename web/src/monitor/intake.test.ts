import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { wireTask } from '@/test/fixtures'
import { useInterventionStore } from '@/stores/intervention'
import { useMonitorStore } from '@/stores/monitor'
import { useSettingsStore } from '@/stores/settings'
import { useTasksStore } from '@/stores/tasks'
import { COMPLETION_EVENT } from '@/adapters/providerReply'

const bus = vi.hoisted(() => ({
  handler: null as null | ((event: { payload: unknown }) => void),
  release: vi.fn(),
  resolve: null as null | ((unlisten: () => void) => void),
  deferred: false,
}))

vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  listen: vi.fn((event: string, handler: (event: { payload: unknown }) => void) => {
    if (event === 'monitor-update') bus.handler = handler
    if (bus.deferred) return new Promise((resolve) => (bus.resolve = resolve))
    return Promise.resolve(bus.release)
  }),
}))

const { monitorIntake } = await import('./intake')

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)

const Root = defineComponent({
  setup() {
    monitorIntake()
    return () => h('div')
  },
})

const mounted: Array<ReturnType<typeof mount>> = []
const start = () => {
  const wrapper = mount(Root, { global: { plugins: [getActivePinia()!] } })
  mounted.push(wrapper)
  return wrapper
}
const emit = (payload: unknown) => bus.handler!({ payload })

const payload = (over: Record<string, unknown> = {}) => ({
  providers: [{ providerId: 'codex', providerName: 'Codex', activity: 'active_high', activeSessionCount: 1 }],
  score: 55,
  movement: 'run',
  activeProviderCount: 1,
  timestamp: NOW,
  activeTasks: [wireTask({ tool: 'codex', name: 'Codex', status: 'waiting', taskId: 'T-1' })],
  workflowState: 'waiting_input',
  workflowMessage: '等你确认',
  developerSummary: '一个工具',
  reminderNeeded: true,
  focusTask: null,
  nextAction: null,
  riskItems: [],
  workflowConfidence: 80,
  monitorHealth: {
    level: 'ok',
    message: '',
    sourceStates: [{ sourceId: 'cursor', sourceName: 'Cursor', state: 'unavailable', expectedAdapters: 1, respondingAdapters: 0, message: '' }],
  },
  ...over,
})

beforeEach(() => {
  bus.handler = null
  bus.resolve = null
  bus.deferred = false
  bus.release.mockClear()
})

// A view left mounted would keep its window listeners and answer the next test's events.
afterEach(() => {
  for (const wrapper of mounted.splice(0)) wrapper.unmount()
})

describe('monitor intake', () => {
  it('feeds the monitor, the tasks and the interventions from one update', async () => {
    start()
    await nextTick()
    emit(payload())
    const monitor = useMonitorStore()
    expect([monitor.score, monitor.movement, monitor.workflowState, monitor.lastUpdate]).toEqual([55, 'run', 'waiting_input', NOW])
    expect(monitor.monitorHealth.level).toBe('error')
    expect(useTasksStore().tasks.map((t) => t.taskId)).toEqual(['T-1'])
    expect(useTasksStore().lastUpdate).toBe(NOW)
    const items = useInterventionStore().items
    expect(items.map((i) => i.id)).toEqual([expect.any(String), 'monitor:source:cursor'])
    expect(items[0].kind).toBe('approval')
  })

  it('with every class off the pet sees nothing, yet the unavailable source still raises an item', async () => {
    const settings = useSettingsStore()
    settings.applyWorkspaceMode('quiet')
    start()
    await nextTick()
    emit(payload())
    const monitor = useMonitorStore()
    expect([monitor.workflowState, monitor.reminderNeeded, monitor.monitorHealth.level]).toEqual(['idle', false, 'muted'])
    expect(useTasksStore().tasks).toEqual([])
    expect(useInterventionStore().items.map((i) => i.id)).toEqual(['monitor:source:cursor'])
  })

  it('re-applies the last update when a class is turned back on, and does nothing before the first one', async () => {
    const settings = useSettingsStore()
    start()
    await nextTick()
    settings.setMonitorSourceEnabled('ai', false)
    await nextTick()
    expect(useMonitorStore().lastUpdate).toBe(0)

    emit(payload())
    expect(useMonitorStore().providers).toEqual([])
    settings.setMonitorSourceEnabled('ai', true)
    await nextTick()
    expect(useMonitorStore().providers.map((p) => p.providerId)).toEqual(['codex'])
    expect(useTasksStore().tasks).toHaveLength(1)
  })

  it('a missing score and timestamp reach the stores as 0 and now', async () => {
    vi.useFakeTimers({ now: NOW + 5 })
    start()
    await nextTick()
    emit(payload({ score: null, timestamp: 'soon' }))
    expect([useMonitorStore().score, useMonitorStore().lastUpdate, useTasksStore().lastUpdate]).toEqual([0, NOW + 5, NOW + 5])
    vi.useRealTimers()
  })

  it('passes completions on while mounted and lets go of everything when unmounted', async () => {
    const wrapper = start()
    await nextTick()
    emit(payload())
    const tasks = useTasksStore()
    window.dispatchEvent(new CustomEvent(COMPLETION_EVENT, { detail: { taskId: 'T-1', adapterStatus: 'succeeded', resultSummary: 'sent' } }))
    expect(tasks.taskMap.get('T-1')?.actionWriteback).toMatchObject({ adapterStatus: 'succeeded', resultSummary: 'sent' })

    wrapper.unmount()
    expect(bus.release).toHaveBeenCalledTimes(1)
    window.dispatchEvent(new CustomEvent(COMPLETION_EVENT, { detail: { taskId: 'T-1', adapterStatus: 'failed', resultSummary: 'late' } }))
    expect(tasks.taskMap.get('T-1')?.actionWriteback).toMatchObject({ resultSummary: 'sent' })
  })

  it('releases a subscription that resolves after the view is gone', async () => {
    bus.deferred = true
    const wrapper = start()
    await nextTick()
    wrapper.unmount()
    const late = vi.fn()
    bus.resolve!(late)
    await Promise.resolve()
    await Promise.resolve()
    expect(late).toHaveBeenCalledTimes(1)
  })
})
