// The geometry of the room around the pet: where the bubble, the notes and the particles' way up go
// within the space the screen leaves, and the insets and shapes of the window that holds them all.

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
  composited: boolean
}
export interface PetLayout {
  bubbleBelow: boolean
  bubbleShift: number
  /** How far above its usual place the bubble sits, to leave the particles their way up. */
  bubbleRaise: number
  notesSide: 'left' | 'right'
  /** Top of the notes, relative to the pet's own area. */
  notesTop: number
  hintShift: number
  /** How far down the particles start, where the window cannot grow up enough for their flight. */
  particleDrop: number
}

/** Kept around everything drawn, for shadows, the bubble's bob and transitions still under way. */
export const ROOM_MARGIN = 6
export const BUBBLE_GAP = 8
export const NOTES_TOP = 26
export const NOTES_GAP = 4
/** How far above the pet's box the particles rise. */
export const PARTICLE_RISE = 44
/** How far the particles reach past the pet's box on either side: they fly above its middle. */
export const PARTICLE_SPREAD = 2
/** The alert bubble's bob, up from its resting place. */
export const BUBBLE_BOB = 2

export const NO_SIDES: Sides = { top: 0, left: 0, right: 0, bottom: 0 }
export const UNLIMITED: Sides = { top: Infinity, left: Infinity, right: Infinity, bottom: Infinity }

export interface Measured {
  area: Size
  /** The pet's box (the bubble's anchor). */
  canvas: Box
  /** The bubble at rest, as the current layout drew it (its shift and raise included). */
  bubble: Box | null
  notes: Box | null
  /** The drag hint as drawn now, moved by the current layout's hint shift. */
  hint?: Box | null
  /** Particles are in flight, or about to be. */
  particles?: boolean
}

const overlaps = (a: Box, b: Box, gap = 0) =>
  a.left < b.right + gap && b.left < a.right + gap && a.top < b.bottom + gap && b.top < a.bottom + gap
const area = (b: Box) => Math.max(0, b.right - b.left) * Math.max(0, b.bottom - b.top)
const overlapArea = (a: Box, b: Box) =>
  area({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) })
const outside = (b: Box, limit: Box) => area(b) - overlapArea(b, limit)

/** What the window can hold around the pet's own area: the own area itself, and beyond it the space less the margin. */
export function roomFor(own: Size, space: Sides): Box {
  const beyond = (v: number) => Math.max(0, v - ROOM_MARGIN)
  return { left: -beyond(space.left), top: -beyond(space.top), right: own.width + beyond(space.right), bottom: own.height + beyond(space.bottom) }
}

/** Where a layout puts the bubble, the notes and the particles' way up, relative to the pet's own area. */
export function layoutBoxes(m: Measured, layout: PetLayout): { bubble: Box | null; notes: Box | null; flight: Box | null } {
  const canvas = m.canvas
  const centre = (canvas.left + canvas.right) / 2
  let bubble: Box | null = null
  if (m.bubble) {
    const w = m.bubble.right - m.bubble.left
    const h = m.bubble.bottom - m.bubble.top
    const left = centre - w / 2 + layout.bubbleShift
    const top = layout.bubbleBelow ? canvas.bottom + BUBBLE_GAP : canvas.top - BUBBLE_GAP - layout.bubbleRaise - h
    bubble = { left, right: left + w, top, bottom: top + h }
  }
  let notes: Box | null = null
  if (m.notes) {
    const w = m.notes.right - m.notes.left
    const left = layout.notesSide === 'left' ? -NOTES_GAP - w : m.area.width + NOTES_GAP
    notes = { left, right: left + w, top: layout.notesTop, bottom: layout.notesTop + m.notes.bottom - m.notes.top }
  }
  const flight = m.particles
    ? {
        left: canvas.left - PARTICLE_SPREAD,
        right: canvas.right + PARTICLE_SPREAD,
        top: canvas.top - PARTICLE_RISE + layout.particleDrop,
        bottom: canvas.top + layout.particleDrop,
      }
    : null
  return { bubble, notes, flight }
}

/**
 * One layout for everything drawn beside the pet, within the room the screen leaves around it: the bubble
 * above the pet (or below it), moved along the screen's edge; the particles' way up between the pet and the
 * bubble; the notes beside the pet, clear of the bubble. None overlaps another or leaves the room; where
 * nothing fits, the layout that leaves the least outside and overlapping wins.
 */
