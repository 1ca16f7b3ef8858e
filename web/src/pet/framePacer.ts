// While the sprite plays, the pet box's endless motions step on its frames. Each one is paused and,
// whenever a frame is drawn, moved to where its own clock has got to, so a motion's step and the
// sprite's frame share one drawing of the window instead of costing one each. When no frame has come
// for a while (no sprite, or one that stopped) the motions run on their own again.
export const RELEASE_AFTER_MS = 1000

type Timeline = () => number | null | undefined

// Others that step with the sprite (the mood particles) hear of each frame it draws.
const frameListeners = new Set<() => void>()

export function onSpriteFrame(listener: () => void): () => void {
  frameListeners.add(listener)
  return () => frameListeners.delete(listener)
}

export function spriteFrameDrawn(): void {
  for (const listener of frameListeners) listener()
}

export const documentTime: Timeline = () => {
  const t = document.timeline?.currentTime
  return typeof t === 'number' ? t : null
}

// The step a held motion shows at its own time `at`, for motions whose keyframes each hold their value until
// the next (step-end, no delay, forwards): seeking within one step changes nothing on screen but still has
// the engine restyle and redraw the pet. Null for any other motion, which is then moved on every frame.
function stepAt(a: Animation, at: number): number | null {
  const effect = a.effect as KeyframeEffect | null
  if (!effect || typeof effect.getKeyframes !== 'function') return null
  const timing = effect.getComputedTiming()
  const duration = Number(timing.duration)
  if (!(duration > 0) || (timing.delay ?? 0) !== 0 || (timing.direction ?? 'normal') !== 'normal') return null
  if ((timing.easing ?? 'linear') !== 'linear') return null
  const frames = effect.getKeyframes()
  if (!frames.every((k) => k.easing === 'step-end' || k.easing === 'steps(1, end)' || k.easing === 'steps(1)')) return null
  const cycle = Math.floor(at / duration)
  const progress = (at - cycle * duration) / duration
  let index = 0
  frames.forEach((k, i) => {
    if (Number(k.computedOffset) <= progress) index = i
  })
  return cycle * frames.length + index
}

export function createFramePacer(target: () => Element | null | undefined, now: Timeline = documentTime) {
  // Timeline time at which each paced motion's own time was 0.
  const origins = new WeakMap<Animation, number>()
  // The step each held motion shows, where it can be known.
  const steps = new WeakMap<Animation, number>()
  let paced: Animation[] = []
  let release: ReturnType<typeof setTimeout> | null = null

  function releaseAll(): void {
    release = null
    const t = now()
    for (const a of paced) {
      if (a.playState !== 'paused') continue
      // A motion held on its step goes on from where its own clock has got to.
      if (typeof t === 'number' && origins.has(a)) a.currentTime = t - origins.get(a)!
      steps.delete(a)
      a.play()
    }
    paced = []
  }

  /** Call right after the sprite drew a frame. */
  function frame(): void {
    const el = target()
    const t = now()
    if (!el || typeof el.getAnimations !== 'function' || typeof t !== 'number') return
    paced = []
    for (const a of el.getAnimations()) {
      if (a.effect?.getComputedTiming().iterations !== Infinity) continue
      if (a.playState !== 'paused' || !origins.has(a)) {
        origins.set(a, t - Number(a.currentTime ?? 0))
        steps.delete(a)
        a.pause()
      }
      const at = t - origins.get(a)!
      const step = stepAt(a, at)
      if (step === null || step !== steps.get(a)) {
        a.currentTime = at
        if (step === null) steps.delete(a)
        else steps.set(a, step)
      }
      paced.push(a)
    }
    if (release !== null) clearTimeout(release)
    release = paced.length > 0 ? setTimeout(releaseAll, RELEASE_AFTER_MS) : null
  }

  function stop(): void {
    if (release !== null) clearTimeout(release)
    releaseAll()
  }

  return { frame, stop }
}
