import { describe, expect, it } from 'vitest'
import { drawParticles, kept, spawnParticles, type MoodParticle, type Painter, type Surface } from './moodParticles'

// Records what a drawing step does: the fonts and alphas of the letters, the puffs filled.
function recorder() {
  const letters: Array<{ font: string; alpha: number; text: string }> = []
  let fills = 0
  const ctx = {
    globalAlpha: 1,
    fillStyle: '',
    font: '',
    textBaseline: 'alphabetic',
    save() {},
    restore() {},
    translate() {},
    scale() {},
    rotate() {},
    beginPath() {},
    arc() {},
    fill: () => void fills++,
    measureText: (t: string) => ({ width: t.length * 5 }) as TextMetrics,
    fillText(this: { font: string; globalAlpha: number }, text: string) {
      letters.push({ font: this.font, alpha: this.globalAlpha, text })
    },
    createRadialGradient: () => ({ addColorStop() {} }) as unknown as CanvasGradient,
  }
  return { ctx: ctx as unknown as Painter, letters, fills: () => fills }
}

const surface: Surface = { width: 52, height: 52, padX: 2, padTop: 40, font: 'sans-serif' }

describe('mood particles on one canvas', () => {
  it('a spawn is 2 or 3 particles of its kind in their ranges, later ones starting later', () => {
    let id = 0
    const seen = new Set<number>()
    for (let i = 0; i < 200; i++) {
      for (const kind of ['zzz', 'smoke'] as const) {
        const spawn = spawnParticles(kind, 1000, () => ++id)
        expect(spawn.length).toBeGreaterThanOrEqual(2)
        expect(spawn.length).toBeLessThanOrEqual(3)
        spawn.forEach((p, n) => {
          const step = kind === 'zzz' ? 300 : 80
          expect(p.delay).toBeGreaterThanOrEqual(step * n)
          expect(p.delay).toBeLessThanOrEqual(step * n + (kind === 'zzz' ? 200 : 60))
          if (kind === 'zzz') {
            expect(Number.isInteger(p.size) && p.size >= 6 && p.size <= 11).toBe(true)
            expect(p.left).toBeGreaterThanOrEqual(55)
            expect(p.left).toBeLessThanOrEqual(90)
            seen.add(p.size)
          } else {
            expect(p.left < 20 ? p.left >= -5 : p.left >= 75 && p.left <= 100).toBe(true)
          }
        })
      }
    }
    expect(seen.size).toBe(6)
  })

  it('draws the letters in flight only, in whole pixel fonts, and keeps a particle until its time is up', () => {
    const z = (id: number, delay: number, size: number): MoodParticle => ({ id, kind: 'zzz', left: 60, size, delay, born: 0, letter: 'Z' })
    const particles = [z(1, 0, 7), z(2, 300, 9), z(3, 3000, 11)]
    const r = recorder()
    // At 1 s the first two fly, the third has not started.
    expect(drawParticles(r.ctx, particles, 1000, surface)).toBe(2)
    expect(r.letters.map((l) => l.font)).toEqual(['italic 800 7px sans-serif', 'italic 800 9px sans-serif'])
    expect(r.letters.every((l) => l.alpha > 0 && l.alpha <= 0.85 && l.text === 'Z')).toBe(true)
    // At its flight's end a z has faded out: nothing is drawn for it.
    expect(drawParticles(recorder().ctx, [z(1, 0, 7)], 2800, surface)).toBe(0)
    expect(kept(z(1, 0, 7), 2799)).toBe(true)
    expect(kept(z(1, 0, 7), 2800)).toBe(false)
    const puff: MoodParticle = { id: 4, kind: 'smoke', left: 10, size: 6, delay: 80, born: 0 }
    const p = recorder()
    expect(drawParticles(p.ctx, [puff], 400, surface)).toBe(1)
    expect(p.fills()).toBe(1)
    expect(kept(puff, 979)).toBe(true)
    expect(kept(puff, 980)).toBe(false)
  })
})
