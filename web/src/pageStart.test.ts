import { describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { usePetStore } from '@/stores/pet'

const bus = vi.hoisted(() => ({ handler: null as null | ((event: { payload: unknown }) => void) }))

vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  getCurrentWindow: () => ({ label: 'pet', hide: async () => undefined, onCloseRequested: async () => () => undefined }),
  listen: vi.fn(async (event: string, handler: (event: { payload: unknown }) => void) => {
    if (event === 'monitor-update') bus.handler = handler
    return () => undefined
  }),
}))

const App = (await import('@/App.vue')).default

describe('a page start', () => {
  it('brings a monitor update through to the pet', async () => {
    const wrapper = mount(App, { global: { plugins: [getActivePinia()!] } })
    await nextTick()
    const pet = usePetStore()
    expect(pet.workflowSemanticState).toBe('idle')
    bus.handler!({
      payload: { workflowState: 'blocked', workflowMessage: '构建卡住了', reminderNeeded: true, timestamp: Date.now(), score: 30, movement: 'walk' },
    })
    await nextTick()
    expect([pet.workflowSemanticState, pet.statusBubbleText, pet.bubbleVisible]).toEqual(['blocked', '构建卡住了', true])
    wrapper.unmount()
  })
})
