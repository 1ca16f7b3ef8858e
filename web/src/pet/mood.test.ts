import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { usePetStore } from '@/stores/pet'
import { useMoodDriver } from './mood'

const Root = defineComponent({
  setup() {
    useMoodDriver()
    return () => h('div')
  },
})

function start() {
  const pinia = createPinia()
  setActivePinia(pinia)
  const wrapper = mount(Root, { global: { plugins: [pinia] } })
  return { pet: usePetStore(), wrapper }
}

async function move(pet: ReturnType<typeof usePetStore>, movement: 'idle' | 'walk' | 'run' | 'sprint', score: number) {
  pet.setMovement(movement, score)
  await nextTick()
}

beforeEach(() => vi.useFakeTimers({ now: Date.UTC(2026, 11, 16, 8, 0, 0) }))
afterEach(() => vi.useRealTimers())

describe('mood driver', () => {
  it('a high score while walking excites at the next movement change or tick', async () => {
    const { pet } = start()
    await move(pet, 'walk', 92)
    expect(pet.moodState).toBe('excited')
    await move(pet, 'run', 40)
    expect(pet.moodState).toBe('normal')
    pet.setMovement('run', 95)
    await nextTick()
    expect(pet.moodState).toBe('normal')
    vi.advanceTimersByTime(10_000)
    expect(pet.moodState).toBe('excited')
  })

  it('a sprint at a modest score excites at the change and calms at the next tick', async () => {
    const { pet } = start()
    await move(pet, 'sprint', 80)
    expect(pet.moodState).toBe('excited')
    vi.advanceTimersByTime(10_000)
    expect(pet.moodState).toBe('normal')
  })

  it('ten idle minutes make the pet sleepy; moving wakes it at once', async () => {
    const { pet } = start()
    vi.advanceTimersByTime(590_000)
    expect(pet.moodState).toBe('normal')
    vi.advanceTimersByTime(10_000)
    expect(pet.moodState).toBe('sleepy')
    await move(pet, 'walk', 20)
    expect(pet.moodState).toBe('normal')
    // the idle clock starts over after moving
    await move(pet, 'idle', 0)
    vi.advanceTimersByTime(590_000)
    expect(pet.moodState).toBe('normal')
  })

  it('a benchmark may shorten the idle wait before sleep, never lengthen it', async () => {
    const global = globalThis as { __KESTRO_SLEEPY_AFTER_MS__?: unknown }
    try {
      for (const [set, asleepAt] of [
        [15_000, 20_000],
        [1_200_000, 600_000],
        ['15000', 600_000],
        [-1, 600_000],
      ] as const) {
        global.__KESTRO_SLEEPY_AFTER_MS__ = set
        const { pet, wrapper } = start()
        vi.advanceTimersByTime(asleepAt - 10_000)
        expect(pet.moodState, `${set}`).toBe('normal')
        vi.advanceTimersByTime(10_000)
        expect(pet.moodState, `${set}`).toBe('sleepy')
        wrapper.unmount()
      }
    } finally {
      delete global.__KESTRO_SLEEPY_AFTER_MS__
    }
  })

  it('a pat keeps the mood through a tick, and unmounting stops the ticks', async () => {
    const { pet, wrapper } = start()
    pet.setMood('excited')
    vi.advanceTimersByTime(9_000)
    pet.playInteraction('pat')
    vi.advanceTimersByTime(1_000)
    expect(pet.moodState).toBe('excited')
    vi.advanceTimersByTime(10_000)
    expect(pet.moodState).toBe('normal')
    wrapper.unmount()
    pet.setMood('excited')
    vi.advanceTimersByTime(30_000)
    expect(pet.moodState).toBe('excited')
  })
})
