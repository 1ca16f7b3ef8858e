import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { mount } from '@vue/test-utils'
import { usePetRoom } from './room'
import { decideLayout, insetsFor, layoutBoxes, readRoomAnswer, ROOM_MARGIN, roomFor, shapesFor, type Measured, type PetLayout } from './roomLayout'

const shell = vi.hoisted(() => ({ composited: true }))
vi.mock('@/platform', () => ({
  invoke: async () => ({ insets: { top: 0, left: 0, right: 0, bottom: 0 }, space: { top: 500, left: 500, right: 500, bottom: 500 }, composited: shell.composited }),
  listen: async () => () => undefined,
}))

// The vita pet: a 64 x 70 own area, its 52 x 52 box at the bottom.
const AREA = { width: 64, height: 70 }
const CANVAS = { left: 6, top: 14, right: 58, bottom: 66 }
const BUBBLE = { left: -86, top: -60, right: 150, bottom: 6 } // 236 x 66, centred above
const NOTES = { left: -220, top: 26, right: -4, bottom: 90 } // 216 x 64, left of the pet
const start: PetLayout = { bubbleBelow: false, bubbleShift: 0, bubbleRaise: 0, notesSide: 'left', notesTop: 26, hintShift: 0, particleDrop: 0 }
const measured = (over: Partial<Measured> = {}): Measured => ({ area: AREA, canvas: CANVAS, bubble: BUBBLE, notes: NOTES, ...over })
const space = (top: number, left: number, right: number, bottom: number) => ({ top, left, right, bottom })

type Box = { left: number; top: number; right: number; bottom: number }
const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
const within = (b: Box, room: Box) => b.left >= room.left && b.top >= room.top && b.right <= room.right && b.bottom <= room.bottom

describe('one layout for the bubble, the notes and the particles', () => {
  // Screens the pet meets, as the space its own area has to the work area's edges.
  const screens: [string, ReturnType<typeof space>][] = [
    ['the middle of the screen', space(500, 900, 900, 500)],
    ['under a top panel at the right', space(4, 1856, 0, 1000)],
    ['under a top panel at the left', space(4, 8, 1800, 1000)],
    ['above a bottom panel at the right', space(900, 1856, 0, 4)],
    ['above a bottom panel on a 1366 x 768 screen', space(640, 1290, 0, 4)],
    ['beside a left panel', space(400, 4, 1800, 400)],
  ]
  for (const [name, free] of screens) {
    for (const particles of [false, true]) {
      it(`${name}${particles ? ', particles in flight' : ''}: nothing overlaps, nothing leaves the room`, () => {
        const m = measured({ particles })
        const layout = decideLayout(m, free, start)
        const { bubble, notes, flight } = layoutBoxes(m, layout)
        const room = roomFor(AREA, free)
        const placed = [bubble, notes, flight].filter((b): b is Box => b !== null)
        for (const b of placed) expect(within(b, room), `${JSON.stringify(b)} inside ${JSON.stringify(room)}`).toBe(true)
        for (const b of [bubble!, notes!]) expect(overlap(b, CANVAS), `${JSON.stringify(b)} clear of the pet`).toBe(false)
        for (let i = 0; i < placed.length; i++) for (let j = i + 1; j < placed.length; j++) expect(overlap(placed[i], placed[j])).toBe(false)
      })
    }
  }

  it.each([
    ['the middle of the screen: above, centred, notes at their usual height', space(500, 900, 900, 500), { bubbleBelow: false, bubbleShift: 0, notesSide: 'left', notesTop: 26 }],
    ['under a menu bar at the right: below, moved left', space(4, 1856, 0, 1000), { bubbleBelow: true, bubbleShift: -86, notesSide: 'left' }],
    ['at the left edge: moved right, notes on the right', space(4, 8, 1800, 1000), { bubbleBelow: true, bubbleShift: 86 + ROOM_MARGIN - 8, notesSide: 'right' }],
    ['above a panel at the bottom: above, the notes raised clear of it', space(900, 1856, 0, 4), { bubbleBelow: false, notesSide: 'left' }],
  ])('%s', (_name, free, expected) => {
    expect(decideLayout(measured(), free, start)).toMatchObject(expected)
  })

  it('leaves the particles their way up between the pet and the bubble, and lowers it where the screen ends', () => {
    const middle = decideLayout(measured({ particles: true }), space(500, 900, 900, 500), start)
    expect(middle).toMatchObject({ bubbleBelow: false, particleDrop: 0 })
    expect(middle.bubbleRaise).toBeGreaterThan(0)
    const underTray = decideLayout(measured({ particles: true, bubble: null, notes: null }), space(4, 1856, 0, 1000), start)
    expect(underTray.particleDrop).toBe(44 - 14)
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
    expect(decideLayout(measured({ bubble: null, notes: null }), free, first)).toMatchObject({ bubbleShift: 0, notesTop: 26 })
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
    expect(readRoomAnswer(JSON.stringify({ insets: sides, space: sides, composited: false }))).toEqual({ insets: sides, space: sides, composited: false })
    expect(readRoomAnswer({ insets: sides, space: sides })?.composited).toBe(true)
    expect(readRoomAnswer({ insets: { ...sides, top: -1 }, space: sides })).toBeNull()
    expect(readRoomAnswer('{')).toBeNull()
    expect(readRoomAnswer(null)).toBeNull()
  })
})

