import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { COLLECT_EVERY_MS, COLLECT_HIDDEN_EVERY_MS, COLLECT_OPTIONS, COLLECTOR_NAME, usePeriodicCollection } from './collector'

const host = () =>
  defineComponent({
    setup() {
      usePeriodicCollection()
      return () => h('div')
    },
  })

function setHidden(hidden: boolean): void {
  Object.defineProperty(document, 'visibilityState', { value: hidden ? 'hidden' : 'visible', configurable: true })
  document.dispatchEvent(new Event('visibilitychange'))
}

describe('periodic full collection', () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>)[COLLECTOR_NAME]
    setHidden(false)
    vi.useRealTimers()
  })

  function collector() {
    vi.useFakeTimers()
    const collect = vi.fn()
    ;(globalThis as Record<string, unknown>)[COLLECTOR_NAME] = collect
    return collect
  }

  it('asks the shell for one every thirty seconds while the pet view lives, and stops with it', () => {
    const collect = collector()
    const wrapper = mount(host())
    vi.advanceTimersByTime(COLLECT_EVERY_MS - 1)
    expect(collect).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    vi.advanceTimersByTime(2 * COLLECT_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(3)
    // One major pass each time, not the engine's repeat-until-nothing-is-freed collection.
    expect(collect.mock.calls.every((args) => args.length === 1 && args[0] === COLLECT_OPTIONS)).toBe(true)
    expect(COLLECT_OPTIONS).toEqual({ type: 'major', execution: 'async' })
    wrapper.unmount()
    vi.advanceTimersByTime(5 * COLLECT_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(3)
  })

  it('collects once a minute while the page is hidden, and at once on showing when thirty seconds have passed', () => {
    const collect = collector()
    const wrapper = mount(host())
    vi.advanceTimersByTime(COLLECT_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(1)
    setHidden(true)
    vi.advanceTimersByTime(COLLECT_HIDDEN_EVERY_MS - 1)
    expect(collect).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1)
    expect(collect).toHaveBeenCalledTimes(2)
    // Shown 30 s after the last one: overdue, so it runs now and then every thirty seconds again.
    vi.advanceTimersByTime(30_000)
    setHidden(false)
    vi.advanceTimersByTime(0)
    expect(collect).toHaveBeenCalledTimes(3)
    vi.advanceTimersByTime(COLLECT_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(4)
    // Hidden and shown again within the period: the visible cadence is kept, nothing extra runs.
    vi.advanceTimersByTime(3_000)
    setHidden(true)
    setHidden(false)
    vi.advanceTimersByTime(COLLECT_EVERY_MS - 3_001)
    expect(collect).toHaveBeenCalledTimes(4)
    vi.advanceTimersByTime(1)
    expect(collect).toHaveBeenCalledTimes(5)
    wrapper.unmount()
    setHidden(true)
    vi.advanceTimersByTime(5 * COLLECT_HIDDEN_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(5)
  })

  it('does nothing where the shell offers no collection (outside the shell, or with script flags of the user)', () => {
    vi.useFakeTimers()
    const spy = vi.spyOn(globalThis, 'setTimeout')
    mount(host()).unmount()
    expect(spy).not.toHaveBeenCalled()
  })
})
