// Room around the pet for what it draws beside it: the window grows around the pet's own area for the bubble,
// the notes and the particles, shrinks back when they go, and takes the pointer only where something is drawn.
import { onMounted, onUnmounted, reactive, watch, type Ref } from 'vue'
import { invoke, listen, type UnlistenFn } from '@/platform'

export interface Sides {
  top: number
  left: number
  right: number
  bottom: number
}
/** A rectangle relative to the top-left corner of the pet's own area. */
export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}
export interface Size {
  width: number
  height: number
}
export interface RoomAnswer {
  insets: Sides
  space: Sides
}
export interface PetLayout {
  bubbleBelow: boolean
  bubbleShift: number
  notesSide: 'left' | 'right'
  notesLift: number
  hintShift: number
}

/** Kept around everything drawn, for shadows, the bubble's bob and transitions still under way. */
export const ROOM_MARGIN = 6
export const BUBBLE_GAP = 8
export const NOTES_TOP = 26
export const NOTES_GAP = 4
/** How far above the pet's box the particles rise. */
export const PARTICLE_RISE = 44

const NO_SIDES: Sides = { top: 0, left: 0, right: 0, bottom: 0 }
const UNLIMITED: Sides = { top: Infinity, left: Infinity, right: Infinity, bottom: Infinity }

/** Where the bubble and the notes go this moment; the bubble reads it too. */
export const petLayout = reactive<PetLayout>({ bubbleBelow: false, bubbleShift: 0, notesSide: 'left', notesLift: 0, hintShift: 0 })

export interface Measured {
  area: Size
  /** The pet's box (the bubble's anchor). */
  canvas: Box
  bubble: Box | null
  notes: Box | null
  /** The drag hint as drawn now, moved by the current layout's hint shift. */
  hint?: Box | null
}

/**
 * Above or below, shifted how far, and on which side the notes go, so that each fits in the space the
 * screen leaves around the pet; where nothing fits, the side with more space wins.
 */
export function decideLayout(m: Measured, space: Sides, current: PetLayout): PetLayout {
  const next: PetLayout = { ...current }
  if (m.bubble) {
    const h = m.bubble.bottom - m.bubble.top
    const w = m.bubble.right - m.bubble.left
    const needAbove = Math.max(0, h + BUBBLE_GAP - m.canvas.top) + ROOM_MARGIN
    const needBelow = Math.max(0, m.canvas.bottom + BUBBLE_GAP + h - m.area.height) + ROOM_MARGIN
    if (needAbove <= space.top) next.bubbleBelow = false
    else if (needBelow <= space.bottom) next.bubbleBelow = true
    else next.bubbleBelow = space.bottom > space.top
    const centre = (m.canvas.left + m.canvas.right) / 2
    const overLeft = Math.max(0, w / 2 - centre) + ROOM_MARGIN
    const overRight = Math.max(0, centre + w / 2 - m.area.width) + ROOM_MARGIN
    let shift = 0
    if (overLeft > space.left) shift = overLeft - space.left
    else if (overRight > space.right) shift = -(overRight - space.right)
    next.bubbleShift = Math.round(shift)
  } else {
    next.bubbleShift = 0
  }
  if (m.notes) {
    const need = m.notes.right - m.notes.left + NOTES_GAP + ROOM_MARGIN
    if (need <= space.left) next.notesSide = 'left'
    else if (need <= space.right) next.notesSide = 'right'
    else next.notesSide = space.left >= space.right ? 'left' : 'right'
    // The notes hang from a fixed height; near the bottom of the screen, or under a bubble below the pet, they rise.
    const height = m.notes.bottom - m.notes.top
    const floor = next.bubbleBelow ? m.area.height : m.area.height + Math.max(0, space.bottom - ROOM_MARGIN)
    next.notesLift = Math.max(0, Math.round(NOTES_TOP + height - floor))
  } else {
    next.notesLift = 0
  }
  // The drag hint reads from the pet's left edge; against the right edge of the screen it moves left.
  next.hintShift = 0
  if (m.hint) {
    const right = m.hint.right - current.hintShift
    const over = right - m.area.width
    if (over > space.right) next.hintShift = -Math.ceil(Math.min(over - space.right, Math.max(0, m.hint.left - current.hintShift)))
  }
  return next
}

