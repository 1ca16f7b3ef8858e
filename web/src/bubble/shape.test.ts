import { describe, expect, it } from 'vitest'
import { bubbleOutline } from './shape'

const covers = (rects: { x: number; y: number; width: number; height: number }[], x: number, y: number) =>
  rects.some((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)

describe('bubbleOutline', () => {
  const box = { left: 10, top: 26, right: 310, bottom: 228 }
  // The tail's turned 20 px square spans about 28 px, its centre on the bubble's edge.
  const above = { left: 104, top: 214, right: 132, bottom: 242 }
  const below = { left: 104, top: 12, right: 132, bottom: 40 }

  it.each([
    ['the bubble above the pet: its tail stands out below it', 'top', above, [118, 238], [118, 10]],
    ['the bubble below the pet: its tail stands out above it', 'bottom', below, [118, 16], [118, 240]],
  ] as const)('%s', (_, placement, tailBox, tip, away) => {
    const rects = bubbleOutline(box, 24, tailBox, placement)
    expect(covers(rects, 160, 120)).toBe(true)
    expect(covers(rects, tip[0], tip[1])).toBe(true)
    expect(covers(rects, away[0], away[1])).toBe(false)
    // The round corners show what lies below, their edges' middles do not.
    for (const [x, y] of [[10, 26], [309, 26], [10, 227], [309, 227]]) expect(covers(rects, x, y)).toBe(false)
    for (const [x, y] of [[160, 26], [10, 120], [309, 120], [160, 227]]) expect(covers(rects, x, y)).toBe(true)
    // Whole pixels only: the window system's shapes are integers.
    expect(rects.every((r) => [r.x, r.y, r.width, r.height].every(Number.isInteger))).toBe(true)
  })

  it('draws nothing for a bubble not laid out yet', () => {
    expect(bubbleOutline({ left: 0, top: 0, right: 0, bottom: 0 }, 24, null, 'top')).toEqual([])
  })
})
