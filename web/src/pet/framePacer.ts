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

export function createFramePacer(target: () => Element | null | undefined, now: Timeline = documentTime) {
  // Timeline time at which each paced motion's own time was 0.
  const origins = new WeakMap<Animation, number>()
  let paced: Animation[] = []
  let release: ReturnType<typeof setTimeout> | null = null

  function releaseAll(): void {
    release = null
    for (const a of paced) if (a.playState === 'paused') a.play()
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
        a.pause()
      }
      a.currentTime = t - origins.get(a)!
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
