import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import { bridgeClient } from '@/platform/bridge'
import { useSettingsStore } from '@/stores/settings'
import { usePetStore } from '@/stores/pet'
import PetView from './PetView.vue'

const state = { socialVisible: false, missing: new Set<string>() }
let invoke: ReturnType<typeof vi.fn<(cmd: string, args?: Record<string, unknown>) => Promise<unknown>>>

const calls = () => invoke.mock.calls.map(([cmd, args]: [string, Record<string, unknown>?]) => (args && 'label' in args ? `${cmd} ${String(args.label)}` : cmd))

beforeEach(() => {
  // Every window call and command of the page goes through the one bridge client.
  invoke = vi.spyOn(bridgeClient(), 'invoke').mockImplementation((async (cmd: string, args: Record<string, unknown> = {}) => {
    if (state.missing.has(String(args.label))) throw new Error('window not found')
    if (cmd === 'plugin:window|is_visible') return state.socialVisible
    return null
  }) as never) as never
  state.socialVisible = false
  state.missing.clear()
})
afterEach(() => vi.useRealTimers())

async function mountPet(setupDone = true) {
  useSettingsStore().initialSetupCompleted = setupDone
  const wrapper = mount(PetView, { attachTo: document.body })
  await flushPromises()
  return wrapper
}

describe('pet view', () => {
  it('after set-up shows itself, passes the overlay setting on and follows moves and resizes with the tasks bubble', async () => {
    const wrapper = await mountPet()
    expect(calls()).toContain('plugin:window|show pet')
    expect(invoke).toHaveBeenCalledWith('set_show_over_fullscreen', { visible: true })

    invoke.mockClear()
    bridgeClient().dispatch('window-moved', { x: 5, y: 6 })
    bridgeClient().dispatch('window-resized', { width: 64, height: 70 })
    expect(calls()).toEqual(['sync_tasks_window_position', 'sync_tasks_window_position'])

    useSettingsStore().showOverFullscreen = false
    await nextTick()
    expect(invoke).toHaveBeenLastCalledWith('set_show_over_fullscreen', { visible: false })

    wrapper.unmount()
    invoke.mockClear()
    bridgeClient().dispatch('window-moved', { x: 1, y: 1 })
    expect(calls()).toEqual([])
  })

  it('on first run stays hidden and brings up the control panel with focus', async () => {
    const wrapper = await mountPet(false)
    const order = calls().filter((c) => c.startsWith('plugin:window'))
    expect(order.slice(0, 3)).toEqual(['plugin:window|hide pet', 'plugin:window|show social', 'plugin:window|set_focus social'])
    expect(order).not.toContain('plugin:window|show pet')
    wrapper.unmount()
  })

  it.each([
    [{ key: 't' }, true],
    [{ key: 'T', shiftKey: true }, true],
    [{ key: 't', metaKey: true }, false],
    [{ key: 't', ctrlKey: true }, false],
    [{ key: 'y' }, false],
  ])('key %j toggles the tasks bubble: %s', async (init, toggles) => {
    const wrapper = await mountPet()
    invoke.mockClear()
    window.dispatchEvent(new KeyboardEvent('keydown', init))
    expect(invoke.mock.calls.some(([cmd]) => cmd === 'toggle_tasks_window')).toBe(toggles)
    wrapper.unmount()
  })

  it('a secondary click toggles the control panel and is never a click, also right after one', async () => {
    vi.useFakeTimers()
    const wrapper = await mountPet()
    const pet = usePetStore()
    const play = vi.spyOn(pet, 'playInteraction')
    const root = wrapper.get('.pet-app')
    const canvas = wrapper.get('.pet-canvas')

    await root.trigger('pointerenter')
    await canvas.trigger('pointerdown', { button: 0 })
    await canvas.trigger('pointerup', { button: 0 })
    await canvas.trigger('pointerdown', { button: 2 })
    await canvas.trigger('pointerup', { button: 2 })
    const menu = new MouseEvent('contextmenu', { bubbles: true, cancelable: true })
    canvas.element.dispatchEvent(menu)
    expect(menu.defaultPrevented).toBe(true)
    await flushPromises()
    expect(calls()).toContain('plugin:window|show social')
    expect(calls()).toContain('plugin:window|set_focus social')
    // the secondary press is no second click: the first click still pats, nothing pokes
    vi.advanceTimersByTime(1000)
    expect(play.mock.calls).toEqual([['pat']])

    state.socialVisible = true
    invoke.mockClear()
    canvas.element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    await flushPromises()
    expect(calls()).toEqual(['plugin:window|is_visible social', 'plugin:window|hide social'])

    // no control panel: nothing happens and nothing throws
    state.missing.add('social')
    canvas.element.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))
    await flushPromises()
    wrapper.unmount()
  })

  it('sizes the window to the skin plus its margins once, 100 ms after start', async () => {
    vi.useFakeTimers()
    const wrapper = await mountPet()
    vi.advanceTimersByTime(100)
    const sizes = invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:window|set_size').map(([, args]) => args?.value)
    expect(sizes).toEqual([{ type: 'Logical', width: 64, height: 70 }])
    wrapper.unmount()
  })
})