describe('the room measured again', () => {
  afterEach(() => {
    vi.useRealTimers()
    shell.composited = true
  })

  // A pet area with its particles' holder; counts the measures, each of which starts at the area itself.
  async function petArea() {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout'] })
    const root = ref<HTMLElement | null>(null)
    const wrapper = mount(
      defineComponent({
        setup() {
          usePetRoom(root, () => ({ width: 64, height: 70 }))
          return () => h('div', { ref: root }, [h('div', { class: 'pet-canvas' }), h('div', { class: 'mood-effect' })])
        },
      }),
      { attachTo: document.body },
    )
    const measures = vi.spyOn(root.value!, 'getBoundingClientRect')
    const holder = root.value!.querySelector('.mood-effect')!
    const settle = async () => {
      for (let i = 0; i < 3; i++) {
        await nextTick()
        vi.advanceTimersToNextFrame()
      }
      measures.mockClear()
    }
    const measuredAfter = async (change: () => void) => {
      change()
      await nextTick()
      vi.advanceTimersToNextFrame()
      return measures.mock.calls.length
    }
    const particle = () => {
      const p = document.createElement('span')
      p.className = 'me-zzz'
      return p
    }
    await settle()
    return { wrapper, holder, settle, measuredAfter, particle }
  }

  it('with a compositor, only when particles come or all go, not for each one or the end of its flight', async () => {
    const { wrapper, holder, settle, measuredAfter, particle } = await petArea()
    expect(await measuredAfter(() => holder.append(particle()))).toBe(1)
    await settle()
    expect(await measuredAfter(() => holder.append(particle(), particle()))).toBe(0)
    expect(await measuredAfter(() => holder.firstElementChild!.dispatchEvent(new Event('animationend', { bubbles: true })))).toBe(0)
    expect(await measuredAfter(() => holder.firstElementChild!.remove())).toBe(0)
    expect(await measuredAfter(() => holder.replaceChildren())).toBe(1)
    await settle()
    // Anything outside the particles is measured as before.
    expect(await measuredAfter(() => holder.parentElement!.querySelector('.pet-canvas')!.classList.add('x'))).toBe(1)
    wrapper.unmount()
  })

  it('without a compositor, for every particle, whose place is drawn', async () => {
    shell.composited = false
    const { wrapper, holder, settle, measuredAfter, particle } = await petArea()
    expect(await measuredAfter(() => holder.append(particle()))).toBe(1)
    await settle()
    expect(await measuredAfter(() => holder.append(particle()))).toBe(1)
    wrapper.unmount()
  })
})
