// The renderer's DOM objects (events, timers, animations) are freed only by full collections, and the
// script engine starts those by its own heap's growth alone: left to it, the pages gathered some
// 15 MiB of garbage between two of them (the mood particles alone leave some 10 MiB a minute). The
// shell exposes a full collection to our pages; the pet page, which lives as long as the program, asks
// for one every ten seconds (a few milliseconds each), so the garbage never reaches 2 MiB.
import { onUnmounted } from 'vue'

export const COLLECTOR_NAME = '__kestroCollectGarbage'
export const COLLECT_EVERY_MS = 10_000

type Collect = () => void

function shellCollector(): Collect | null {
  const found = (globalThis as Record<string, unknown>)[COLLECTOR_NAME]
  return typeof found === 'function' ? (found as Collect) : null
}

export function usePeriodicCollection(collect: Collect | null = shellCollector()): void {
  if (!collect) return
  const timer = setInterval(() => collect(), COLLECT_EVERY_MS)
  onUnmounted(() => clearInterval(timer))
}
