import { afterEach, describe, expect, it, vi } from 'vitest'
import { createFramePacer, RELEASE_AFTER_MS, REREAD_AFTER_MS } from './framePacer'

/** Enough of a CSS animation on the document timeline for the pacer. */
class FakeAnimation {
  playState: 'running' | 'paused' | 'idle' = 'running'
  private startTime: number
  private held = 0
  constructor(
    private readonly clock: { t: number },
    private readonly iterations: number,
    startedAt: number,
  ) {
    this.startTime = startedAt
  }
  effect = { getComputedTiming: () => ({ iterations: this.iterations }) }
  get currentTime(): number {
    return this.playState === 'paused' ? this.held : this.clock.t - this.startTime
  }
  set currentTime(v: number) {
    if (this.playState === 'paused') this.held = v
    else this.startTime = this.clock.t - v
  }
  pause(): void {
    this.held = this.currentTime
    this.playState = 'paused'
  }
  play(): void {
    this.startTime = this.clock.t - this.held
    this.playState = 'running'
  }
  cancel(): void {
    this.playState = 'idle'
  }
}

function setup(...animations: Array<[iterations: number, startedAt: number]>) {
  const clock = { t: 0 }
  const list = animations.map(([n, at]) => new FakeAnimation(clock, n, at))
  const el = { getAnimations: () => list } as unknown as Element
  const pacer = createFramePacer(() => el, () => clock.t)
  return { clock, list, pacer }
}

