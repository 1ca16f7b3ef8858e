import { describe, expect, it } from 'vitest'
import { SpritePlayer, type FrameClock } from './player'

/** A display that the test steps by hand, one callback per frame. */
function fakeClock() {
  let pending: ((t: number) => void) | null = null
  let visible = true
  const clock: FrameClock = {
    request: (cb) => {
      pending = cb
      return 1
    },
    cancel: () => {
      pending = null
    },
    visible: () => visible,
  }
  return {
    clock,
    setVisible: (v: boolean) => (visible = v),
    get waiting() {
      return pending !== null
    },
    /** Runs display frames every `step` ms from `from` until `to`. */
    run(from: number, to: number, step = 1000 / 60) {
      for (let t = from; t <= to + 1e-9; t += step) {
        const cb = pending
        pending = null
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
