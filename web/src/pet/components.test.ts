import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { useSkinStore } from '@/stores/skin'
import { checkManifest } from '@/model/manifest'
import { PET_SOURCE, createStillPet, type PetRenderSource } from './petSource'
import PetRenderer from './PetRenderer.vue'
import PetEffects from './PetEffects.vue'
import MoodEffect from './MoodEffect.vue'
import { spriteFrameDrawn } from './framePacer'
import LottieRenderer from './LottieRenderer.vue'
import { flushPromises } from '@vue/test-utils'
import { makeRoom } from './particles'

vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  fetchJson: () => Promise.reject(new Error('offline')),
}))

const lottie = vi.hoisted(() => ({ loads: [] as Array<Record<string, unknown>>, destroyed: [] as string[] }))

vi.mock('@/platform/lottie', () => ({
  loadLottieAnimation: async (options: Record<string, unknown>) => {
    lottie.loads.push(options)
    return { destroy: () => lottie.destroyed.push(String(options.path)) }
  },
  destroyLottieAnimation: (a: { destroy(): void } | null) => a?.destroy(),
}))

type MutablePet = { -readonly [K in keyof PetRenderSource]: PetRenderSource[K] }

function mountWithPet(component: unknown, props: Record<string, unknown> = {}) {
  const pet = createStillPet() as MutablePet
  const wrapper = mount(component as never, {
    props: props as never,
    global: { plugins: [getActivePinia()!], provide: { [PET_SOURCE as symbol]: pet } },
  })
  return { wrapper, pet }
}

function useSkin(raw: Record<string, unknown>) {
  const skin = useSkinStore()
  skin.currentManifest = checkManifest(raw, 'test')!
  return skin
}

const spriteSkin = {
  format: 'sprite',
  size: { width: 65, height: 38 },
  animations: {
    idle: { file: 'idle.png', loop: true, sprite: { frameWidth: 44, frameHeight: 31, frameCount: 6, columns: 6, fps: 6 } },
    walk: { file: 'walk.png', loop: true },
  },
}

afterEach(() => vi.useRealTimers())

describe('pet renderer', () => {
  it('picks the renderer by format and sizes the box from the manifest', async () => {
    useSkin(spriteSkin)
    const { wrapper, pet } = mountWithPet(PetRenderer)
    const box = wrapper.get('.pet-renderer')
    expect(box.attributes('style')).toContain('width: 65px; height: 38px')
    // Idle, the sprite breathes on its own frames: the canvas draws at the display's pixels over the box
    // and a 2 px margin; walking, it draws at the frame's size.
    const canvas = wrapper.get('canvas')
    expect([canvas.attributes('width'), canvas.attributes('height'), canvas.attributes('data-breath')]).toEqual(['69', '42', 'breathe'])

    pet.resolvedAnimationState = 'walk'
    await nextTick()
    // Missing sprite fields draw with the defaults.
    expect(wrapper.get('canvas').attributes('width')).toBe('128')

    useSkin({ ...spriteSkin, format: 'lottie' })
    await nextTick()
    expect(wrapper.find('.lottie-renderer').exists()).toBe(true)
    useSkin({ ...spriteSkin, format: 'gif' })
    await nextTick()
    expect(wrapper.get('img').attributes()).toMatchObject({ src: '/skins/test/walk.png', alt: 'walk.png' })

    useSkin({ format: 'sprite', animations: {} })
    await nextTick()
    expect(wrapper.get('.pet-renderer').element.children).toHaveLength(0)
  })

  it.each([
    [{ movementState: 'idle', resolvedAnimationState: 'idle' }, ['breathing', 'breath-drawn']],
    [{ movementState: 'walk', resolvedAnimationState: 'walk' }, []],
    [{ resolvedAnimationState: 'sleepy', workflowExpression: 'blocked', miniPulse: 'urgent', attentionLevel: 3 }, ['mood-sleepy', 'workflow-blocked', 'mini-pulse-urgent', 'attention-high']],
    [{ resolvedAnimationState: 'wave', workflowExpression: 'waiting', attentionLevel: 1 }, ['interact-wave', 'workflow-waiting']],
    [{ resolvedAnimationState: 'excited', workflowExpression: 'idle', miniPulse: 'none' }, ['mood-excited']],
  ])('state classes for %j', async (state, expected) => {
    useSkin(spriteSkin)
    const { wrapper, pet } = mountWithPet(PetRenderer)
    Object.assign(pet, state)
    await nextTick()
    const classes = wrapper.get('.pet-renderer').classes().filter((c) => c !== 'pet-renderer')
    expect(classes.sort()).toEqual([...expected].sort())
  })

  it('withholds the interaction class for one render on every tick, so two pats squish twice', async () => {
    useSkin(spriteSkin)
    const { wrapper, pet } = mountWithPet(PetRenderer)
    const seen: boolean[] = []
    const record = () => seen.push(wrapper.get('.pet-renderer').classes().includes('interact-pat'))
    pet.resolvedAnimationState = 'pat'
    await nextTick()
    record()
    for (let i = 0; i < 2; i++) {
      pet.interactionTick++
      await nextTick()
      record()
      await nextTick()
      await nextTick()
      record()
    }
    expect(seen).toEqual([true, false, true, false, true])
  })

  it('sets the container mini class and the pulse cycle variable', async () => {
    useSkin(spriteSkin)
    const { wrapper, pet } = mountWithPet(PetRenderer)
    Object.assign(pet, { miniMode: 'watch', pulseCycleMs: 3200 })
    await nextTick()
    expect(wrapper.get('.pet-canvas').classes()).toContain('mini-watch')
    expect(wrapper.get('.pet-renderer').attributes('style')).toContain('--pulse-cycle-ms: 3200ms')
  })
})