describe('frame pacer', () => {
  afterEach(() => vi.useRealTimers())

  it('holds endless motions between frames and moves them to their own time on each frame', () => {
    vi.useFakeTimers()
    const { clock, list, pacer } = setup([Infinity, 100], [1, 100])
    const [endless, once] = list
    clock.t = 1000
    pacer.frame()
    expect(endless!.playState).toBe('paused')
    expect(endless!.currentTime).toBe(900)
    // A motion that ends on its own is left to run.
    expect(once!.playState).toBe('running')
    clock.t = 1100
    expect(endless!.currentTime).toBe(900)
    clock.t = 1167
    pacer.frame()
    expect(endless!.currentTime).toBe(1067)
    pacer.stop()
  })

  it('lets the motions run again when frames stop, and picks them up where they are when frames return', () => {
    vi.useFakeTimers()
    const { clock, list, pacer } = setup([Infinity, 0])
    const [endless] = list
    clock.t = 500
    pacer.frame()
    clock.t = 500 + RELEASE_AFTER_MS - 1
    vi.advanceTimersByTime(RELEASE_AFTER_MS - 1)
    expect(endless!.playState).toBe('paused')
    clock.t = 500 + RELEASE_AFTER_MS
    vi.advanceTimersByTime(1)
    expect(endless!.playState).toBe('running')
    // Running on its own from where it was held: no jump when the sprite comes back.
    clock.t = 2000
    const ownTime = endless!.currentTime
    pacer.frame()
    expect(endless!.playState).toBe('paused')
    expect(endless!.currentTime).toBe(ownTime)
    pacer.stop()
    expect(endless!.playState).toBe('running')
    expect(vi.getTimerCount()).toBe(0)
  })

  it('moves a step-end motion only when its step changes, and lets it go on in step', () => {
    vi.useFakeTimers()
    const clock = { t: 0 }
    const motion = new FakeAnimation(clock, Infinity, 0)
    const offsets = [0, 0.25, 0.5]
    Object.assign(motion.effect, {
      getComputedTiming: () => ({ iterations: Infinity, duration: 1000, delay: 0, direction: 'normal', easing: 'linear' }),
      getKeyframes: () => offsets.map((computedOffset) => ({ computedOffset, easing: 'step-end' })),
    })
    const seeks: number[] = []
    const own = Object.getOwnPropertyDescriptor(FakeAnimation.prototype, 'currentTime')!
    Object.defineProperty(motion, 'currentTime', {
      get: () => own.get!.call(motion),
      set: (v: number) => {
        seeks.push(v)
        own.set!.call(motion, v)
      },
    })
    const el = { getAnimations: () => [motion] } as unknown as Element
    const pacer = createFramePacer(() => el, () => clock.t)
    for (const t of [100, 167, 233, 300, 367, 500, 667, 1000, 1100]) {
      clock.t = t
      pacer.frame()
    }
    // Steps begin at 0, 250 and 500 of every 1000: one seek per step reached.
    expect(seeks).toEqual([100, 300, 500, 1000])
    clock.t = 1100 + RELEASE_AFTER_MS
    vi.advanceTimersByTime(RELEASE_AFTER_MS)
    expect(motion.playState).toBe('running')
    expect(motion.currentTime).toBe(clock.t)
  })

  it('reads the motions again only after a change in the page, a motion let go, or a second', () => {
    vi.useFakeTimers()
    const clock = { t: 0 }
    let wall = 0
    const motion = new FakeAnimation(clock, Infinity, 0)
    const keyframeReads = vi.fn(() => [{ computedOffset: 0, easing: 'step-end' }])
    Object.assign(motion.effect, {
      getComputedTiming: () => ({ iterations: Infinity, duration: 1000, delay: 0, direction: 'normal', easing: 'linear' }),
      getKeyframes: keyframeReads,
    })
    const gone = new FakeAnimation(clock, Infinity, 0)
    let list: FakeAnimation[] = [motion, gone]
    const reads = vi.fn(() => list)
    const el = { getAnimations: reads } as unknown as Element
    let changed = () => {}
    const watch = vi.fn((_: Element, onChange: () => void) => {
      changed = onChange
      return () => {}
    })
    const pacer = createFramePacer(() => el, () => clock.t, watch, () => wall)
    const frames = (n: number) => {
      for (let i = 0; i < n; i++) {
        clock.t += 167
        wall += 167
        pacer.frame()
      }
    }
    frames(5)
    expect(reads).toHaveBeenCalledTimes(1)
    expect(keyframeReads).toHaveBeenCalledTimes(1)
    expect(watch).toHaveBeenCalledTimes(1)
    // A class changed somewhere: read at once for what it ended, and for pacing on the next frame.
    changed()
    expect(reads).toHaveBeenCalledTimes(2)
    frames(1)
    expect(reads).toHaveBeenCalledTimes(3)
    // The element let a motion go without a change the watch sees: it is not paused back into being.
    gone.playState = 'idle'
    list = [motion]
    frames(1)
    expect(gone.playState).toBe('idle')
    frames(1)
    expect(reads).toHaveBeenCalledTimes(4)
    // Nothing changes: read again once a second all the same.
    wall += REREAD_AFTER_MS
    frames(1)
    expect(reads).toHaveBeenCalledTimes(5)
    pacer.stop()
  })

  it('ends the motions its element no longer names, which the engine would keep once paused, one per listed name kept', () => {
    vi.useFakeTimers()
    const clock = { t: 1000 }
    const named = (name: string) => Object.assign(new FakeAnimation(clock, Infinity, 0), { animationName: name })
    // The engine lists the motions the style runs first, then those left over from earlier styles.
    const [breathe, sleepy, oldBreathe] = [named('breathe'), named('mood-breathe-slow'), named('breathe')]
    const transition = new FakeAnimation(clock, 1, 0)
    let style = 'breathe'
    const el = {
      getAnimations: () => [breathe, transition, sleepy, oldBreathe].filter((a) => a.playState !== 'idle'),
      ownerDocument: { defaultView: { getComputedStyle: () => ({ animationName: style }) } },
    } as unknown as Element
    let changed = () => {}
    const pacer = createFramePacer(() => el, () => clock.t, (_, onChange) => ((changed = onChange), () => {}))
    pacer.frame()
    expect([breathe.playState, sleepy.playState, oldBreathe.playState, transition.playState]).toEqual(['paused', 'idle', 'idle', 'running'])
    // The style changes while no frames come: the held motion it dropped is ended all the same.
    style = 'none'
    changed()
    expect(breathe.playState).toBe('idle')
    pacer.stop()
  })

  it('does nothing without an element or a timeline', () => {
    const pacer = createFramePacer(() => null, () => 0)
    expect(() => pacer.frame()).not.toThrow()
    const el = { getAnimations: () => [] } as unknown as Element
    expect(() => createFramePacer(() => el, () => null).frame()).not.toThrow()
  })
})
