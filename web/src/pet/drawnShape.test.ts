import { describe, expect, it } from 'vitest'
import { maskRects, placeInBox, roundedRect, unionMask } from './drawnShape'

// A sheet of two 3 x 2 frames side by side; `#` is drawn, `.` transparent.
function sheet(rows: string[]): number[] {
  const out: number[] = []
  for (const row of rows) for (const c of row) out.push(0, 0, 0, c === '#' ? 255 : c === '+' ? 20 : 0)
  return out
}

describe("the pet's drawn pixels", () => {
  it('are the union of every frame of the animation, faint edges left out', () => {
    // Frame 0 | frame 1; `+` is too faint to count.
    const rgba = sheet(['#....#', '...+.#'])
    const mask = unionMask(rgba, 6, { frameWidth: 3, frameHeight: 2, frameCount: 2, columns: 2, startFrame: 0 })
    expect(Array.from(mask)).toEqual([1, 0, 1, 0, 0, 1])
    // One frame only: the second frame's pixels do not count.
    expect(Array.from(unionMask(rgba, 6, { frameWidth: 3, frameHeight: 2, frameCount: 1, columns: 2, startFrame: 0 }))).toEqual([1, 0, 0, 0, 0, 0])
  })

  it('walk only the frames on the sheet, whatever frame count the manifest gives', () => {
    const rgba = sheet(['#....#', '...+.#'])
    const two = Array.from(unionMask(rgba, 6, { frameWidth: 3, frameHeight: 2, frameCount: 2, columns: 2, startFrame: 0 }))
    // Frames past the sheet's bottom end the walk; frames past its right edge add nothing. Without the bounds
    // this walk ran once per frame of the manifest and held the page for good.
    expect(Array.from(unionMask(rgba, 6, { frameWidth: 3, frameHeight: 2, frameCount: 2 ** 31 - 1, columns: 2, startFrame: 0 }))).toEqual(two)
    expect(Array.from(unionMask(rgba, 6, { frameWidth: 3, frameHeight: 2, frameCount: 2 ** 31 - 1, columns: 2 ** 31, startFrame: 0 }))).toEqual(two)
  })

  it('become row runs, equal rows joined, placed where the box shows the frame', () => {
    const mask = Uint8Array.from([1, 1, 0, 1, 1, 0, 0, 1, 1])
    expect(maskRects(mask, 3, 3)).toEqual([
      { x: 0, y: 0, width: 2, height: 2 },
      { x: 1, y: 2, width: 2, height: 1 },
    ])
    // A 24 x 24 frame in a 48 x 48 box at (8, 16): twice the size.
    expect(placeInBox([{ x: 1, y: 2, width: 3, height: 1 }], 24, 24, { x: 8, y: 16, width: 48, height: 48 })).toEqual([
      { x: 10, y: 20, width: 6, height: 2 },
    ])
    // A wide frame keeps its aspect, centred.
    expect(placeInBox([{ x: 0, y: 0, width: 2, height: 1 }], 2, 1, { x: 0, y: 0, width: 10, height: 10 })).toEqual([
      { x: 0, y: 2.5, width: 10, height: 5 },
    ])
  })

  it('leave out the corners of a rounded box, and nothing of a square one', () => {
    const rows = roundedRect({ x: 0, y: 0, width: 20, height: 10 }, 4)
    const covers = (x: number, y: number) => rows.some((r) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
    expect(covers(0, 0)).toBe(false)
    expect(covers(19, 9)).toBe(false)
    expect(covers(10, 0)).toBe(true)
    expect(covers(0, 5)).toBe(true)
    expect(roundedRect({ x: 1, y: 2, width: 5, height: 5 }, 0)).toEqual([{ x: 1, y: 2, width: 5, height: 5 }])
  })
})
