import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { setLang } from '@/i18n'
import { useMonitorStore } from '@/stores/monitor'
import { usePetStore } from '@/stores/pet'
import { normalizeMonitorHealth } from '@/model/health'
import { issueLine } from './healthLines'
import { parseMonitorUpdate } from '@/model/update'

const invoke = vi.hoisted(() => vi.fn(async () => null))
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), invoke }))

const StatusBubble = (await import('./StatusBubble.vue')).default
const ReminderPill = (await import('./ReminderPill.vue')).default
const DevStrip = (await import('./DevStrip.vue')).default

const show = (component: object) => mount(component, { global: { plugins: [getActivePinia()!] } })
const source = (sourceName: string, state: string) => ({ sourceId: sourceName, sourceName, state, message: '' })

beforeEach(() => {
  invoke.mockClear()
  setLang('en')
})

describe('status bubble', () => {
  it('draws title, text, strong detail and chips in order, with tone and mini classes', () => {
    usePetStore().syncWorkflow({
      workflowState: 'blocked',
      nextAction: 'Open the log',
      interventionTask: { status: 'error', interventionReason: 'Build failed', recommendedAction: 'Retry' },
    })
    const bubble = show(StatusBubble).get('.status-bubble')
    expect(bubble.classes()).toEqual(expect.arrayContaining(['tone-blocked', 'mini-alert']))
    expect(bubble.findAll(':scope > *').map((el) => el.classes()[0])).toEqual([
      'status-bubble-title',
      'status-bubble-text',
      'status-bubble-detail',
      'status-bubble-chips',
    ])
    expect(bubble.get('.status-bubble-detail').classes()).toContain('emphasis-strong')
    expect(bubble.get('.status-bubble-detail-icon').text()).toBe('🛠️')
    expect(bubble.get('.status-bubble-detail-label').text()).toBe('Open the log')
    expect(bubble.findAll('.status-chip').map((c) => c.text())).toEqual(['Retry'])
  })

  it('shows tool text as text, never as markup, and leaves out what is absent', () => {
    usePetStore().syncWorkflow({ workflowMessage: '<img src=x onerror=alert(1)> done' })
    const bubble = show(StatusBubble).get('.status-bubble')
    expect(bubble.find('img').exists()).toBe(false)
    expect(bubble.get('.status-bubble-text').text()).toBe('<img src=x onerror=alert(1)> done')
    expect(bubble.find('.status-bubble-detail').exists()).toBe(false)
    expect(bubble.find('.status-bubble-chips').exists()).toBe(false)
  })

  it('is absent while the pet has nothing to say', () => {
    usePetStore().syncWorkflow({ workflowState: 'working', activeProviderCount: 2 })
    expect(show(StatusBubble).find('.status-bubble').exists()).toBe(false)
  })
})

describe('reminder pill', () => {
  it.each([
    ['blocked', 'tone-blocked'],
    ['waiting_input', 'tone-waiting'],
    ['review', 'tone-review'],
    ['working', 'tone-working'],
  ])('%s gives %s', (workflowState, tone) => {
    useMonitorStore().updateFromEvent(parseMonitorUpdate({ workflowState, reminderNeeded: true, developerSummary: 'Summary' }))
    const pill = show(ReminderPill).get('.reminder-pill')
    expect(pill.classes()).toContain(tone)
    expect(pill.text()).toBe('Summary')
  })

  it('falls back to the dictionary text, toggles the tasks bubble without passing the click on, and ignores errors', async () => {
    invoke.mockRejectedValueOnce(new Error('tasks window not found'))
    useMonitorStore().updateFromEvent(parseMonitorUpdate({ workflowState: 'blocked', reminderNeeded: true }))
    const outer = vi.fn()
    const wrapper = mount({ components: { ReminderPill }, template: '<div @click="outer"><ReminderPill /></div>', methods: { outer } }, {
      global: { plugins: [getActivePinia()!] },
    })
    expect(wrapper.get('.reminder-pill').text()).toBe('New workflow reminder')
    await wrapper.get('.reminder-pill').trigger('click')
    expect(invoke).toHaveBeenCalledWith('toggle_tasks_window')
    expect(outer).not.toHaveBeenCalled()
  })

  it('is absent without a reminder', () => {
    useMonitorStore().updateFromEvent(parseMonitorUpdate({ workflowState: 'working' }))
    expect(show(ReminderPill).find('.reminder-pill').exists()).toBe(false)
  })
})

describe('developer strip', () => {
  it('names the turned-off classes when muted', () => {
    const monitorHealth = { ...normalizeMonitorHealth({}), level: 'muted', disabledSources: ['AI tools', 'Git changes'] }
    useMonitorStore().updateFromEvent(parseMonitorUpdate({ workflowState: 'idle', monitorHealth }))
    const strip = show(DevStrip).get('.dev-strip')
    expect(strip.classes()).toContain('tone-muted')
    expect(strip.findAll('span').map((s) => s.text())).toEqual([
      'Developer mode',
      'Partially muted',
      '0 tools',
      'Disabled AI tools / Git changes',
    ])
  })

  it('prefers the issue line, then the health summary, then the developer summary', () => {
    const monitor = useMonitorStore()
    monitor.updateFromEvent(parseMonitorUpdate({
      workflowState: 'multi_tool',
      activeProviderCount: 2,
      developerSummary: 'dev',
      monitorHealth: normalizeMonitorHealth({ sourceStates: [source('A', 'active'), source('B', 'idle')] }),
    }))
    const strip = show(DevStrip)
    expect(strip.get('.dev-strip').classes()).toContain('tone-multitool')
    expect(strip.get('.dev-strip-state').text()).toBe('Parallel')
    expect(strip.get('.dev-strip-summary').text()).toBe('Health: active 1 / idle 1 / degraded 0 / unavailable 0 / skipped 0')
  })

  it('is absent while idle with no tool and a healthy monitor', () => {
    useMonitorStore().updateFromEvent(parseMonitorUpdate({ workflowState: 'idle', activeProviderCount: 0 }))
    expect(show(DevStrip).find('.dev-strip').exists()).toBe(false)
  })
})

describe('issue line', () => {
  it('names the unavailable source first and counts the others', () => {
    const health = normalizeMonitorHealth({ sourceStates: [source('B', 'degraded'), source('A', 'unavailable'), source('C', 'skipped')] })
    expect(issueLine(health)).toBe('Issue：A Unavailable · 2 more')
    setLang('zh')
    expect(issueLine(health)).toBe('异常：A 失联 · 另有 2 项')
    expect(issueLine({ ...health, level: 'muted' })).toBe('')
  })
})
