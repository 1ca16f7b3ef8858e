// The alert bubble's bob (2 px up at mid-cycle, 1.8 s, ease-in-out, endless) as whole-pixel steps on a
// timer: a CSS animation would wake the page on every display frame for four visible changes a cycle.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'

export const BOB_CYCLE_MS = 1800
export const BOB_PX = 2

/** CSS ease-in-out, cubic-bezier(0.42, 0, 0.58, 1), at progress x. */
export function easeInOut(x: number): number {
  // Solve the curve's x(s) = x for s by bisection; x(s) is increasing.
  const bez = (s: number, p1: number, p2: number) => 3 * (1 - s) * (1 - s) * s * p1 + 3 * (1 - s) * s * s * p2 + s * s * s
  let lo = 0
  let hi = 1
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2
    if (bez(mid, 0.42, 0.58) < x) lo = mid
    else hi = mid
  }
  return bez((lo + hi) / 2, 0, 1)
}

/** The lift in whole pixels over one cycle: each step starts at `at` ms, the first at 0. */
export function bobSteps(): Array<{ at: number; px: number }> {
  const half = BOB_CYCLE_MS / 2
  // Progress within a half cycle at which the eased lift reaches a given height.
  const reach = (height: number) => {
    let lo = 0
    let hi = 1
    for (let i = 0; i < 40; i++) {
      const mid = (lo + hi) / 2
      if (BOB_PX * easeInOut(mid) < height) lo = mid
      else hi = mid
    }
    return (lo + hi) / 2
  }
  const steps = [{ at: 0, px: 0 }]
  for (let px = 1; px <= BOB_PX; px++) steps.push({ at: reach(px - 0.5) * half, px })
  for (let px = BOB_PX - 1; px >= 0; px--) steps.push({ at: half + (1 - reach(px + 0.5)) * half, px })
  return steps
}

/** The current lift while `active` holds, 0 otherwise. */
export function useBubbleBob(active: () => boolean): Ref<number> {
  const lift = ref(0)
  const steps = bobSteps()
  let timer: ReturnType<typeof setTimeout> | null = null
  let index = 0
  const stop = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
    lift.value = 0
  }
  const next = () => {
    const from = steps[index]!.at
    index = (index + 1) % steps.length
    const to = index === 0 ? BOB_CYCLE_MS : steps[index]!.at
    timer = setTimeout(() => {
      lift.value = steps[index]!.px
      next()
    }, to - from)
  }
  watch(
    active,
    (on) => {
      stop()
      if (!on) return
      index = 0
      next()
    },
    { immediate: true },
  )
  onBeforeUnmount(stop)
  return lift
}
