import { describe, expect, it } from 'vitest'
import { createParticleBeat, type BeatClock, type Flight } from './particleBeat'

function fakeClock(start: number) {
  let now = start
  const timers: Array<{ at: number; fn: () => void; live: boolean }> = []
  const clock: BeatClock = {
    now: () => now,
    after: (ms, fn) => {
      const t = { at: now + ms, fn, live: true }
      timers.push(t)
      return t
    },
    cancel: (h) => {
      ;(h as { live: boolean }).live = false
    },
  }
  /** Runs the timers due up to `to`, each a few ms late as real ones are. */
  const advance = (to: number) => {
    for (;;) {
      const next = timers.filter((t) => t.live && t.at <= to).sort((a, b) => a.at - b.at)[0]
      if (!next) break
      next.live = false
      now = next.at + 3
      next.fn()
    }
    now = to
  }
  return { clock, advance, pending: () => timers.filter((t) => t.live).length }
}

function flight(): Flight & { paused: boolean; target: { isConnected: boolean } } {
  const target = { isConnected: true }
  return {
    currentTime: null,
    paused: false,
    target,
    effect: { target } as unknown as AnimationEffect,
    pause() {
      this.paused = true
    },
  }
}

describe('particle beat', () => {
  it('pauses each flight and moves all of them together, once a beat, from the beat after their delay', () => {
    const { clock, advance } = fakeClock(1010)
    const beat = createParticleBeat(clock, 125)
    const a = flight()
    beat.add([a], 300)
    expect(a.paused).toBe(true)
    // Its flight starts at 1375 (the first beat after 1010 + 300), so its own time is 300 there.
    expect(a.currentTime).toBe(0)
    const b = flight()
    advance(1200)
    beat.add([b], 0)
    advance(1380)
    expect(a.currentTime).toBe(300)
    expect(b.currentTime).toBe(125)
    advance(2000)
    expect(a.currentTime).toBe(925)
    expect(b.currentTime).toBe(750)
  })

  it('moves with the sprite while it draws, and on its own beat a second after its frames stop', () => {
    const { clock, advance } = fakeClock(0)
    let now = 0
    const at = (t: number) => {
      advance(t)
      now = t
    }
    const beat = createParticleBeat(clock, 125)
    const a = flight()
    beat.frame()
    beat.add([a], 0)
    const seen: Array<[number, unknown]> = []
    const watch = () => seen.push([now, a.currentTime])
    // Sprite frames every 166 ms: the flight moves only on them, to the pose of the last beat.
    for (let t = 166; t <= 664; t += 166) {
      at(t)
      beat.frame()
      watch()
    }
    expect(seen).toEqual([
      [166, 125],
      [332, 250],
      [498, 375],
      [664, 625],
    ])
    // No frame at 1000; the own beat resumes once a second has passed since the last one.
    at(1600)
    expect(a.currentTime).toBe(625)
    at(1700)
    expect(a.currentTime).toBe(1625)
    at(1880)
    expect(a.currentTime).toBe(1875)
  })

  it('lets go of particles that left the page, and sleeps when none are flying', () => {
    const { clock, advance, pending } = fakeClock(0)
    const beat = createParticleBeat(clock, 125)
    const a = flight()
    const b = flight()
    beat.add([a, b], 0)
    a.target.isConnected = false
    advance(260)
    expect(beat.flying).toBe(1)
    b.target.isConnected = false
    advance(400)
    expect(beat.flying).toBe(0)
    expect(pending()).toBe(0)
    beat.add([flight()], 0)
    beat.clear()
    expect(beat.flying).toBe(0)
    expect(pending()).toBe(0)
  })
})
