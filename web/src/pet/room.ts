// Room around the pet for what it draws beside it: the window grows around the pet's own area for the bubble,
// the notes and the particles, shrinks back when they go, and takes the pointer only where something is drawn.
import { onMounted, onUnmounted, reactive, watch, type Ref } from 'vue'
import { invoke, listen, type UnlistenFn } from '@/platform'
import { createSpriteShapes, placeInBox, roundedRect, tail, type DrawnSprite, type Rect } from './drawnShape'
import { BUBBLE_BOB, NO_SIDES, NOTES_TOP, PARTICLE_RISE, PARTICLE_SPREAD, UNLIMITED, decideLayout, insetsFor, readRoomAnswer, sameSides, shapesFor } from './roomLayout'
import type { Box, PetLayout, Sides, Size } from './roomLayout'

// The particles, those of them that need their way up, and what holds them; nothing in there takes the
// pointer or widens the window by itself.
const PARTICLES = '.pet-particle, .me-zzz, .me-smoke'
const FLYING = '.pet-particle, .me-zzz'
const EFFECTS = '.pet-effects, .mood-effect'

/** Where the bubble and the notes go this moment; the bubble reads it too. */
export const petLayout = reactive<PetLayout>({
  bubbleBelow: false,
  bubbleShift: 0,
  bubbleRaise: 0,
  notesSide: 'left',
  notesTop: NOTES_TOP,
  hintShift: 0,
  particleDrop: 0,
})

const LAYOUT_KEYS = Object.keys(petLayout) as (keyof PetLayout)[]
const sameLayout = (a: PetLayout, b: PetLayout) => LAYOUT_KEYS.every((k) => a[k] === b[k])

function drawn(el: Element): boolean {
  for (let e: Element | null = el; e; e = e.parentElement) {
    const cs = getComputedStyle(e)
    if (cs.display === 'none' || cs.visibility === 'hidden') return false
  }
  return true
}

export interface PetRoom {
  /** Insets the window granted: where the pet's own area sits in it; null until the shell answers. */
  insets: Sides | null
  space: Sides
  composited: boolean
}

const toRect = (b: Box): Rect => ({ x: b.left, y: b.top, width: b.right - b.left, height: b.bottom - b.top })
// Whole pixels outward, so that neither edge of a shape cuts into what is drawn.
const snap = (r: Rect): Rect => {
  const x = Math.floor(r.x)
  const y = Math.floor(r.y)
  return { x, y, width: Math.ceil(r.x + r.width) - x, height: Math.ceil(r.y + r.height) - y }
}

/** The drawn pixels of a box with round corners, as the page's styles give them. */
function roundedOf(el: Element, box: Box): Rect[] {
  const radius = parseFloat(getComputedStyle(el).borderTopLeftRadius) || 0
  return roundedRect(toRect(box), Math.min(radius, (box.bottom - box.top) / 2))
}

/**
 * Watches what the pet view draws and asks the shell for the room it needs, and for the shape that lets
 * the pointer through wherever nothing is drawn. `root` is the pet's own area, `area()` its size from the
 * window-size rule, `sprite()` the animation being drawn (null where its pixels cannot be read).
 */
