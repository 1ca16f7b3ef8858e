import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import SpriteRenderer from './SpriteRenderer.vue'
import { createSheetFrames, type RegionReader, type SheetRect } from './sheetFrames'

const sheet = {} as CanvasImageSource
const rect = (x: number, w = 24, h = 24): SheetRect => ({ x, y: 0, w, h })
const pixelsOf = (r: SheetRect) => ({ data: new Uint8ClampedArray(r.w * r.h * 4), width: r.w, height: r.h, rect: r }) as unknown as ImageData

describe('sheet frames', () => {
  it('reads each region once and hands the same pixels back on every later loop', () => {
    const read = vi.fn<RegionReader>((_, r) => pixelsOf(r))
    const frames = createSheetFrames(sheet, read)
    const first = [0, 24, 48].map((x) => frames.frame(rect(x)))
    const again = [0, 24, 48].map((x) => frames.frame(rect(x)))
    expect(read).toHaveBeenCalledTimes(3)
    expect(again).toEqual(first)
    expect(again[1]).toBe(first[1])
  })

  it.each([
    ['throws (another origin)', () => {
      throw new DOMException('tainted', 'SecurityError')
    }],
    ['gives nothing', () => null],
  ])('gives up on a sheet whose reader %s, without asking again', (_, fails) => {
    const read = vi.fn<RegionReader>(fails)
    const frames = createSheetFrames(sheet, read)
    expect(frames.frame(rect(0))).toBeNull()
    expect(frames.frame(rect(24))).toBeNull()
    expect(read).toHaveBeenCalledTimes(1)
  })

  it('keeps the frames cut within its budget and leaves the rest (and empty regions) to the sheet', () => {
    const read = vi.fn<RegionReader>((_, r) => pixelsOf(r))
    const frames = createSheetFrames(sheet, read, 2 * 24 * 24 * 4)
    expect(frames.frame(rect(0))).not.toBeNull()
    expect(frames.frame(rect(24))).not.toBeNull()
    expect(frames.frame(rect(48))).toBeNull()
    expect(frames.frame(rect(0, 0))).toBeNull()
    expect(frames.frame(rect(0))).not.toBeNull()
    expect(read).toHaveBeenCalledTimes(2)
  })
})

// A page whose images load at once and whose canvases record what is done to them.
function fakeCanvasPage(readable: boolean) {
  const calls: Array<{ canvas: string; op: string; args: unknown[] }> = []
  const original = HTMLCanvasElement.prototype.getContext
  HTMLCanvasElement.prototype.getContext = function (this: HTMLCanvasElement) {
    const canvas = this.classList.contains('sprite-renderer') ? 'shown' : 'reader'
    const record = (op: string) => (...args: unknown[]) => void calls.push({ canvas, op, args })
    return {
      canvas: this,
      imageSmoothingEnabled: true,
      clearRect: record('clearRect'),
      drawImage: record('drawImage'),
      putImageData: record('putImageData'),
      getImageData: (x: number, y: number, w: number, h: number) => {
        if (!readable) throw new DOMException('tainted', 'SecurityError')
        const last = calls.filter((c) => c.canvas === 'reader' && c.op === 'drawImage').at(-1)!
        return pixelsOf({ x: last.args[1] as number, y: last.args[2] as number, w, h })
      },
    } as unknown as CanvasRenderingContext2D
  } as unknown as typeof original
  class LoadingImage {
    onload: (() => void) | null = null
    set src(_: string) {
      queueMicrotask(() => this.onload?.())
    }
  }
  vi.stubGlobal('Image', LoadingImage)
  return {
    calls,
    restore: () => {
      HTMLCanvasElement.prototype.getContext = original
      vi.unstubAllGlobals()
    },
  }
}

