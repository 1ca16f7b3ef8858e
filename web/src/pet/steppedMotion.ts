// The pet's endless CSS motions as whole steps. A smoothly eased animation makes the engine draw and
// composite the window on every display frame, 60 times a second, to move the pet by fractions of a
// pixel; the same curve cut into the steps a viewer can see costs a frame only when something changes.
// The keyframes below follow the eased curves exactly at each step and hold in between (step-end).

/** A CSS cubic-bezier timing function with its end points at (0, 0) and (1, 1). */
export function cubicBezier(x1: number, y1: number, x2: number, y2: number): (x: number) => number {
  const bez = (s: number, p1: number, p2: number) => 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s
  return (x) => {
    if (x <= 0) return 0
    if (x >= 1) return 1
    // x(s) is increasing on [0, 1]: find s by bisection.
    let lo = 0
    let hi = 1
    for (let i = 0; i < 40; i++) {
      const mid = (lo + hi) / 2
      if (bez(mid, x1, x2) < x) lo = mid
      else hi = mid
    }
    return bez((lo + hi) / 2, y1, y2)
  }
}

export const easeInOut = cubicBezier(0.42, 0, 0.58, 1)
export const easeOut = cubicBezier(0, 0, 0.58, 1)

/** The progress at which an increasing eased curve reaches `value` (0…1). */
export function reach(ease: (x: number) => number, value: number): number {
  let lo = 0
  let hi = 1
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2
    if (ease(mid) < value) lo = mid
    else hi = mid
  }
  return (lo + hi) / 2
}

export interface Step {
  /** Where in the cycle (0…1) the step begins. */
  offset: number
  /** 0 at rest … `levels` at the peak. */
  level: number
}

/**
 * A cycle that rests at 0 % and 100 % and peaks at 50 %, eased each way, in `levels` steps up and as
 * many down: each step begins where the eased curve, rounded to whole levels, changes.
 */
export function thereAndBack(levels: number, ease: (x: number) => number = easeInOut): Step[] {
  const steps: Step[] = [{ offset: 0, level: 0 }]
  for (let k = 1; k <= levels; k++) steps.push({ offset: reach(ease, (k - 0.5) / levels) / 2, level: k })
  for (let k = levels - 1; k >= 0; k--) steps.push({ offset: 0.5 + (1 - reach(ease, (k + 0.5) / levels)) / 2, level: k })
  return steps
}

const percent = (offset: number) => `${+(offset * 100).toFixed(3)}%`
const num = (v: number) => +v.toFixed(4)

/** `@keyframes` text for a there-and-back cycle; `at(f)` gives the declarations at fraction f of the peak. */
export function thereAndBackKeyframes(name: string, levels: number, at: (fraction: number) => string): string {
  const frames = thereAndBack(levels).map((s) => `${percent(s.offset)} { ${at(s.level / levels)} }`)
  return `@keyframes ${name} { ${frames.join(' ')} 100% { ${at(0)} } }`
}

/** One keyframe of a particle's flight. */
export interface Pose {
  offset: number
  opacity: number
  y: number
  scale: number
  rotate: number
}

/** The pose at `offset`, eased with `ease` inside each keyframe interval as CSS does. */
export function poseAt(poses: Pose[], offset: number, ease: (x: number) => number): Omit<Pose, 'offset'> {
  let i = 0
  while (i < poses.length - 2 && offset >= poses[i + 1]!.offset) i++
  const a = poses[i]!
  const b = poses[i + 1]!
  const p = ease(Math.min(1, Math.max(0, (offset - a.offset) / (b.offset - a.offset))))
  const mix = (u: number, v: number) => u + (v - u) * p
  return { opacity: mix(a.opacity, b.opacity), y: mix(a.y, b.y), scale: mix(a.scale, b.scale), rotate: mix(a.rotate, b.rotate) }
}

/** Where a breathing box is at a fraction of its peak: its scale about its centre and how far it moved down, px. */
export interface BreathPose {
  scale: number
  dy: number
}

/**
 * The two breathings a sprite draws itself on its own frames (SpriteRenderer.vue) rather than moving its
 * box, each as the keyframes of the same name below step it: their cycle (as in pet-states.css) and their
 * levels.
 */
export const BREATHS = {
  // 1 → 1.03 → 1: about a pixel a step for a pet of 64 px.
  breathe: { cycleMs: 2500, levels: 2, at: (f: number): BreathPose => ({ scale: 1 + 0.03 * f, dy: 0 }) },
  'mood-breathe-slow': { cycleMs: 4000, levels: 2, at: (f: number): BreathPose => ({ scale: 1 - 0.03 * f, dy: f }) },
} as const
export type BreathName = keyof typeof BREATHS

/** The pose of a breathing `elapsed` ms after it began, and how long it holds from then. */
// A breathing's steps, worked out once: each takes thousands of curve evaluations, and the sprite asks
// for the step on every frame.
const breathSteps = new Map<BreathName, Step[]>()

export function breathAt(name: BreathName, elapsed: number): { pose: BreathPose; holdsMs: number } {
  const { cycleMs, levels, at } = BREATHS[name]
  const within = ((elapsed % cycleMs) + cycleMs) % cycleMs
  let steps = breathSteps.get(name)
  if (!steps) breathSteps.set(name, (steps = thereAndBack(levels)))
  let i = 0
  while (i + 1 < steps.length && steps[i + 1]!.offset * cycleMs <= within) i++
  const ends = i + 1 < steps.length ? steps[i + 1]!.offset * cycleMs : cycleMs
  return { pose: at(steps[i]!.level / levels), holdsMs: Math.max(1, Math.ceil(ends - within)) }
}

/** Every stepped keyframe set of the pet page; the rules that use them are in pet-states.css. */
export function motionKeyframes(): string {
  const breath = (name: BreathName, moves: boolean) =>
    thereAndBackKeyframes(name, BREATHS[name].levels, (f) => {
      const { scale, dy } = BREATHS[name].at(f)
      return `transform: scale(${num(scale)})${moves ? ` translateY(${num(dy)}px)` : ''};`
    })
  return [
    breath('breathe', false),
    // 2 px up at mid-cycle through the separate translate property, a pixel a step.
    thereAndBackKeyframes('alert-bob', 2, (f) => `translate: 0 ${num(-2 * f)}px;`),
    // The glow widens from 6 to 10 px, a pixel a step.
    thereAndBackKeyframes(
      'soft-watch-glow',
      4,
      (f) => `filter: drop-shadow(0 0 ${num(6 + 4 * f)}px rgba(249, 115, 22, ${num(0.12 + 0.1 * f)}));`,
    ),
    breath('mood-breathe-slow', true),
    // Played forth and back, ease-in-out is the same curve both ways: one there-and-back cycle of twice
    // the duration, between the two ends.
    thereAndBackKeyframes(
      'mood-excited-shake',
      1,
      (f) => `transform: translateX(${num(-0.8 + 1.6 * f)}px) rotate(${num(-1.5 + 3 * f)}deg);`,
    ),
  ].join('\n')
}

/** Adds the keyframes to the page once. */
export function installMotionKeyframes(doc: Document = document): void {
  if (doc.getElementById('stepped-motion')) return
  const style = doc.createElement('style')
  style.id = 'stepped-motion'
  style.textContent = motionKeyframes()
  doc.head.appendChild(style)
}
