// The mood particles, drawn all together on one canvas: the z's of a sleeping pet and the puffs of an
// excited one. As elements each particle was a box of its own to restyle and repaint on every step of its
// flight; on a canvas a step is one drawing of a small picture, done on the sprite's own frames.
import { between } from './particles'
import { easeOut, poseAt, type Pose } from './steppedMotion'

export type MoodKind = 'zzz' | 'smoke'

export interface MoodParticle {
  id: number
  kind: MoodKind
  /** Left edge, percent of the layer's width. */
  left: number
  /** Font size of a z, diameter of a puff, px. */
  size: number
  /** Start of the flight after the spawn, ms. */
  delay: number
  letter?: string
  /** Spawn time on the clock the page draws by (ms). */
  born: number
}

export const FLIGHT_MS: Record<MoodKind, number> = { zzz: 2800, smoke: 800 }
/** A particle is dropped this long after its start: its flight and a little slack. */
export const KEEP_MS: Record<MoodKind, number> = { zzz: 2800, smoke: 900 }

export const ZZZ_FLIGHT: Pose[] = [
  { offset: 0, opacity: 0, y: 0, scale: 1, rotate: 0 },
  { offset: 0.12, opacity: 0.85, y: -4, scale: 1, rotate: 0 },
  { offset: 0.6, opacity: 0.6, y: -18, scale: 1, rotate: 0 },
  { offset: 1, opacity: 0, y: -30, scale: 0.4, rotate: 15 },
]
export const SMOKE_FLIGHT: Pose[] = [
  { offset: 0, opacity: 0, y: 0, scale: 1, rotate: 0 },
  { offset: 0.2, opacity: 0.7, y: -2, scale: 1, rotate: 0 },
  { offset: 0.6, opacity: 0.4, y: -10, scale: 1.3, rotate: 0 },
  { offset: 1, opacity: 0, y: -18, scale: 1.6, rotate: 0 },
]

const LETTERS = ['z', 'z', 'Z', 'z', 'z']

/** One spawn: 2 or 3 particles of the kind, each later than the one before. */
export function spawnParticles(kind: MoodKind, born: number, nextId: () => number, random: () => number = Math.random): MoodParticle[] {
  const pick = (n: number) => Math.floor(random() * n)
  const count = 2 + pick(2)
  const out: MoodParticle[] = []
  for (let n = 0; n < count; n++) {
    if (kind === 'zzz') {
      const delay = 300 * n + between(0, 200, random)
      // Whole pixels: every new font size would get its own glyphs cached for the page's lifetime.
      out.push({ id: nextId(), kind, born, delay, left: 55 + between(0, 35, random), size: 6 + pick(6), letter: LETTERS[pick(LETTERS.length)] })
    } else {
      const delay = 80 * n + between(0, 60, random)
      const left = random() < 0.5 ? between(-5, 20, random) : between(75, 100, random)
      out.push({ id: nextId(), kind, born, delay, left, size: between(4, 9, random) })
    }
  }
  return out
}

/** Whether the particle is still kept at `now` (its flight may have ended: it then draws nothing). */
export const kept = (p: MoodParticle, now: number) => now < p.born + p.delay + KEEP_MS[p.kind]

/** Where the particle's flight has got to at `now`; null before it starts and after it ends. */
export function poseOf(p: MoodParticle, now: number): Omit<Pose, 'offset'> | null {
  const t = now - p.born - p.delay
  const flight = FLIGHT_MS[p.kind]
  if (t < 0 || t > flight) return null
  return poseAt(p.kind === 'zzz' ? ZZZ_FLIGHT : SMOKE_FLIGHT, t / flight, easeOut)
}

/** The canvas around the layer: how far it reaches past the layer's left and top edges, in CSS px. */
export interface Surface {
  width: number
  height: number
  padX: number
  padTop: number
  font: string
}

/** What of the drawing context is used here (a fake in tests). */
export type Painter = Pick<
  CanvasRenderingContext2D,
  'save' | 'restore' | 'translate' | 'scale' | 'rotate' | 'fillText' | 'measureText' | 'beginPath' | 'arc' | 'fill' | 'createRadialGradient'
> & { globalAlpha: number; fillStyle: string | CanvasGradient | CanvasPattern; font: string; textBaseline: CanvasTextBaseline }

/** Draws every particle in flight at `now`; gives how many were drawn. The canvas is expected cleared. */
export function drawParticles(ctx: Painter, particles: readonly MoodParticle[], now: number, s: Surface): number {
  let drawn = 0
  for (const p of particles) {
    const pose = poseOf(p, now)
    if (!pose || pose.opacity <= 0) continue
    const x = s.padX + (p.left / 100) * s.width
    ctx.save()
    ctx.globalAlpha = pose.opacity
    if (p.kind === 'zzz') {
      // The letter's box as a line of its size, turned and scaled about its centre as the element was.
      ctx.font = `italic 800 ${p.size}px ${s.font}`
      ctx.textBaseline = 'middle'
      const w = ctx.measureText(p.letter ?? 'z').width
      const h = p.size * 1.2
      ctx.translate(x + w / 2, s.padTop + h / 2 + pose.y)
      ctx.rotate((pose.rotate * Math.PI) / 180)
      ctx.scale(pose.scale, pose.scale)
      ctx.fillStyle = '#93c5fd'
      ctx.fillText(p.letter ?? 'z', -w / 2, 0)
    } else {
      // A round puff 2 px above the layer's bottom, lit from its upper left.
      const r = p.size / 2
      ctx.translate(x + r, s.padTop + s.height - 2 - r + pose.y)
      ctx.scale(pose.scale, pose.scale)
      const g = ctx.createRadialGradient(-0.1 * p.size, -0.1 * p.size, 0, -0.1 * p.size, -0.1 * p.size, 0.6 * Math.SQRT2 * p.size)
      g.addColorStop(0, '#ffdcb4b3')
      g.addColorStop(0.6, '#c8a07866')
      g.addColorStop(1, '#a082641a')
      ctx.fillStyle = g
      ctx.beginPath()
      ctx.arc(0, 0, r, 0, 2 * Math.PI)
      ctx.fill()
    }
    ctx.restore()
    drawn++
  }
  return drawn
}
