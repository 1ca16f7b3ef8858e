import { describe, expect, it } from 'vitest'
import { SpritePlayer, type FrameClock } from './player'

/** Timers on a time line the test moves by hand; each fires `lateness` ms after it is due. */
function fakeClock(lateness = 0) {
  let now = 0
  let visible = true
  let timer: { due: number; cb: () => void } | null = null
  let wakes = 0
  const clock: FrameClock = {
    now: () => now,
    visible: () => visible,
    after: (ms, cb) => {
      timer = { due: now + Math.round(ms) + lateness, cb }
      return 1
    },
    cancelAfter: () => {
      timer = null
    },
  }
  return {
    clock,
    setVisible: (v: boolean) => (visible = v),
    get waiting() {
      return timer !== null
    },
    get wakes() {
      return wakes
    },
    get now() {
      return now
    },
    /** Fires every timer that falls due up to `to`. */
    run(to: number) {
      while (timer && timer.due <= to) {
        const due = timer
        timer = null
        now = due.due
        wakes++
        due.cb()
      }
      now = to
    },
  }
}

function player(frameCount: number, fps: number, loop: boolean, lateness = 0) {
  const display = fakeClock(lateness)
  const drawn: number[] = []
  const times: number[] = []
  const p = new SpritePlayer(
    (f) => {
      drawn.push(f)
      times.push(display.now)
    },
    { frameCount, fps, loop },
    display.clock,
  )
  return { display, drawn, times, p }
}

describe('sprite pacing', () => {
  it('plays a non-looping animation once and stays on its last frame', () => {
    const { display, drawn, p } = player(4, 10, false)
    p.start()
    display.run(3000)
    expect(drawn).toEqual([0, 1, 2, 3])
    expect(p.running).toBe(false)
    expect(p.frame).toBe(3)
  })

  it('loops back to the first frame', () => {
    const { display, drawn, p } = player(3, 10, true)
    p.start()
    display.run(700)
    expect(drawn).toEqual([0, 1, 2, 0, 1, 2, 0, 1])
  })

  it.each([
    ['on time', 0],
    ['with timers a few ms late', 7],
    ['with timers most of a frame late', 150],
  ])('keeps a 6 fps rate without drift and wakes once a frame, %s', (_, lateness) => {
    const { display, drawn, times, p } = player(1000, 6, true, lateness)
    p.start()
    display.run(10_000)
    expect(drawn.length - 1).toBeGreaterThanOrEqual(59)
    expect(drawn.length - 1).toBeLessThanOrEqual(60)
    expect(display.wakes).toBeLessThanOrEqual(drawn.length + 1)
    // Frame n is drawn within one timer's lateness of n × 1000 / 6, never before it.
    times.forEach((t, n) => {
      expect(t).toBeGreaterThanOrEqual((n * 1000) / 6 - 1)
      expect(t).toBeLessThanOrEqual((n * 1000) / 6 + lateness + 1)
    })
  })

  it('after a wake over a frame late (a throttled page) goes on one frame a wake, keeping the remainder', () => {
    const { display, drawn, times, p } = player(1000, 10, true, 250)
    p.start()
    display.run(1000)
    expect(drawn).toEqual([0, 1, 2, 3])
    expect(times).toEqual([0, 350, 650, 950])
  })

  it('does not wake while the page is hidden, and restarts at frame 0', () => {
    const { display, drawn, p } = player(4, 10, true)
    display.setVisible(false)
    p.start()
    expect(display.waiting).toBe(false)
    display.setVisible(true)
    p.start()
    display.run(display.now + 350)
    p.stop()
    expect(display.waiting).toBe(false)
    p.start()
    expect(drawn).toEqual([0, 0, 1, 2, 3, 0])
  })
})