export function usePetRoom(root: Ref<HTMLElement | null>, area: () => Size, sprite: () => DrawnSprite | null = () => null): PetRoom {
  const room = reactive<PetRoom>({ insets: null, space: { ...UNLIMITED }, composited: true })
  let lastAsked: { insets: Sides; shapes: string } | null = null
  let frame = 0
  let unlisten: UnlistenFn | null = null
  let stopped = false
  const observers: { disconnect(): void }[] = []
  const spriteShapes = createSpriteShapes()
  // Whether particles flew when the room was last measured: with a compositor that is all they change.
  let particlesMeasured: boolean | null = null

  const take = (raw: unknown) => {
    const answer = readRoomAnswer(raw)
    if (!answer || stopped) return
    if (!room.insets || !sameSides(room.insets, answer.insets)) room.insets = answer.insets
    if (!sameSides(room.space, answer.space)) room.space = answer.space
    if (room.composited !== answer.composited) room.composited = answer.composited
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
    const found = (selector: string) => {
      const e = el.querySelector(selector)
      if (!e || !drawn(e)) return null
      const r = e.getBoundingClientRect()
      return r.width >= 1 && r.height >= 1 ? { el: e, box: rel(r) } : null
    }
    const bubbleEl = found('.status-bubble')
    // The alert bubble bobs on its margin: taken at rest and with its whole bob, so the room holds still.
    let bubble: Box | null = null
    if (bubbleEl) {
      const lift = bubbleEl.el.classList.contains('below') ? 0 : parseFloat(getComputedStyle(bubbleEl.el).marginBottom) || 0
      const bob = bubbleEl.el.classList.contains('mini-alert') ? Math.max(0, lift) : 0
      bubble = { ...bubbleEl.box, top: bubbleEl.box.top + bob, bottom: bubbleEl.box.bottom + bob }
    }
    const notes = found('.pet-notes')?.box ?? null
    const hint = found('.drag-hint')?.box ?? null
    const particles = el.querySelector(FLYING) !== null
    particlesMeasured = particles
    const next = decideLayout({ area: size, canvas, bubble, notes, hint, particles }, room.space, petLayout)
    if (!sameLayout(next, petLayout)) {
      // The new layout renders first; the observers bring the next measure.
      Object.assign(petLayout, next)
      schedule()
      return
    }
    const bubbleBobbing = bubble && bubbleEl?.el.classList.contains('mini-alert') ? { ...bubble, top: bubble.top - BUBBLE_BOB } : bubble
    const flight: Box | null = particles
      ? {
          left: canvas.left - PARTICLE_SPREAD,
          right: canvas.right + PARTICLE_SPREAD,
          top: canvas.top - PARTICLE_RISE + petLayout.particleDrop,
          bottom: canvas.bottom,
        }
      : null

    // The loose boxes: everything drawn, the bubble with its whole bob, the particles' way up.
    const boxes: Box[] = []
    for (const child of el.querySelectorAll('*')) {
      if (bubbleEl && bubbleEl.el.contains(child)) continue
      if (child.closest(EFFECTS)) continue
      const r = child.getBoundingClientRect()
      if (r.width < 1 || r.height < 1 || !drawn(child)) continue
      boxes.push(rel(r))
    }
    if (bubbleBobbing) boxes.push(bubbleBobbing)
    if (flight) boxes.push(flight)
    const insets = insetsFor(size, boxes)
    const bounds = shapesFor(size, boxes).map(toRect)

    // What is drawn, and of that what takes the pointer.
    const input: Rect[] = []
    const petBox = el.querySelector<HTMLElement>('.pet-renderer')
    if (petBox && canvasEl) {
      const pad = parseFloat(getComputedStyle(canvasEl).paddingLeft) || 0
      const box: Rect = { x: canvas.left + pad, y: canvas.top + pad, width: petBox.offsetWidth, height: petBox.offsetHeight }
      const drawnSprite = sprite()
      const shape = drawnSprite ? spriteShapes.peek(drawnSprite, schedule) : null
      if (shape) {
        // A pixel of slack for the breathing and bobbing of the box; a jump takes its way up along.
        const placed = placeInBox(shape.rects, shape.width, shape.height, box, 1)
        input.push(...placed)
        if (petBox.matches('.interact-poke, .interact-celebrate')) input.push(...placed.map((r) => ({ ...r, y: r.y - 10 })))
      } else if (shape === null) {
        input.push(box)
      }
    }
    if (bubbleEl && bubble) {
      input.push(...roundedOf(bubbleEl.el, bubbleBobbing ?? bubble))
      const below = bubbleEl.el.classList.contains('below')
      const tip = (canvas.left + canvas.right) / 2
      input.push(...tail(tip, below ? bubble.top : bubble.bottom, 9, !below))
    }
    for (const selector of ['.reminder-pill', '.dev-strip']) {
      const part = found(selector)
      if (part) input.push(...roundedOf(part.el, part.box))
    }
    const hovering = el.classList.contains('hovering')
    const fab = hovering ? found('.tasks-fab') : null
    if (fab) input.push(...roundedOf(fab.el, fab.box))
    const paint = [...input]
    if (hovering && hint) paint.push(toRect(hint))
    // Without a compositor nothing around the particles may show; with one their way up is shown whole.
    if (!room.composited) {
      for (const p of el.querySelectorAll(PARTICLES)) paint.push(toRect(rel(p.getBoundingClientRect())))
    }
    const snapped = (list: Rect[]) => list.filter((r) => r.width > 0 && r.height > 0).map(snap)
    const request = { insets, shapes: bounds, paint: snapped(paint), input: snapped(input) }
    const key = JSON.stringify(request)
    if (lastAsked && sameSides(lastAsked.insets, insets) && lastAsked.shapes === key) return
    lastAsked = { insets, shapes: key }
    invoke('set_pet_room', { room: request })
      .then(take)
      // Outside the shell the window keeps its size and the view fills it.
      .catch(() => undefined)
  }

  function schedule(): void {
    if (frame !== 0 || stopped) return
    frame = requestAnimationFrame(measure)
  }

  // Particles come, end their flight and go every second or so while the pet sleeps. Everything else
  // the room is made of lies outside them, and with a compositor their way up is in the room whenever
  // one flies: a change among them alone needs no new measure unless particles came or all went.
  const amongParticles = (node: EventTarget | Node | null) => {
    const el = node instanceof Element ? node : node instanceof Node ? node.parentElement : null
    return el?.closest(EFFECTS) != null
  }
  const particlesUnchanged = () =>
    room.composited && particlesMeasured !== null && particlesMeasured === (root.value?.querySelector(FLYING) != null)
  const onMutations = (records: MutationRecord[]) => {
    if (records.every((r) => amongParticles(r.target)) && particlesUnchanged()) return
    schedule()
  }
  const onMotionEnd = (event: Event) => {
    if (amongParticles(event.target) && particlesUnchanged()) return
    schedule()
  }

  // Asked at once, before the window-size rule first sizes the pet, so the shell resizes it around its place.
  invoke('set_pet_room', { room: { insets: { ...NO_SIDES }, shapes: [] } })
    .then(take)
    .catch(() => undefined)

  onMounted(() => {
    const el = root.value
    if (!el) return
    const mutations = new MutationObserver(onMutations)
    mutations.observe(el, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] })
    observers.push(mutations)
    if (typeof ResizeObserver !== 'undefined') {
      const sizes = new ResizeObserver(schedule)
      sizes.observe(el)
      for (const part of el.querySelectorAll('.pet-notes, .pet-canvas')) sizes.observe(part)
      observers.push(sizes)
    }
    el.addEventListener('transitionend', onMotionEnd)
    el.addEventListener('animationend', onMotionEnd)
    listen('window-room', (event) => take(event.payload))
      .then((release) => (stopped ? release() : (unlisten = release)))
      .catch(() => undefined)
    schedule()
  })
  // The space around the pet changed (placement, a drag, another screen), or the skin's animation: lay out and ask again.
  watch(
    () => [room.space.top, room.space.left, room.space.right, room.space.bottom, room.composited, area().width, area().height, sprite()?.src, sprite()?.sprite?.startFrame],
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
    root.value?.removeEventListener('transitionend', onMotionEnd)
    root.value?.removeEventListener('animationend', onMotionEnd)
  })
  return room
}
