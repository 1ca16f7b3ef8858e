// The bubble's drawn outline, for the window's shape: without a compositor a window shows black wherever it
// draws nothing, so only the box with its round corners and the tail are shown.
import { nextTick, onMounted, onUnmounted, watch, type Ref } from 'vue'
import { invoke } from '@/platform'
import { roundedRect, tail, type Rect } from '@/pet/drawnShape'

export interface Box {
  left: number
  top: number
  right: number
  bottom: number
}

const snap = (r: Rect): Rect => {
  const x = Math.floor(r.x)
  const y = Math.floor(r.y)
  return { x, y, width: Math.ceil(r.x + r.width) - x, height: Math.ceil(r.y + r.height) - y }
}

/**
 * What the bubble draws, in window pixels: `box` with corners of `radius`, and the tail whose turned square
 * spans `tailBox`, standing out below a bubble above the pet ("top") and above one below it.
 */
export function bubbleOutline(box: Box, radius: number, tailBox: Box | null, placement: 'top' | 'bottom'): Rect[] {
  const rect = { x: box.left, y: box.top, width: box.right - box.left, height: box.bottom - box.top }
  if (rect.width <= 0 || rect.height <= 0) return []
  const out = roundedRect(rect, radius)
  if (tailBox) {
    const down = placement === 'top'
    const depth = down ? tailBox.bottom - box.bottom : box.top - tailBox.top
    if (depth > 0) out.push(...tail((tailBox.left + tailBox.right) / 2, down ? box.bottom : box.top, depth, down))
  }
  return out.filter((r) => r.width > 0 && r.height > 0).map(snap)
}

/** Keeps the tasks window shaped like the bubble in `root` as it moves its tail or changes its size. */
export function useBubbleShape(root: Ref<HTMLElement | null>, placement: Ref<'top' | 'bottom'>, tailLeft: Ref<number>) {
  let last = ''
  let sizes: ResizeObserver | null = null
  const send = () => {
    const el = root.value
    const box = el?.querySelector('.bubble')
    if (!el || !box) return
    const base = el.getBoundingClientRect()
    const rel = (r: DOMRect): Box => ({ left: r.left - base.left, top: r.top - base.top, right: r.right - base.left, bottom: r.bottom - base.top })
    const radius = parseFloat(getComputedStyle(box).borderTopLeftRadius) || 0
    const tailEl = el.querySelector('[data-tail]')
    const paint = bubbleOutline(rel(box.getBoundingClientRect()), radius, tailEl ? rel(tailEl.getBoundingClientRect()) : null, placement.value)
    if (paint.length === 0) return
    const whole = { x: 0, y: 0, width: Math.ceil(base.width), height: Math.ceil(base.height) }
    const room = { insets: { top: 0, left: 0, right: 0, bottom: 0 }, shapes: [whole], paint }
    const key = JSON.stringify(room)
    if (key === last) return
    last = key
    invoke('set_tasks_room', { room }).catch(() => undefined)
  }
  const soon = () => void nextTick(send)
  watch([placement, tailLeft], soon)
  onMounted(() => {
    soon()
    if (typeof ResizeObserver !== 'undefined' && root.value) {
      sizes = new ResizeObserver(soon)
      sizes.observe(root.value)
    }
  })
  onUnmounted(() => sizes?.disconnect())
}