export function decideLayout(m: Measured, space: Sides, current: PetLayout): PetLayout {
  const next: PetLayout = { ...current }
  const { width: W } = m.area
  // Everything must stay inside this, margin included.
  const room = roomFor(m.area, space)
  const canvas = m.canvas
  const centre = (canvas.left + canvas.right) / 2

  // The particles' way up from the pet, lowered as far as the room above requires.
  const flight = (drop: number): Box => ({
    left: canvas.left - PARTICLE_SPREAD,
    right: canvas.right + PARTICLE_SPREAD,
    top: canvas.top - PARTICLE_RISE + drop,
    bottom: canvas.top + drop,
  })
  const minDrop = m.particles ? Math.max(0, Math.ceil(room.top - flight(0).top)) : 0

  // The bubble's size at rest: the drawn box less the current layout's shift and raise.
  let bubble: { w: number; h: number } | null = null
  if (m.bubble) bubble = { w: m.bubble.right - m.bubble.left, h: m.bubble.bottom - m.bubble.top }

  const shiftFor = (w: number) => {
    const left = centre - w / 2
    const right = centre + w / 2
    if (left < room.left) return Math.round(Math.min(room.left - left, w / 2 - 16))
    if (right > room.right) return -Math.round(Math.min(right - room.right, w / 2 - 16))
    return 0
  }
  const bubbleBox = (below: boolean, raise: number, shift: number): Box | null => {
    if (!bubble) return null
    const left = centre - bubble.w / 2 + shift
    if (below) return { left, right: left + bubble.w, top: canvas.bottom + BUBBLE_GAP, bottom: canvas.bottom + BUBBLE_GAP + bubble.h }
    const bottom = canvas.top - BUBBLE_GAP - raise
    return { left, right: left + bubble.w, top: bottom - bubble.h, bottom }
  }

  // The notes' width and height, and where they would hang on each side.
  const notes = m.notes ? { w: m.notes.right - m.notes.left, h: m.notes.bottom - m.notes.top } : null
  const notesBox = (side: 'left' | 'right', top: number): Box | null => {
    if (!notes) return null
    const left = side === 'left' ? -NOTES_GAP - notes.w : W + NOTES_GAP
    return { left, right: left + notes.w, top, bottom: top + notes.h }
  }
  // The top nearest the usual one that keeps the notes in the room and clear of what is there already.
  const notesTop = (side: 'left' | 'right', obstacles: Box[]): number => {
    if (!notes) return NOTES_TOP
    const lo = room.top
    const hi = room.bottom - notes.h
    const tops = [NOTES_TOP, lo, hi]
    for (const o of obstacles) tops.push(o.bottom + NOTES_GAP, o.top - NOTES_GAP - notes.h)
    const fits = (t: number) => t >= lo && t <= hi && obstacles.every((o) => !overlaps(notesBox(side, t)!, o, NOTES_GAP - 1))
    const good = tops.filter(fits).sort((a, b) => Math.abs(a - NOTES_TOP) - Math.abs(b - NOTES_TOP))
    return Math.round(good[0] ?? Math.min(Math.max(NOTES_TOP, lo), Math.max(lo, hi)))
  }

  type Plan = { layout: Partial<PetLayout>; cost: number; rank: number }
  const plans: Plan[] = []
  const consider = (below: boolean, drop: number, rank: number) => {
    const particles = m.particles ? flight(drop) : null
    // Above the pet, the bubble sits over the particles' way up.
    const raise = !below && particles ? Math.max(0, Math.ceil(canvas.top - BUBBLE_GAP - (particles.top - NOTES_GAP))) : 0
    const shift = bubble ? shiftFor(bubble.w) : 0
    const b = bubbleBox(below, raise, shift)
    for (const [sideRank, side] of (['left', 'right'] as const).entries()) {
      const obstacles = [b, particles].filter((x): x is Box => x !== null)
      const top = notesTop(side, obstacles)
      const n = notesBox(side, top)
      let cost = 0
      for (const x of [b, n, particles]) if (x) cost += outside(x, room)
      if (b && n) cost += overlapArea(b, n)
      if (b && particles) cost += overlapArea(b, particles)
      if (n && particles) cost += overlapArea(n, particles)
      if (b) cost += overlapArea(b, canvas)
      if (n) cost += overlapArea(n, canvas)
      plans.push({
        layout: { bubbleBelow: below, bubbleShift: shift, bubbleRaise: raise, notesSide: side, notesTop: top, particleDrop: drop },
        cost,
        rank: rank * 2 + (notes ? sideRank : 0),
      })
    }
  }
  // In order of preference: above with the particles' whole way up, below, above with the way shortened.
  consider(false, minDrop, 0)
  consider(true, minDrop, 1)
  if (m.particles) {
    const above = bubble ? canvas.top - BUBBLE_GAP - bubble.h - NOTES_GAP : canvas.top
    const drop = Math.max(minDrop, Math.ceil(room.top - (above - PARTICLE_RISE)))
    consider(false, Math.min(drop, PARTICLE_RISE), 2)
  }
  plans.sort((a, b) => a.cost - b.cost || a.rank - b.rank)
  Object.assign(next, plans[0].layout)
  if (!bubble) Object.assign(next, { bubbleShift: 0, bubbleRaise: 0 })

  // The drag hint reads from the pet's left edge; against the right edge of the screen it moves left.
  next.hintShift = 0
  if (m.hint) {
    const right = m.hint.right - current.hintShift
    const over = right - W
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

export const sameSides = (a: Sides, b: Sides) => a.top === b.top && a.left === b.left && a.right === b.right && a.bottom === b.bottom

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
  // Without word from the shell, a compositor is assumed: the loose shapes then keep what is drawn.
  const composited = (r as Record<string, unknown>).composited !== false
  return insets && space ? { insets, space, composited } : null
}

function safeParse(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}
