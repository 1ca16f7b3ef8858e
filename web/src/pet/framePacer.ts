// While the sprite plays, the pet box's endless motions step on its frames. Each one is paused and,
// whenever a frame is drawn, moved to where its own clock has got to, so a motion's step and the
// sprite's frame share one drawing of the window instead of costing one each. When no frame has come
// for a while (no sprite, or one that stopped) the motions run on their own again.
export const RELEASE_AFTER_MS = 1000
// Reading an element's motions has the engine bring the page's style up to date, and each reading of
// a motion's keyframes builds them anew: together some 0.5 ms a frame. They are read again when a class
// or style in the page changed, when a motion was cancelled, and at the latest after this long.
export const REREAD_AFTER_MS = 1000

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

// How a held motion steps: for motions whose keyframes each hold their value until the next (step-end, no
// delay, forwards), their duration and where each keyframe begins; seeking within one step changes nothing
// on screen but still has the engine restyle and redraw the pet. Null for any other motion, which is then
// moved on every frame.
interface Steps {
  duration: number
  offsets: number[]
}

function stepsOf(a: Animation): Steps | null {
  const effect = a.effect as KeyframeEffect | null
  if (!effect || typeof effect.getKeyframes !== 'function') return null
  const timing = effect.getComputedTiming()
  const duration = Number(timing.duration)
  if (!(duration > 0) || (timing.delay ?? 0) !== 0 || (timing.direction ?? 'normal') !== 'normal') return null
  if ((timing.easing ?? 'linear') !== 'linear') return null
  const frames = effect.getKeyframes()
  if (!frames.every((k) => k.easing === 'step-end' || k.easing === 'steps(1, end)' || k.easing === 'steps(1)')) return null
  return { duration, offsets: frames.map((k) => Number(k.computedOffset)) }
}

/** The step a held motion shows at its own time `at`. */
function stepAt(steps: Steps, at: number): number {
  const cycle = Math.floor(at / steps.duration)
  const progress = (at - cycle * steps.duration) / steps.duration
  let index = 0
  steps.offsets.forEach((offset, i) => {
    if (offset <= progress) index = i
  })
  return cycle * steps.offsets.length + index
}

// A CSS motion the page's script has paused or played stays on its element when the element's style
// stops naming it, still moving the pet (the engine keeps such motions, after the ones the style runs).
// Each name the style lists keeps as many of its motions as it is listed; the motions left over are ended.
function dropLeftovers(el: Element, animations: Animation[]): Animation[] {
  const view = el.ownerDocument?.defaultView
  const listed = view ? String(view.getComputedStyle(el).animationName ?? '') : ''
  const left = new Map<string, number>()
  for (const name of listed.split(',')) {
    const n = name.trim()
    if (n !== '' && n !== 'none') left.set(n, (left.get(n) ?? 0) + 1)
  }
  const kept: Animation[] = []
  for (const a of animations) {
    const name = (a as Animation & { animationName?: unknown }).animationName
    if (typeof name === 'string') {
      const n = left.get(name) ?? 0
      if (n === 0) {
        a.cancel()
        continue
      }
      left.set(name, n - 1)
    }
    kept.push(a)
  }
  return kept
}

/** Calls `changed` after any class or style change in the element's document; gives the means to stop. */
export type ChangeWatch = (el: Element, changed: () => void) => () => void

export const watchPageChanges: ChangeWatch = (el, changed) => {
  const root = el.ownerDocument?.documentElement
  if (typeof MutationObserver === 'undefined' || !root) return () => undefined
  const observer = new MutationObserver(changed)
  observer.observe(root, { subtree: true, attributes: true, attributeFilter: ['class', 'style'] })
  return () => observer.disconnect()
}

export function createFramePacer(
  target: () => Element | null | undefined,
  now: Timeline = documentTime,
  watch: ChangeWatch = watchPageChanges,
  clock: () => number = Date.now,
) {
  // Timeline time at which each paced motion's own time was 0.
  const origins = new WeakMap<Animation, number>()
  // The step each held motion shows, where it can be known.
  const steps = new WeakMap<Animation, number>()
  // The element's endless motions as last read, with how each steps.
  let endless: Array<{ a: Animation; steps: Steps | null }> = []
  let readFrom: Element | null = null
  let readAt = 0
  let stale = true
  let unwatch: (() => void) | null = null
  // Whether any motion of the element was held here, which makes the engine keep it when its style changes.
  let touched = false
  let paced: Animation[] = []
  let release: ReturnType<typeof setTimeout> | null = null

  function motionsOf(el: Element): Array<{ a: Animation; steps: Steps | null }> {
    if (el !== readFrom) {
      unwatch?.()
      unwatch = watch(el, () => {
        stale = true
        // Also while no frames come, once motions were held or let go here (the window hidden, the sprite done).
        if (touched) dropLeftovers(el, el.getAnimations())
      })
      readFrom = el
      stale = true
    }
    if (stale || clock() - readAt >= REREAD_AFTER_MS) {
      endless = []
      for (const a of dropLeftovers(el, el.getAnimations())) {
        if (a.effect?.getComputedTiming().iterations !== Infinity) continue
        endless.push({ a, steps: stepsOf(a) })
      }
      readAt = clock()
      stale = false
    }
    return endless
  }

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
    for (const { a, steps: shape } of motionsOf(el)) {
      // Each reading of the state brings the page's style up to date first: read once.
      const state = a.playState
      // A motion its element let go since the last reading stays gone: pausing it would bring it back.
      if (state === 'idle') {
        stale = true
        continue
      }
      if (state !== 'paused' || !origins.has(a)) {
        origins.set(a, t - Number(a.currentTime ?? 0))
        steps.delete(a)
        a.pause()
        touched = true
      }
      const at = t - origins.get(a)!
      const step = shape ? stepAt(shape, at) : null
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
    unwatch?.()
    unwatch = null
    readFrom = null
  }

  return { frame, stop }
}
