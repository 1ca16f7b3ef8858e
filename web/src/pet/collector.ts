// The renderer's DOM objects (events, timers, animations) are freed only by full collections, and the
// script engine starts those by its own heap's growth alone: left to it, the pages gathered some
// 15 MiB of garbage between two of them (the mood particles alone leave some 10 MiB a minute). The
// shell exposes a full collection to our pages; the pet page, which lives as long as the program, asks
// for one every thirty seconds, so the garbage stays within a few MiB. Each one costs the renderer far
// more than its few milliseconds on the page's thread: the engine's helper threads join every full
// collection, and at one every ten seconds they alone took some 0.7 % of a core.
// Hidden, the pet draws nothing and spawns no particles, while each collection still marks the whole
// heap of all three pages: then one a minute keeps the garbage as low for half the work.
// Asked plainly, the engine collects the heap over and over until a pass frees nothing more (three
// full passes here, some 50 ms on the page's thread and twice that on the helpers); asked for one
// major collection it runs a single pass, which frees the same pages' garbage for a third of that.
import { onUnmounted } from 'vue'

export const COLLECTOR_NAME = '__kestroCollectGarbage'
export const COLLECT_EVERY_MS = 30_000
export const COLLECT_HIDDEN_EVERY_MS = 60_000

type Collect = (options?: { type: 'major'; execution: 'async' }) => void

export const COLLECT_OPTIONS = { type: 'major', execution: 'async' } as const

function shellCollector(): Collect | null {
  const found = (globalThis as Record<string, unknown>)[COLLECTOR_NAME]
  return typeof found === 'function' ? (found as Collect) : null
}

const pageHidden = () => document.visibilityState === 'hidden'

export function usePeriodicCollection(collect: Collect | null = shellCollector(), hidden: () => boolean = pageHidden): void {
  if (!collect) return
  let timer: ReturnType<typeof setTimeout> | null = null
  let last = Date.now()
  // The next collection is due one period after the last, the period being the one for the page's state now.
  const schedule = () => {
    if (timer !== null) clearTimeout(timer)
    const every = hidden() ? COLLECT_HIDDEN_EVERY_MS : COLLECT_EVERY_MS
    timer = setTimeout(run, Math.max(0, last + every - Date.now()))
  }
  const run = () => {
    timer = null
    last = Date.now()
    collect(COLLECT_OPTIONS)
    schedule()
  }
  document.addEventListener('visibilitychange', schedule)
  schedule()
  onUnmounted(() => {
    if (timer !== null) clearTimeout(timer)
    timer = null
    document.removeEventListener('visibilitychange', schedule)
  })
}
