import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import { BOB_CYCLE_MS, bobSteps, useBubbleBob } from './bubbleBob'
import { easeInOut } from './steppedMotion'

describe('alert bubble bob', () => {
  afterEach(() => vi.useRealTimers())

  it('eases like CSS ease-in-out', () => {
    expect(easeInOut(0)).toBeCloseTo(0, 6)
    expect(easeInOut(0.5)).toBeCloseTo(0.5, 6)
    expect(easeInOut(1)).toBeCloseTo(1, 6)
    expect(easeInOut(0.25)).toBeCloseTo(0.1292, 3)
  })

  it('steps through the same whole pixels as the eased keyframes 0, 2 px, 0', () => {
    const steps = bobSteps()
    expect(steps.map((s) => s.px)).toEqual([0, 1, 2, 1, 0])
    const half = BOB_CYCLE_MS / 2
    for (let t = 0; t < BOB_CYCLE_MS; t += 7) {
      const progress = t < half ? easeInOut(t / half) : 1 - easeInOut((t - half) / half)
      const shown = [...steps].reverse().find((s) => s.at <= t)!.px
      expect(shown, `at ${t} ms`).toBe(Math.round(2 * progress))
    }
  })

  it('wakes a handful of times a cycle while active and rests at 0 when it ends', async () => {
    vi.useFakeTimers()
    const active = ref(true)
    const seen: number[] = []
    const Probe = defineComponent(() => {
      const lift = useBubbleBob(() => active.value)
      return () => {
        seen.push(lift.value)
        return h('div')
      }
    })
    const wrapper = mount(Probe)
    const timersBefore = vi.getTimerCount()
    for (let t = 0; t < 2 * BOB_CYCLE_MS; t += 100) {
      await vi.advanceTimersByTimeAsync(100)
    }
    expect(timersBefore).toBe(1)
    expect(new Set(seen)).toEqual(new Set([0, 1, 2]))
    // Two cycles: each visible change renders once, four a cycle.
    expect(seen.length).toBeLessThanOrEqual(1 + 2 * 4 + 1)
    active.value = false
    await vi.advanceTimersByTimeAsync(0)
    expect(vi.getTimerCount()).toBe(0)
    expect(seen.at(-1)).toBe(0)
    wrapper.unmount()
  })
})
