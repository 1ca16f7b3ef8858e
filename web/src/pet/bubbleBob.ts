// The alert bubble's bob (2 px up at mid-cycle, 1.8 s, ease-in-out, endless) as whole-pixel steps on a
// timer: a CSS animation would wake the page on every display frame for four visible changes a cycle.
import { onBeforeUnmount, ref, watch, type Ref } from 'vue'
import { thereAndBack } from './steppedMotion'

export const BOB_CYCLE_MS = 1800
export const BOB_PX = 2

/** The lift in whole pixels over one cycle: each step starts at `at` ms, the first at 0. */
export function bobSteps(): Array<{ at: number; px: number }> {
  return thereAndBack(BOB_PX).map((s) => ({ at: s.offset * BOB_CYCLE_MS, px: s.level }))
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
