import { describe, expect, it } from 'vitest'
import { easeInOut, easeOut, motionKeyframes, poseAt, thereAndBack, type Pose } from './steppedMotion'
import { poseOf, SMOKE_FLIGHT, ZZZ_FLIGHT, type MoodParticle } from './moodParticles'

/** The keyframe sets in CSS text, as offset → declarations. */
function parse(css: string): Map<string, Array<{ offset: number; body: string }>> {
  const sets = new Map<string, Array<{ offset: number; body: string }>>()
  for (const m of css.matchAll(/@keyframes ([\w-]+) \{ (.*) \}/g)) {
    const frames = [...m[2]!.matchAll(/([\d.]+)% \{ ([^}]*) \}/g)].map((f) => ({ offset: Number(f[1]) / 100, body: f[2]! }))
    sets.set(m[1]!, frames)
  }
  return sets
}

describe('stepped motions', () => {
  it('hold at every moment the whole level the eased there-and-back curve rounds to', () => {
    for (const levels of [1, 2, 4]) {
      const steps = thereAndBack(levels)
      for (let t = 0; t < 1; t += 0.0013) {
        const curve = t < 0.5 ? easeInOut(2 * t) : 1 - easeInOut(2 * t - 1)
        const held = [...steps].reverse().find((s) => s.offset <= t)!.level
        expect(held, `${levels} levels at ${t.toFixed(4)}`).toBe(Math.round(levels * curve))
      }
      // Each level is entered once on the way up and once on the way down.
      expect(steps).toHaveLength(2 * levels + 1)
    }
  })

  it('reach the peaks and rests of the curves they replace', () => {
    const sets = parse(motionKeyframes())
    const cases: Array<[string, RegExp, RegExp]> = [
      ['breathe', /scale\(1\)/, /scale\(1\.03\)/],
      ['alert-bob', /translate: 0 0px/, /translate: 0 -2px/],
      ['soft-watch-glow', /drop-shadow\(0 0 6px rgba\(249, 115, 22, 0\.12\)\)/, /drop-shadow\(0 0 10px rgba\(249, 115, 22, 0\.22\)\)/],
      ['mood-breathe-slow', /scale\(1\) translateY\(0px\)/, /scale\(0\.97\) translateY\(1px\)/],
      ['mood-excited-shake', /translateX\(-0\.8px\) rotate\(-1\.5deg\)/, /translateX\(0\.8px\) rotate\(1\.5deg\)/],
    ]
    for (const [name, rest, peak] of cases) {
      const frames = sets.get(name)
      expect(frames, name).toBeDefined()
      expect(frames![0]!.offset, name).toBe(0)
      expect(frames!.at(-1)!.offset, name).toBe(1)
      expect(frames![0]!.body, name).toMatch(rest)
      expect(frames!.at(-1)!.body, name).toMatch(rest)
      expect(frames!.some((f) => peak.test(f.body)), name).toBe(true)
      const offsets = frames!.map((f) => f.offset)
      expect(offsets, name).toEqual([...offsets].sort((a, b) => a - b))
    }
  })

  it('move a flight on its eased keyframes', () => {
    const poses: Pose[] = [
      { offset: 0, opacity: 0, y: 0, scale: 1, rotate: 0 },
      { offset: 0.25, opacity: 1, y: -8, scale: 1, rotate: 0 },
      { offset: 1, opacity: 0, y: -20, scale: 0.5, rotate: 10 },
    ]
    expect(poseAt(poses, 0.25, easeOut)).toEqual({ opacity: 1, y: -8, scale: 1, rotate: 0 })
    expect(poseAt(poses, 0.125, easeOut).y).toBeCloseTo(-8 * easeOut(0.5), 6)
    expect(poseAt(poses, 0.625, easeOut).rotate).toBeCloseTo(10 * easeOut(0.5), 6)
    // A z and a puff: nothing before their delay, the keyframes' ends at their flight's end, nothing after.
    const z: MoodParticle = { id: 1, kind: 'zzz', left: 60, size: 8, delay: 300, born: 1000, letter: 'z' }
    const puff: MoodParticle = { id: 2, kind: 'smoke', left: 10, size: 6, delay: 80, born: 1000 }
    expect(poseOf(z, 1299)).toBeNull()
    expect(poseOf(z, 1300)).toEqual({ opacity: 0, y: 0, scale: 1, rotate: 0 })
    expect(poseOf(z, 1300 + 2800)).toEqual({ opacity: 0, y: -30, scale: 0.4, rotate: 15 })
    expect(poseOf(z, 1300 + 2801)).toBeNull()
    expect(poseOf(z, 1300 + 0.6 * 2800)!.y).toBeCloseTo(ZZZ_FLIGHT[2]!.y, 6)
    expect(poseOf(puff, 1080 + 800)).toEqual({ opacity: 0, y: -18, scale: 1.6, rotate: 0 })
    expect(poseOf(puff, 1080 + 0.2 * 800)!.opacity).toBeCloseTo(SMOKE_FLIGHT[1]!.opacity, 6)
  })
})
