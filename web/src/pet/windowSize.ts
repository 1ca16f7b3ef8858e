// The pet window's size: the skin plus the peer strips on either side, set 100 ms after the last change.
import { getCurrentInstance, onUnmounted, watch } from 'vue'
import type { PeerRecord } from '@/stores/social'

export const MAX_SHOWN_PEERS = 5
export const SIZE_WAIT_MS = 100

export interface ShownPeer {
  peer: PeerRecord
  diff: number
  scale: number
}
export interface PeerSide {
  shown: ShownPeer[]
  overflow: PeerRecord[]
}
export interface PeerLayout {
  ahead: PeerSide
  behind: PeerSide
}
export interface Size {
  width: number
  height: number
}

const scaleAt = (i: number, n: number) => (n <= 1 ? 0.5 : 0.5 - (0.15 * i) / (n - 1))

function side(peers: PeerRecord[], count: number, diff: (p: PeerRecord) => number): PeerSide {
  const shown = peers.slice(0, count)
  return {
    shown: shown.map((peer, i) => ({ peer, diff: diff(peer), scale: scaleAt(i, shown.length) })),
    overflow: peers.slice(count),
  }
}

export function peerLayout(online: readonly PeerRecord[], petSteps: number): PeerLayout {
  const ahead = online.filter((p) => p.dailySteps > petSteps).sort((a, b) => a.dailySteps - b.dailySteps)
  const behind = online.filter((p) => !(p.dailySteps > petSteps)).sort((a, b) => b.dailySteps - a.dailySteps)
  const a = ahead.length
  const b = behind.length
  let showAhead = a
  let showBehind = b
  if (a + b > MAX_SHOWN_PEERS) {
    showAhead = Math.min(a, Math.ceil((MAX_SHOWN_PEERS * a) / (a + b)))
    showBehind = Math.min(b, MAX_SHOWN_PEERS - showAhead)
  }
  return {
    ahead: side(ahead, showAhead, (p) => p.dailySteps - petSteps),
    behind: side(behind, showBehind, (p) => petSteps - p.dailySteps),
  }
}

export function stripWidth({ shown, overflow }: PeerSide): number {
  if (shown.length === 0 && overflow.length === 0) return 0
  let width = shown.reduce((sum, s) => sum + Math.round(48 * s.scale), 0) + 2 * Math.max(0, shown.length - 1)
  if (overflow.length > 0) width += (shown.length > 0 ? 2 : 0) + 38
  return width
}

export function windowSize(skin: Size, layout: PeerLayout): Size {
  return {
    width: stripWidth(layout.behind) + skin.width + stripWidth(layout.ahead) + 16,
    height: skin.height + 16 + 6,
  }
}

/** Sets the window to `target()` once it has rested for 100 ms, and only when it differs from the last size set. */
export function useWindowSize(target: () => Size, setSize: (width: number, height: number) => Promise<unknown>): void {
  let last: Size = { width: 0, height: 0 }
  let timer: ReturnType<typeof setTimeout> | null = null
  const stop = watch(
    () => {
      const { width, height } = target()
      return `${width}x${height}`
    },
    () => {
      if (timer !== null) clearTimeout(timer)
      timer = setTimeout(() => {
        timer = null
        const next = target()
        if (next.width === last.width && next.height === last.height) return
        last = next
        setSize(next.width, next.height).catch(() => undefined)
      }, SIZE_WAIT_MS)
    },
    { immediate: true },
  )
  if (getCurrentInstance()) {
    onUnmounted(() => {
      stop()
      if (timer !== null) clearTimeout(timer)
    })
  }
}
