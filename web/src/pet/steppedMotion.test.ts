import { describe, expect, it } from 'vitest'
import { easeInOut, easeOut, motionKeyframes, poseAt, sampledKeyframes, thereAndBack, type Pose } from './steppedMotion'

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
    // The particles' flights end where the eased keyframes end.
    expect(sets.get('me-zzz-drift')!.at(-1)!.body).toContain('opacity: 0; transform: translateY(-30px) scale(0.4) rotate(15deg)')
    expect(sets.get('me-smoke-puff')!.at(-1)!.body).toContain('opacity: 0; transform: translateY(-18px) scale(1.6) rotate(0deg)')
  })

  it('sample a flight on its eased keyframes, one pose a step', () => {
    const poses: Pose[] = [
      { offset: 0, opacity: 0, y: 0, scale: 1, rotate: 0 },
      { offset: 0.25, opacity: 1, y: -8, scale: 1, rotate: 0 },
      { offset: 1, opacity: 0, y: -20, scale: 0.5, rotate: 10 },
    ]
    expect(poseAt(poses, 0.25, easeOut)).toEqual({ opacity: 1, y: -8, scale: 1, rotate: 0 })
    expect(poseAt(poses, 0.125, easeOut).y).toBeCloseTo(-8 * easeOut(0.5), 6)
    expect(poseAt(poses, 0.625, easeOut).rotate).toBeCloseTo(10 * easeOut(0.5), 6)
    const frames = parse(sampledKeyframes('flight', poses, 1000, 125, easeOut)).get('flight')!
    expect(frames.map((f) => f.offset)).toEqual([0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1])
    expect(frames[2]!.body).toBe('opacity: 1; transform: translateY(-8px) scale(1) rotate(0deg);')
  })
})
