// The pet's mood follows how hard the developer's tools work and how long they have rested.
import { onMounted, onUnmounted, watch } from 'vue'
import { usePetStore } from '@/stores/pet'

export const MOOD_TICK_MS = 10_000
export const SLEEPY_AFTER_MS = 600_000
export const EXCITED_SCORE = 90

/** How long the pet idles before it falls asleep; a benchmark may shorten it (never lengthen it). */
export function sleepyAfterMs(): number {
  const set = (globalThis as { __KESTRO_SLEEPY_AFTER_MS__?: unknown }).__KESTRO_SLEEPY_AFTER_MS__
  return typeof set === 'number' && Number.isFinite(set) && set > 0 && set < SLEEPY_AFTER_MS ? set : SLEEPY_AFTER_MS
}

/** Runs inside the root view's setup; the tick runs from mount to unmount. */
export function useMoodDriver(): void {
  const pet = usePetStore()
  let idleSince: number | null = null
  let timer: ReturnType<typeof setInterval> | null = null
  const sleepyAfter = sleepyAfterMs()

  watch(
    () => pet.movementState,
    (movement) => {
      if (movement === 'idle') {
        if (idleSince === null) idleSince = Date.now()
      } else {
        idleSince = null
        if (pet.moodState === 'sleepy') pet.setMood('normal')
      }
      if (movement === 'sprint' || pet.activityScore >= EXCITED_SCORE) pet.setMood('excited')
      else if (movement !== 'idle' && pet.moodState === 'excited') pet.setMood('normal')
    },
  )

  function tick(): void {
    // A pat or poke owns the face until it ends.
    if (pet.interactionState !== null) return
    if (pet.activityScore >= EXCITED_SCORE) pet.setMood('excited')
    else if (pet.movementState === 'idle' && idleSince !== null && Date.now() - idleSince >= sleepyAfter) pet.setMood('sleepy')
    else pet.setMood('normal')
  }

  onMounted(() => {
    if (pet.movementState === 'idle') idleSince = Date.now()
    timer = setInterval(tick, MOOD_TICK_MS)
  })
  onUnmounted(() => {
    if (timer !== null) clearInterval(timer)
    timer = null
  })
}
