// The pet's pointer: a press held 150 ms drags the window, a click pats, two quick clicks poke.
import { getCurrentInstance, onUnmounted, ref } from 'vue'

export const HOLD_MS = 150
export const DOUBLE_CLICK_MS = 250

export interface PointerActions {
  startDrag(): void
  play(kind: 'pat' | 'poke'): void
}

type Timer = ReturnType<typeof setTimeout> | null

/** Whether a release landed on the pet itself (inside `.pet-canvas`), not on a button or strip above it. */
export function insideCanvas(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.pet-canvas') !== null
}

export function usePetPointer(actions: PointerActions) {
  const hovering = ref(false)
  const pressing = ref(false)
  let clickCandidate = false
  let holdTimer: Timer = null
  let clickCount = 0
  let singleClickTimer: Timer = null

  const cancelHold = () => {
    if (holdTimer !== null) clearTimeout(holdTimer)
    holdTimer = null
  }

  function onPointerEnter(): void {
    hovering.value = true
  }

  function onPointerLeave(): void {
    hovering.value = false
    pressing.value = false
    cancelHold()
    clickCandidate = false
  }

  function onPointerDown(event: Pick<PointerEvent, 'button'>): void {
    if (event.button !== 0) return
    clickCandidate = true
    pressing.value = true
    cancelHold()
    holdTimer = setTimeout(() => {
      holdTimer = null
      clickCandidate = false
      pressing.value = false
      actions.startDrag()
    }, HOLD_MS)
  }

  function onPointerUp(event: Pick<PointerEvent, 'target'>): void {
    pressing.value = false
    cancelHold()
    const wasCandidate = clickCandidate
    clickCandidate = false
    if (!wasCandidate || !insideCanvas(event.target)) return
    clickCount += 1
    if (singleClickTimer !== null) clearTimeout(singleClickTimer)
    singleClickTimer = null
    if (clickCount >= 2) {
      clickCount = 0
      actions.play('poke')
      return
    }
    singleClickTimer = setTimeout(() => {
      singleClickTimer = null
      clickCount = 0
      actions.play('pat')
    }, DOUBLE_CLICK_MS)
  }

  function dispose(): void {
    cancelHold()
    if (singleClickTimer !== null) clearTimeout(singleClickTimer)
    singleClickTimer = null
  }
  if (getCurrentInstance()) onUnmounted(dispose)

  return { hovering, pressing, onPointerEnter, onPointerLeave, onPointerDown, onPointerUp, dispose }
}
