// The mood particles move on a beat the page keeps itself. A running animation is serviced by the
// engine on every display frame, stepped keyframes or not: with a few particles in flight that was
// some forty style passes a second, each leaving garbage behind. Each flight's animation is paused
// instead and moved to its place all together: on the sprite's frames while it draws, so that a
// particle's step costs no drawing of the window of its own, and on a beat of their own when no
// frame has come for a while.
import { documentTime, RELEASE_AFTER_MS } from './framePacer'
import { PARTICLE_STEP_MS } from './steppedMotion'

export interface BeatClock {
  /** Timeline time in ms, or null when there is no timeline. */
  now(): number | null
  after(ms: number, callback: () => void): unknown
  cancel(handle: unknown): void
}

/** What a flight needs of its animation. */
export interface Flight {
  currentTime: CSSNumberish | null
  pause(): void
  readonly effect: AnimationEffect | null
}

// A particle's animation moves its own element; one that left the page is done with.
const landed = (flight: Flight) => !(flight.effect as KeyframeEffect | null)?.target?.isConnected

export const documentClock: BeatClock = {
  now: () => documentTime() ?? null,
  after: (ms, callback) => setTimeout(callback, ms),
  cancel: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
}

export function createParticleBeat(clock: BeatClock = documentClock, step: number = PARTICLE_STEP_MS) {
  // Each flight with the timeline time at which its own time is 0.
  const flights = new Map<Flight, number>()
  let timer: unknown = null
  let lastFrame = -Infinity

  // Every flight to the pose of the last beat at or before `t`.
  function place(t: number): void {
    const beat = Math.floor(t / step) * step
    for (const [flight, start] of flights) {
      if (landed(flight)) {
        flights.delete(flight)
        continue
      }
      flight.currentTime = Math.max(0, beat - start)
    }
  }

  function schedule(t: number): void {
    if (timer !== null) clock.cancel(timer)
    timer = null
    if (flights.size === 0) return
    // While the sprite draws, its frames move the flights; the own beat waits until they stop coming.
    const at = t - lastFrame < RELEASE_AFTER_MS ? lastFrame + RELEASE_AFTER_MS : Math.floor(t / step) * step + step
    timer = clock.after(at - t, tick)
  }

  function tick(): void {
    timer = null
    const t = clock.now()
    if (t === null) return
    if (t - lastFrame >= RELEASE_AFTER_MS) place(t)
    schedule(t)
  }

  /** Takes over a particle's animations; its flight starts on the first beat after its delay. */
  function add(animations: readonly Flight[], delay: number): void {
    const t = clock.now()
    if (t === null || animations.length === 0) return
    const start = Math.ceil((t + delay) / step) * step - delay
    for (const a of animations) {
      a.pause()
      flights.set(a, start)
    }
    place(t)
    schedule(t)
  }

  /** Call right after the sprite drew a frame. */
  function frame(): void {
    const t = clock.now()
    if (t === null) return
    lastFrame = t
    if (flights.size === 0) return
    place(t)
    if (flights.size === 0) schedule(t)
  }

  function clear(): void {
    flights.clear()
    schedule(0)
  }

  return {
    add,
    frame,
    clear,
    get flying() {
      return flights.size
    },
  }
}
