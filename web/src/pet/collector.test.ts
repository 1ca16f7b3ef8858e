import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '@vue/test-utils'
import { COLLECT_EVERY_MS, COLLECTOR_NAME, usePeriodicCollection } from './collector'

const host = () =>
  defineComponent({
    setup() {
      usePeriodicCollection()
      return () => h('div')
    },
  })

describe('periodic full collection', () => {
  afterEach(() => {
    delete (globalThis as Record<string, unknown>)[COLLECTOR_NAME]
    vi.useRealTimers()
  })

  it('asks the shell for one every ten seconds while the pet view lives, and stops with it', () => {
    vi.useFakeTimers()
    const collect = vi.fn()
    ;(globalThis as Record<string, unknown>)[COLLECTOR_NAME] = collect
    const wrapper = mount(host())
    vi.advanceTimersByTime(COLLECT_EVERY_MS - 1)
    expect(collect).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    vi.advanceTimersByTime(2 * COLLECT_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(3)
    wrapper.unmount()
    vi.advanceTimersByTime(5 * COLLECT_EVERY_MS)
    expect(collect).toHaveBeenCalledTimes(3)
  })

  it('does nothing where the shell offers no collection (outside the shell, or with script flags of the user)', () => {
    vi.useFakeTimers()
    const spy = vi.spyOn(globalThis, 'setInterval')
    mount(host()).unmount()
    expect(spy).not.toHaveBeenCalled()
  })
})
