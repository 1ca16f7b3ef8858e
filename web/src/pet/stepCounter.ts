// Turns the monitor's movement and score into the day's steps and activity, and closes each day.
import { getCurrentInstance, onMounted, onUnmounted, watch } from 'vue'
import { useActivityStore } from '@/stores/activity'
import { useMonitorStore } from '@/stores/monitor'
import { usePetStore } from '@/stores/pet'
import type { Movement } from '@/model/workflow'

const STEPPING: readonly Movement[] = ['walk', 'run', 'sprint']

/** Runs the day check: a new local date closes the kept day into the history (when it had steps). */
export function checkDay(): boolean {
  const activity = useActivityStore()
  const pet = usePetStore()
  const closing = activity.todayDate
  const kept = activity.tryRollover()
  if (!kept.rolled) return false
  // Dated with the day actually counted, so a machine that slept over several days files it right.
  if (pet.dailySteps > 0) {
    activity.addHistoryRecord({
      date: closing,
      steps: pet.dailySteps,
      peakScore: kept.previousPeak,
      activeMinutes: kept.previousMinutes,
      hourlySteps: kept.previousHourly,
      providerMinutes: kept.previousProviders,
    })
  }
  pet.resetDailySteps()
  return true
}

export function countStep(movement: Movement, score: number, providerIds: readonly string[]): void {
  const activity = useActivityStore()
  const pet = usePetStore()
  activity.updatePeak(score)
  activity.trackActiveMinute(score, providerIds)
  if (STEPPING.includes(movement)) {
    const steps = Math.floor(score / 10)
    if (steps > 0) {
      pet.addSteps(steps)
      activity.addHourlySteps(steps)
    }
  }
  checkDay()
}

/** Milliseconds until one second after the next local midnight. */
export function untilAfterMidnight(now: Date): number {
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1)
  return tomorrow.getTime() - now.getTime() + 1000
}

/** Counts now and at every new score or movement; with a component, also checks the day after each midnight. */
export function useStepCounter(): void {
  const monitor = useMonitorStore()
  watch(
    () => [monitor.movement, monitor.score] as const,
    ([movement, score]) => countStep(movement, score, monitor.activeProviders.map((p) => String(p.providerId ?? ''))),
    { immediate: true },
  )
  if (!getCurrentInstance()) return
  let timer: ReturnType<typeof setTimeout> | null = null
  const arm = () => {
    timer = setTimeout(() => {
      checkDay()
      arm()
    }, untilAfterMidnight(new Date()))
  }
  onMounted(arm)
  onUnmounted(() => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  })
}
