import { describe, expect, it } from 'vitest'
import { decideLayout, insetsFor, readRoomAnswer, ROOM_MARGIN, shapesFor, type Measured, type PetLayout } from './room'

// The vita pet: a 64 x 70 own area, its 52 x 52 box at the bottom.
const AREA = { width: 64, height: 70 }
const CANVAS = { left: 6, top: 14, right: 58, bottom: 66 }
const BUBBLE = { left: -86, top: -60, right: 150, bottom: 6 } // 236 x 66, centred above
const NOTES = { left: -220, top: 26, right: -4, bottom: 90 } // 216 x 64, left of the pet
const start: PetLayout = { bubbleBelow: false, bubbleShift: 0, notesSide: 'left', notesLift: 0, hintShift: 0 }
const measured = (over: Partial<Measured> = {}): Measured => ({ area: AREA, canvas: CANVAS, bubble: BUBBLE, notes: NOTES, ...over })
const space = (top: number, left: number, right: number, bottom: number) => ({ top, left, right, bottom })

describe('where the bubble and the notes go', () => {
  it.each([
    ['the middle of the screen: above, centred, notes on the left', space(500, 900, 900, 500), { bubbleBelow: false, bubbleShift: 0, notesSide: 'left', notesLift: 0 }],
    ['under a menu bar at the right: below, moved left, notes on the left', space(4, 1856, 0, 1000), { bubbleBelow: true, bubbleShift: -(86 + ROOM_MARGIN), notesSide: 'left', notesLift: 26 + 64 - 70 }],
    ['at the left edge: moved right, notes on the right', space(4, 8, 1800, 1000), { bubbleBelow: true, bubbleShift: 86 + ROOM_MARGIN - 8, notesSide: 'right' }],
    ['above a panel at the bottom: above, notes raised to the screen edge', space(900, 1856, 0, 3), { bubbleBelow: false, notesSide: 'left', notesLift: 26 + 64 - 70 }],
    ['no room anywhere: the side with more space', space(10, 30, 40, 20), { bubbleBelow: true, notesSide: 'right' }],
  ])('%s', (_name, free, expected) => {
    expect(decideLayout(measured(), free, start)).toMatchObject(expected)
  })

  it('moves the drag hint off the right edge of the screen, as far as the pet allows', () => {
    const hint = { left: 5, top: 3, right: 66, bottom: 16 }
    expect(decideLayout(measured({ hint }), space(4, 1856, 0, 1000), start).hintShift).toBe(-2)
    expect(decideLayout(measured({ hint: { ...hint, right: 80 } }), space(4, 1856, 0, 1000), start).hintShift).toBe(-5)
    expect(decideLayout(measured({ hint }), space(4, 1856, 100, 1000), start).hintShift).toBe(0)
    const moved = decideLayout(measured({ hint: { ...hint, left: 3, right: 64 } }), space(4, 1856, 2, 1000), { ...start, hintShift: -2 })
    expect(moved.hintShift).toBe(0)
  })

  it('does not depend on where the bubble was drawn last, so it settles', () => {
    const free = space(4, 1856, 0, 1000)
    const first = decideLayout(measured(), free, start)
    const moved = { ...BUBBLE, left: BUBBLE.left + first.bubbleShift, right: BUBBLE.right + first.bubbleShift, top: 74, bottom: 140 }
    expect(decideLayout(measured({ bubble: moved }), free, first)).toEqual(first)
    expect(decideLayout(measured({ bubble: null, notes: null }), free, first)).toMatchObject({ bubbleShift: 0, notesLift: 0 })
  })
})

describe('the room asked for', () => {
  it('grows only on the sides something crosses, and draws the own area plus what lies beyond it', () => {
    const inner = { left: 8, top: 16, right: 56, bottom: 64 }
    expect(insetsFor(AREA, [inner])).toEqual({ top: 0, left: 0, right: 0, bottom: 0 })
    expect(insetsFor(AREA, [inner, BUBBLE, NOTES])).toEqual({ top: 66, left: 226, right: 92, bottom: 26 })
    const chip = { left: -76, top: -20, right: 140, bottom: -6 } // inside the bubble
    expect(shapesFor(AREA, [inner, chip, BUBBLE])).toEqual([
      { left: 0, top: 0, right: 64, bottom: 70 },
      { left: -92, top: -66, right: 156, bottom: 12 },
    ])
  })

  it('takes only a well-formed answer from the shell', () => {
    const sides = { top: 1, left: 2, right: 3, bottom: 4 }
    expect(readRoomAnswer(JSON.stringify({ insets: sides, space: sides }))).toEqual({ insets: sides, space: sides })
    expect(readRoomAnswer({ insets: { ...sides, top: -1 }, space: sides })).toBeNull()
    expect(readRoomAnswer('{')).toBeNull()
    expect(readRoomAnswer(null)).toBeNull()
  })
})