const inside = (outer: Box, b: Box) => b.left >= outer.left && b.top >= outer.top && b.right <= outer.right && b.bottom <= outer.bottom
const grow = (b: Box, by: number): Box => ({ left: b.left - by, top: b.top - by, right: b.right + by, bottom: b.bottom + by })

/** The insets that hold every box reaching past the pet's own area, with the margin; zero on a side nothing crosses. */
export function insetsFor(area: Size, boxes: readonly Box[]): Sides {
  const out = { ...NO_SIDES }
  const own: Box = { left: 0, top: 0, right: area.width, bottom: area.height }
  for (const b of boxes) {
    if (inside(own, b)) continue
    out.top = Math.max(out.top, Math.ceil(-b.top + ROOM_MARGIN))
    out.left = Math.max(out.left, Math.ceil(-b.left + ROOM_MARGIN))
    out.right = Math.max(out.right, Math.ceil(b.right - area.width + ROOM_MARGIN))
    out.bottom = Math.max(out.bottom, Math.ceil(b.bottom - area.height + ROOM_MARGIN))
  }
  return out
}

/** What takes the pointer and is drawn: the pet's own area and every box beyond it, each with the margin. */
export function shapesFor(area: Size, boxes: readonly Box[]): Box[] {
  const own: Box = { left: 0, top: 0, right: area.width, bottom: area.height }
  const shapes: Box[] = [own]
  const sorted = [...boxes].sort((a, b) => (b.right - b.left) * (b.bottom - b.top) - (a.right - a.left) * (a.bottom - a.top))
  for (const b of sorted) {
    if (inside(own, b)) continue
    const g = grow(b, ROOM_MARGIN)
    if (!shapes.some((s) => inside(s, g))) shapes.push(g)
  }
  return shapes
}

const sameSides = (a: Sides, b: Sides) => a.top === b.top && a.left === b.left && a.right === b.right && a.bottom === b.bottom
const sameLayout = (a: PetLayout, b: PetLayout) =>
  a.bubbleBelow === b.bubbleBelow &&
  a.bubbleShift === b.bubbleShift &&
  a.notesSide === b.notesSide &&
  a.notesLift === b.notesLift &&
  a.hintShift === b.hintShift

function drawn(el: Element): boolean {
  for (let e: Element | null = el; e; e = e.parentElement) {
    const cs = getComputedStyle(e)
    if (cs.display === 'none' || cs.visibility === 'hidden') return false
  }
  return true
}

function readSides(raw: unknown): Sides | null {
  if (typeof raw !== 'object' || raw === null) return null
  const r = raw as Record<string, unknown>
  const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null)
  const top = n(r.top)
  const left = n(r.left)
  const right = n(r.right)
  const bottom = n(r.bottom)
  return top === null || left === null || right === null || bottom === null ? null : { top, left, right, bottom }
}