describe('the sprite canvas', () => {
  let page: ReturnType<typeof fakeCanvasPage>
  const props = { src: '/skins/x/sheet.png', frameWidth: 24, frameHeight: 24, frameCount: 3, columns: 8, fps: 10, loop: true, startFrame: 2 }
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => {
    page.restore()
    vi.useRealTimers()
  })

  it("puts each frame's own pixels into the canvas, cutting every frame from the sheet only once", async () => {
    page = fakeCanvasPage(true)
    const wrapper = mount(SpriteRenderer, { props })
    await flushPromises()
    for (let i = 0; i < 5; i++) vi.advanceTimersByTime(100)
    const shown = page.calls.filter((c) => c.canvas === 'shown')
    expect(shown.every((c) => c.op === 'putImageData')).toBe(true)
    const xs = shown.map((c) => (c.args[0] as { rect: SheetRect }).rect.x)
    expect(xs).toEqual([48, 72, 96, 48, 72, 96])
    expect(page.calls.filter((c) => c.canvas === 'reader' && c.op === 'drawImage')).toHaveLength(3)
    expect(wrapper.emitted('frame')).toHaveLength(6)
    wrapper.unmount()
  })

  it.each([
    // name, the frame's width at each step of a cycle, how far the centre moves down at the peak (px)
    ['breathe', [48, 48.72, 49.44, 48.72, 48], 0],
    ['mood-breathe-slow', [48, 47.28, 46.56, 47.28, 48], 0.97],
  ] as const)('draws the %s breathing into the frame step by step, each step cut once, also once the sprite has stopped', async (name, widths, peakDrop) => {
    page = fakeCanvasPage(true)
    const wrapper = mount(SpriteRenderer, {
      props: { ...props, frameCount: 1, loop: false, breath: { name, width: 48, height: 48 } },
    })
    await flushPromises()
    const canvas = wrapper.get('canvas').element as HTMLCanvasElement
    expect([canvas.width, canvas.height]).toEqual([52, 52])
    const cycle = name === 'breathe' ? 2500 : 4000
    for (let t = 0; t < 2 * cycle; t += 50) await vi.advanceTimersByTimeAsync(50)
    // Each step's picture is cut from the sheet once, into the whole canvas: the frame fitted into the
    // box 2 px in, scaled about its centre, then moved down.
    const cuts = page.calls.filter((c) => c.canvas === 'reader' && c.op === 'drawImage').map((c) => c.args as number[])
    expect(cuts.map((a) => +a[7]!.toFixed(2))).toEqual(widths.slice(0, 3))
    const peak = cuts[2]!
    expect(peak[5]! + peak[7]! / 2).toBeCloseTo(26, 6)
    expect(peak[6]! + peak[8]! / 2).toBeCloseTo(26 + peakDrop, 6)
    // Then put into the canvas as pixels once a step, for two cycles, though the sprite has stopped.
    const shown = page.calls.filter((c) => c.canvas === 'shown')
    expect(shown.every((c) => c.op === 'putImageData')).toBe(true)
    expect(shown.length).toBeGreaterThanOrEqual(2 * (widths.length - 1))
    expect(shown.length).toBeLessThanOrEqual(2 * widths.length + 1)
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('steps the breathing only on the frames of a sprite that plays, with no timer of its own between them', async () => {
    page = fakeCanvasPage(true)
    const wrapper = mount(SpriteRenderer, { props: { ...props, fps: 6, breath: { name: 'breathe', width: 48, height: 48 } } })
    await flushPromises()
    const before = page.calls.filter((c) => c.canvas === 'shown').length
    for (let t = 0; t < 5000; t += 10) {
      await vi.advanceTimersByTimeAsync(10)
      // The player's own timer is the only one the page holds.
      expect(vi.getTimerCount()).toBe(1)
    }
    // Five seconds at 6 fps: 30 frames, each drawn once, the breathing's steps among them.
    expect(page.calls.filter((c) => c.canvas === 'shown').length - before).toBe(30)
    expect(new Set(page.calls.filter((c) => c.canvas === 'reader' && c.op === 'drawImage').map((c) => +(c.args[7] as number).toFixed(2)))).toEqual(new Set([48, 48.72, 49.44]))
    wrapper.unmount()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('draws the frames from the sheet when the sheet cannot be read', async () => {
    page = fakeCanvasPage(false)
    const wrapper = mount(SpriteRenderer, { props })
    await flushPromises()
    vi.advanceTimersByTime(100)
    const shown = page.calls.filter((c) => c.canvas === 'shown').map((c) => (c.op === 'drawImage' ? [c.op, c.args[1]] : [c.op]))
    expect(shown).toEqual([['clearRect'], ['drawImage', 48], ['clearRect'], ['drawImage', 72]])
    wrapper.unmount()
  })
})
