import { describe, expect, it } from 'vitest'
import { besideCard } from './skinView'

const WIN = { width: 520, height: 600 }
const SIZE = { width: 300, height: 130 }

describe('a floating box beside its card', () => {
  it.each([
    ['below a card with room under it', { left: 180, top: 100, width: 76, height: 80 }, { left: 68, top: 186 }],
    ['above a card near the bottom edge', { left: 180, top: 440, width: 76, height: 80 }, { left: 68, top: 304 }],
    ['clamped to the left edge', { left: 0, top: 100, width: 76, height: 80 }, { left: 8, top: 186 }],
    ['clamped to the right edge', { left: 440, top: 100, width: 76, height: 80 }, { left: 212, top: 186 }],
    // neither side has room: the roomier side, kept inside the window
    ['on the roomier side of a tall card', { left: 180, top: 60, width: 76, height: 460 }, { left: 68, top: 462 }],
  ])('%s', (_, card, at) => {
    expect(besideCard(card, SIZE, WIN)).toEqual(at)
  })

  it('starts at the top margin when the box is taller than the window', () => {
    expect(besideCard({ left: 180, top: 300, width: 76, height: 80 }, { width: 300, height: 700 }, WIN).top).toBe(8)
  })
})
