import { describe, expect, it } from 'vitest'
import { SpritePlayer, type FrameClock } from './player'

/** A display that the test steps by hand, one callback per frame, with timers on the same time line. */
function fakeClock() {
  let pending: ((t: number) => void) | null = null
  let timer: { due: number; cb: () => void } | null = null
  let visible = true
  let now = 0
  let frames = 0
  const clock: FrameClock = {
    request: (cb) => {
      pending = cb
      return 1
    },
    cancel: () => {
      pending = null
    },
    visible: () => visible,
    after: (ms, cb) => {
      timer = { due: now + ms, cb }
      return 2
    },
    cancelAfter: () => {
      timer = null
    },
  }
  return {
    clock,
    setVisible: (v: boolean) => (visible = v),
    get waiting() {
      return pending !== null || timer !== null
    },
    /** Display frames that ran a callback. */
    get frames() {
      return frames
    },
    /** Runs display frames every `step` ms from `from` until `to`; a timer due before a frame fires first. */
    run(from: number, to: number, step = 1000 / 60) {
      for (let t = from; t <= to + 1e-9; t += step) {
        now = t
        if (timer && timer.due <= t) {
          const due = timer
          timer = null
          due.cb()
        }
        const cb = pending
        pending = null
        if (cb) frames++
        cb?.(t)
      }
    },
  }
}

function player(frameCount: number, fps: number, loop: boolean) {
  const display = fakeClock()
  const drawn: number[] = []
  const p = new SpritePlayer((f) => drawn.push(f), { frameCount, fps, loop }, display.clock)
  return { display, drawn, p }
}

describe('sprite pacing', () => {
  it('plays a non-looping animation once and stays on its last frame', () => {
    const { display, drawn, p } = player(4, 10, false)
    p.start()
    display.run(1000, 3000)
    expect(drawn).toEqual([0, 1, 2, 3])
    expect(p.running).toBe(false)
    expect(p.frame).toBe(3)
  })

  it('loops back to the first frame', () => {
    const { display, drawn, p } = player(3, 10, true)
    p.start()
    display.run(1000, 1600, 100)
    expect(drawn).toEqual([0, 1, 2, 0, 1, 2, 0, 1])
  })

  it('carries the remainder over, so a 6 fps skin on a 60 Hz display keeps its rate without drift', () => {
    const { display, drawn, p } = player(1000, 6, true)
    p.start()
    display.run(5000, 15000)
    // Ten seconds at 6 per second: 60 advances, give or take the frame at each end.
    expect(drawn.length - 1).toBeGreaterThanOrEqual(59)
    expect(drawn.length - 1).toBeLessThanOrEqual(61)
    // Between advances the page sleeps: a few display frames per advance, not all ten.
    expect(display.frames).toBeLessThanOrEqual(3 * drawn.length)
  })

  it('advances on the same display frames as a player woken every frame, also when timers run late', () => {
    const step = 1000 / 60
    const interval = 1000 / 6
    const expected: number[] = []
    let last = 0
    for (let t = 5000; t <= 8000 + 1e-9; t += step) {
      if (t - last < interval) continue
      last = t - ((t - last) % interval)
      expected.push(t)
    }
    for (const lateness of [0, 12]) {
      const display = fakeClock()
      const times: number[] = []
      let now = 0
      const p = new SpritePlayer(() => times.push(now), { frameCount: 1000, fps: 6, loop: true }, {
        ...display.clock,
        request: (cb) => display.clock.request((t) => cb((now = t))),
        after: (ms, cb) => display.clock.after(ms + lateness, cb),
      })
      p.start()
      display.run(5000, 8000)
      expect(times.slice(1)).toEqual(expected)
    }
  })

  it('does not ask for display frames while the page is hidden, and restarts at frame 0', () => {
    const { display, drawn, p } = player(4, 10, true)
    display.setVisible(false)
    p.start()
    expect(display.waiting).toBe(false)
    display.setVisible(true)
    p.start()
    display.run(1000, 1250, 100)
    p.stop()
    expect(display.waiting).toBe(false)
    p.start()
    expect(drawn).toEqual([0, 0, 1, 2, 3, 0])
  })
})
