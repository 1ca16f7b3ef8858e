import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { useActivityStore } from '@/stores/activity'
import { useMonitorStore } from '@/stores/monitor'
import { usePetStore } from '@/stores/pet'
import { checkDay, useStepCounter } from './stepCounter'
import { parseMonitorUpdate } from '@/model/update'

const at = (y: number, m: number, d: number, hh = 10, mm = 0, ss = 0) => new Date(y, m - 1, d, hh, mm, ss).getTime()

beforeEach(() => vi.useFakeTimers({ now: at(2026, 12, 16) }))
afterEach(() => vi.useRealTimers())

async function send(movement: string, score: number, providers: Array<{ providerId: string; activity?: string }> = []) {
  useMonitorStore().updateFromEvent(parseMonitorUpdate({ movement, score, providers: providers.map((p) => ({ activity: 'active', ...p })) }))
  await nextTick()
}

const Host = defineComponent({
  setup() {
    useStepCounter()
    return () => h('div')
  },
})

describe('step counter', () => {
  it('counts a tenth of the score as steps while moving, only on a new score or movement', async () => {
    const pet = usePetStore()
    const activity = useActivityStore()
    useStepCounter()
    await send('run', 57.0)
    await send('run', 61.4)
    expect(pet.dailySteps).toBe(5 + 6)
    expect(activity.hourlySteps[10]).toBe(11)

    await send('sprint', 100)
    await send('sprint', 100)
    await send('sprint', 100)
    expect(pet.dailySteps).toBe(21)

    await send('idle', 90)
    expect(pet.dailySteps).toBe(21)
    expect(activity.peakScore).toBe(100)
  })

  it('counts an active minute at a score of 20, once per minute, and a tool with its process fallback once', async () => {
    const activity = useActivityStore()
    useStepCounter()
    await send('idle', 19.9, [{ providerId: 'claude' }])
    expect(activity.activeMinutes).toBe(0)

    const both = [{ providerId: 'claude' }, { providerId: 'claude-process' }, { providerId: 'codex', activity: 'inactive' }]
    await send('walk', 20, both)
    expect(activity.activeMinutes).toBe(1)
    expect(activity.providerMinutes).toEqual({ claude: 1 })

    vi.advanceTimersByTime(59_999)
    await send('walk', 30, both)
    expect(activity.activeMinutes).toBe(1)
    vi.advanceTimersByTime(1)
    await send('walk', 40, both)
    expect(activity.activeMinutes).toBe(2)
    expect(activity.providerMinutes).toEqual({ claude: 2 })
  })
})

describe('day roll-over', () => {
  it('the midnight timer closes a day with steps into a record of that day and restarts the counts', async () => {
    vi.setSystemTime(at(2026, 12, 16, 23, 59, 0))
    const wrapper = mount(Host)
    const pet = usePetStore()
    const activity = useActivityStore()
    pet.addSteps(1234)
    await send('walk', 45, [{ providerId: 'claude' }])
    expect(pet.dailySteps).toBe(1238)

    vi.advanceTimersByTime(60_000)
    expect(activity.history).toHaveLength(0)
    vi.advanceTimersByTime(1_000)
    expect(activity.history).toEqual([
      {
        date: '2026-12-16',
        steps: 1238,
        peakScore: 45,
        activeMinutes: 1,
        hourlySteps: Object.assign(new Array(24).fill(0), { 23: 4 }),
        providerMinutes: { claude: 1 },
      },
    ])
    expect([pet.dailySteps, activity.todayDate, activity.activeMinutes, activity.peakScore]).toEqual([0, '2026-12-17', 0, 0])
    expect(activity.hourlySteps.every((n) => n === 0)).toBe(true)

    // the timer sets itself again for the next midnight
    pet.addSteps(7)
    vi.advanceTimersByTime(24 * 3600_000)
    expect(activity.history.map((r) => [r.date, r.steps])).toEqual([
      ['2026-12-16', 1238],
      ['2026-12-17', 7],
    ])
    wrapper.unmount()
    pet.addSteps(3)
    vi.advanceTimersByTime(24 * 3600_000)
    expect(pet.dailySteps).toBe(3)
  })

  it('a day without steps adds no record but still restarts the counts', async () => {
    const activity = useActivityStore()
    useStepCounter()
    await send('idle', 80, [{ providerId: 'claude' }])
    vi.setSystemTime(at(2026, 12, 17, 0, 0, 1))
    expect(checkDay()).toBe(true)
    expect(activity.history).toEqual([])
    expect([activity.activeMinutes, activity.peakScore, activity.providerMinutes]).toEqual([0, 0, {}])
  })

  it('after a sleep over several days the record keeps the day it counted, found by the next update', async () => {
    const pet = usePetStore()
    const activity = useActivityStore()
    useStepCounter()
    await send('walk', 50)
    vi.setSystemTime(at(2026, 12, 19, 9))
    await send('walk', 60)
    expect(activity.history.map((r) => [r.date, r.steps])).toEqual([['2026-12-16', 11]])
    expect(activity.todayDate).toBe('2026-12-19')
    expect(pet.dailySteps).toBe(0)
  })

  it('keeps only the newest 90 closed days', () => {
    const activity = useActivityStore()
    for (let i = 1; i <= 91; i++) {
      activity.addHistoryRecord({ date: `d${i}`, steps: i, peakScore: 0, activeMinutes: 0, hourlySteps: [], providerMinutes: {} })
    }
    expect(activity.history).toHaveLength(90)
    expect([activity.history[0].date, activity.history[89].date]).toEqual(['d2', 'd91'])
  })
})