export function readRoomAnswer(raw: unknown): RoomAnswer | null {
  const r = typeof raw === 'string' ? safeParse(raw) : raw
  if (typeof r !== 'object' || r === null) return null
  const insets = readSides((r as Record<string, unknown>).insets)
  const space = readSides((r as Record<string, unknown>).space)
  return insets && space ? { insets, space } : null
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

export interface PetRoom {
  /** Insets the window granted: where the pet's own area sits in it; null until the shell answers. */
  insets: Sides | null
  space: Sides
}

/**
 * Watches what the pet view draws and asks the shell for the room it needs. `root` is the pet's own area,
 * `area()` its size from the window-size rule.
 */
export function usePetRoom(root: Ref<HTMLElement | null>, area: () => Size): PetRoom {
  const room = reactive<PetRoom>({ insets: null, space: { ...UNLIMITED } })
  let lastAsked: { insets: Sides; shapes: string } | null = null
  let frame = 0
  let unlisten: UnlistenFn | null = null
  let stopped = false
  const observers: { disconnect(): void }[] = []

  const take = (raw: unknown) => {
    const answer = readRoomAnswer(raw)
    if (!answer || stopped) return
    if (!room.insets || !sameSides(room.insets, answer.insets)) room.insets = answer.insets
    if (!sameSides(room.space, answer.space)) room.space = answer.space
  }

  function measure(): void {
    frame = 0
    const el = root.value
    if (!el || stopped) return
    const base = el.getBoundingClientRect()
    const rel = (r: DOMRect): Box => ({ left: r.left - base.left, top: r.top - base.top, right: r.right - base.left, bottom: r.bottom - base.top })
    const size = area()
    const canvasEl = el.querySelector('.pet-canvas')
    const canvas = canvasEl ? rel(canvasEl.getBoundingClientRect()) : { left: 0, top: 0, right: size.width, bottom: size.height }
    const boxOf = (selector: string) => {
      const found = el.querySelector(selector)
      if (!found || !drawn(found)) return null
      const r = found.getBoundingClientRect()
      return r.width >= 1 && r.height >= 1 ? rel(r) : null
    }
    const bubble = boxOf('.status-bubble')
    const notes = boxOf('.pet-notes')
    const hint = boxOf('.drag-hint')
    const next = decideLayout({ area: size, canvas, bubble, notes, hint }, room.space, petLayout)
    if (!sameLayout(next, petLayout)) {
      // The new layout renders first; the observers bring the next measure.
      Object.assign(petLayout, next)
      schedule()
      return
    }
    const boxes: Box[] = []
    for (const child of el.querySelectorAll('*')) {
      const r = child.getBoundingClientRect()
      if (r.width < 1 || r.height < 1 || !drawn(child)) continue
      boxes.push(rel(r))
    }
    if (el.querySelector('.pet-particle, .mood-effect')) {
      boxes.push({ left: canvas.left - 12, top: canvas.top - PARTICLE_RISE, right: canvas.right + 12, bottom: canvas.bottom })
    }
    const insets = insetsFor(size, boxes)
    const shapes = shapesFor(size, boxes).map((b) => ({ x: b.left, y: b.top, width: b.right - b.left, height: b.bottom - b.top }))
    const key = JSON.stringify(shapes)
    if (lastAsked && sameSides(lastAsked.insets, insets) && lastAsked.shapes === key) return
    lastAsked = { insets, shapes: key }
    invoke('set_pet_room', { room: { insets, shapes } })
      .then(take)
      // Outside the shell the window keeps its size and the view fills it.
      .catch(() => undefined)
  }

  function schedule(): void {
    if (frame !== 0 || stopped) return
    frame = requestAnimationFrame(measure)
  }

  // Asked at once, before the window-size rule first sizes the pet, so the shell resizes it around its place.
  invoke('set_pet_room', { room: { insets: { ...NO_SIDES }, shapes: [] } })
    .then(take)
    .catch(() => undefined)

  onMounted(() => {
    const el = root.value
    if (!el) return
    const mutations = new MutationObserver(schedule)
    mutations.observe(el, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] })
    observers.push(mutations)
    if (typeof ResizeObserver !== 'undefined') {
      const sizes = new ResizeObserver(schedule)
      sizes.observe(el)
      for (const part of el.querySelectorAll('.pet-notes, .pet-canvas')) sizes.observe(part)
      observers.push(sizes)
    }
    el.addEventListener('transitionend', schedule)
    el.addEventListener('animationend', schedule)
    listen('window-room', (event) => take(event.payload))
      .then((release) => (stopped ? release() : (unlisten = release)))
      .catch(() => undefined)
    schedule()
  })
  // The space around the pet changed (placement, a drag, another screen): lay out and ask again.
  watch(
    () => [room.space.top, room.space.left, room.space.right, room.space.bottom, area().width, area().height],
    () => {
      lastAsked = null
      schedule()
    },
  )
  onUnmounted(() => {
    stopped = true
    if (frame !== 0) cancelAnimationFrame(frame)
    for (const o of observers) o.disconnect()
    unlisten?.()
    root.value?.removeEventListener('transitionend', schedule)
    root.value?.removeEventListener('animationend', schedule)
  })
  return room
}
