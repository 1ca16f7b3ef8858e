import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import type { PeerRecord } from '@/stores/social'
import { peerLayout, stripWidth, useWindowSize, windowSize } from './windowSize'

const peer = (peerId: string, dailySteps: number, isOnline = true): PeerRecord => ({ peerId, dailySteps, isOnline })

describe('peer layout and strips', () => {
  it('with four peers ahead and two behind shows all ahead and one behind, the other overflowing', () => {
    const layout = peerLayout([peer('a', 400), peer('b', 200), peer('x', 50), peer('c', 300), peer('d', 150), peer('y', 90)], 100)
    expect(layout.ahead.shown.map((s) => [s.peer.peerId, s.diff, s.scale])).toEqual([
      ['d', 50, 0.5],
      ['b', 100, 0.45],
      ['c', 200, 0.4],
      ['a', 300, 0.35],
    ])
    expect(layout.behind.shown.map((s) => [s.peer.peerId, s.diff, s.scale])).toEqual([['y', 10, 0.5]])
    expect(layout.behind.overflow.map((p) => p.peerId)).toEqual(['x'])
    expect([stripWidth(layout.behind), stripWidth(layout.ahead)]).toEqual([64, 88])
    expect(windowSize({ width: 48, height: 48 }, layout)).toEqual({ width: 64 + 48 + 88 + 16, height: 70 })
  })

  it('an empty side is 0 wide, an overflow alone is 38', () => {
    expect(stripWidth({ shown: [], overflow: [] })).toBe(0)
    expect(stripWidth({ shown: [], overflow: [peer('z', 1)] })).toBe(38)
    expect(windowSize({ width: 64, height: 64 }, peerLayout([], 0))).toEqual({ width: 80, height: 86 })
  })
})

describe('window size rule', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('sets the size 100 ms after the last change, and never the same size twice', async () => {
    const skin = ref({ width: 48, height: 48 })
    const setSize = vi.fn(async () => undefined)
    useWindowSize(() => windowSize(skin.value, peerLayout([], 0)), setSize)
    vi.advanceTimersByTime(99)
    expect(setSize).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(setSize.mock.calls).toEqual([[64, 70]])

    skin.value = { width: 64, height: 64 }
    await nextTick()
    vi.advanceTimersByTime(60)
    skin.value = { width: 72, height: 72 }
    await nextTick()
    vi.advanceTimersByTime(60)
    skin.value = { width: 64, height: 64 }
    await nextTick()
    vi.advanceTimersByTime(99)
    expect(setSize).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1)
    expect(setSize.mock.calls).toEqual([[64, 70], [80, 86]])

    skin.value = { width: 48, height: 48 }
    await nextTick()
    skin.value = { width: 64, height: 64 }
    await nextTick()
    vi.advanceTimersByTime(500)
    expect(setSize).toHaveBeenCalledTimes(2)
  })

  it('a failed resize is ignored', async () => {
    const setSize = vi.fn(async () => Promise.reject(new Error('no window')))
    useWindowSize(() => ({ width: 10, height: 10 }), setSize)
    vi.advanceTimersByTime(100)
    await Promise.resolve()
    expect(setSize).toHaveBeenCalledTimes(1)
  })
})