describe('lottie renderer', () => {
  it('plays through the light player, replacing and finally destroying the animation', async () => {
    lottie.loads.length = 0
    lottie.destroyed.length = 0
    const wrapper = mount(LottieRenderer, { props: { src: '/skins/x/a.json', loop: true } })
    await flushPromises()
    expect(lottie.loads[0]).toMatchObject({ renderer: 'svg', loop: true, autoplay: true, path: '/skins/x/a.json' })
    expect(lottie.loads[0].container).toBe(wrapper.get('.lottie-renderer').element)
    await wrapper.setProps({ src: '/skins/x/b.json', loop: false })
    await flushPromises()
    expect(lottie.destroyed).toEqual(['/skins/x/a.json'])
    expect(lottie.loads[1]).toMatchObject({ loop: false, path: '/skins/x/b.json' })
    wrapper.unmount()
    expect(lottie.destroyed).toEqual(['/skins/x/a.json', '/skins/x/b.json'])
  })
})

describe('particles', () => {
  it('a pat makes two hearts, a poke one mark, each gone after 1.2 s, never more than 15 alive', async () => {
    vi.useFakeTimers()
    const { wrapper, pet } = mountWithPet(PetEffects)
    const emojis = () => wrapper.findAll('.pet-particle').map((p) => p.text())
    pet.interactionState = 'pat'
    pet.interactionTick++
    await nextTick()
    expect(emojis()).toEqual(['❤️', '💕'])
    pet.interactionState = 'poke'
    pet.interactionTick++
    await nextTick()
    expect(emojis()).toEqual(['❤️', '💕', '❗'])
    vi.advanceTimersByTime(1200)
    await nextTick()
    expect(emojis()).toEqual([])

    pet.interactionState = 'pat'
    for (let i = 0; i < 12; i++) {
      pet.interactionTick++
      await nextTick()
      expect(emojis().length).toBeLessThanOrEqual(15)
    }
    expect(emojis()).toHaveLength(15)
  })

  it.each([
    ['sleepy', '.me-zzz', 1500],
    ['excited', '.me-smoke', 300],
  ])('mood %s spawns at once and on its period, and clears on a mood change', async (mood, selector, period) => {
    vi.useFakeTimers()
    const wrapper = mount(MoodEffect, { props: { mood } })
    await nextTick()
    const first = wrapper.findAll(selector).length
    expect(first).toBeGreaterThanOrEqual(2)
    expect(first).toBeLessThanOrEqual(3)
    vi.advanceTimersByTime(period - 1)
    await nextTick()
    expect(wrapper.findAll(selector)).toHaveLength(first)
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(wrapper.findAll(selector).length).toBeGreaterThanOrEqual(first + 2)
    await wrapper.setProps({ mood: 'normal' })
    expect(wrapper.findAll('.me-zzz, .me-smoke')).toHaveLength(0)
    vi.advanceTimersByTime(5000)
    await nextTick()
    expect(wrapper.findAll('.me-zzz, .me-smoke')).toHaveLength(0)
  })

  it("steps the z's on a sleeping sprite's slow frames, and on a beat of their own only once it stops drawing", async () => {
    vi.useFakeTimers()
    const draws = vi.fn()
    const original = HTMLCanvasElement.prototype.getContext
    const noop = () => undefined
    HTMLCanvasElement.prototype.getContext = function () {
      const painter = { setTransform: noop, save: noop, restore: noop, translate: noop, scale: noop, rotate: noop, fillText: noop }
      return { ...painter, clearRect: draws, measureText: () => ({ width: 5 }) } as never
    } as typeof original
    try {
      const wrapper = mount(MoodEffect, { props: { mood: 'sleepy' } })
      await nextTick()
      draws.mockClear()
      // Two sprite frames a second for a second: one drawing each, none between them.
      for (let i = 0; i < 2; i++) {
        spriteFrameDrawn()
        vi.advanceTimersByTime(500)
      }
      expect(draws).toHaveBeenCalledTimes(2)
      // The sprite stops: within a second the z's go on by themselves.
      draws.mockClear()
      vi.advanceTimersByTime(1400)
      expect(draws.mock.calls.length).toBeGreaterThanOrEqual(1)
      wrapper.unmount()
    } finally {
      HTMLCanvasElement.prototype.getContext = original
    }
  })

  it('draws its letters in whole pixel sizes from 6 to 11, so the glyph cache stays small', async () => {
    vi.useFakeTimers()
    const wrapper = mount(MoodEffect, { props: { mood: 'sleepy' } })
    const sizes = new Set<string>()
    for (let i = 0; i < 40; i++) {
      await nextTick()
      // Each z's marker is as wide as its letter's font size.
      for (const el of wrapper.findAll('.me-zzz')) sizes.add((el.element as HTMLElement).style.width)
      vi.advanceTimersByTime(1500)
    }
    expect([...sizes].every((s) => /^([6-9]|1[01])px$/.test(s))).toBe(true)
    expect(sizes.size).toBeGreaterThan(3)
    wrapper.unmount()
  })

  it('makes no particles while the window is hidden and starts afresh when it shows again', async () => {
    const setVisibility = (state: 'hidden' | 'visible') => {
      Object.defineProperty(document, 'visibilityState', { value: state, configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
    }
    vi.useFakeTimers()
    const wrapper = mount(MoodEffect, { props: { mood: 'excited' } })
    const count = async () => {
      await nextTick()
      return wrapper.findAll('.me-smoke').length
    }
    try {
      expect(await count()).toBeGreaterThanOrEqual(2)
      setVisibility('hidden')
      expect(await count()).toBe(0)
      vi.advanceTimersByTime(3000)
      expect(await count()).toBe(0)
      setVisibility('visible')
      expect(await count()).toBeGreaterThanOrEqual(2)
      vi.advanceTimersByTime(300)
      expect(await count()).toBeGreaterThanOrEqual(4)
    } finally {
      delete (document as { visibilityState?: string }).visibilityState
      wrapper.unmount()
    }
  })
})

describe('particle cap', () => {
  it.each([
    [[1, 2, 3, 4, 5], 5, 2, [3, 4, 5]],
    [[1, 2, 3], 5, 2, [1, 2, 3]],
    [[1, 2], 1, 3, []],
  ])('%j with cap %d adding %d keeps %j', (alive, cap, adding, kept) => {
    expect(makeRoom(alive, cap, adding)).toEqual(kept)
  })
})
