import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import {
  createTrayPump,
  encodeBase64,
  pacedForSleep,
  SLEEPING_FPS,
  traySprite,
  useTrayPump,
  type TrayAnimation,
  type TrayCycle,
  type TrayDeps,
  type TrayFrame,
} from './trayPump'

const anim = (src: string, sprite?: TrayAnimation['config']['sprite'], state = 'walk'): TrayAnimation => ({
  state,
  src,
  config: { file: src.split('/').pop()!, sprite },
})
const walk = { frameWidth: 48, frameHeight: 48, frameCount: 6, columns: 8, fps: 8, startFrame: 5 }

function fakes() {
  const images = new Map<string, { resolve: (v: CanvasImageSource) => void; reject: (e: unknown) => void }>()
  const loads: string[] = []
  const drawn: Array<[string, number, number]> = []
  // The first byte of each frame sent, one list per call: a single frame or a whole cycle.
  const sent: number[][] = []
  const periods: Array<number | undefined> = []
  let current = ''
  // Pixels by sheet position, so frames repeat as the cycle does; a test may override them.
  let pixelsOf = (sx: number, sy: number) => (sy / 48) * 8 + sx / 48 + 1
  let last = 0
  const deps: TrayDeps = {
    loadImage: (src) => {
      loads.push(src)
      return new Promise((resolve, reject) => images.set(src, { resolve, reject }))
    },
    send: vi.fn(async (call: TrayFrame | TrayCycle) => {
      const frames = 'frames' in call ? call.frames : [call.rgba]
      expect('frames' in call && 'rgba' in call).toBe(false)
      sent.push(frames.map((rgba) => Buffer.from(rgba, 'base64')[0]!))
      periods.push('periodMs' in call ? call.periodMs : undefined)
      for (const rgba of frames) expect([Buffer.from(rgba, 'base64').length, call.width, call.height]).toEqual([7744, 44, 44])
      return Promise.reject(new Error('tray gone'))
    }),
    createSurface: vi.fn(() => ({
      clear: () => undefined,
      draw: (image: CanvasImageSource, sx: number, sy: number) => {
        current = (image as unknown as { name: string }).name
        drawn.push([current, sx, sy])
        last = pixelsOf(sx, sy)
      },
      pixels: () => new Uint8ClampedArray(7744).fill(last),
    })),
  }
  const resolveSheet = async (src: string) => {
    images.get(src)!.resolve({ name: src } as unknown as CanvasImageSource)
    await Promise.resolve()
    await Promise.resolve()
  }
  return {
    deps,
    images,
    loads,
    drawn,
    sent,
    periods,
    resolveSheet,
    setPixels: (f: (sx: number, sy: number) => number) => (pixelsOf = f),
  }
}

const sheetIndex = ([, sx, sy]: [string, number, number]) => (sy / 48) * 8 + sx / 48

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('tray pump', () => {
  it('hands the shell sheet frames 5 to 10 once, as one cycle at six a second, ignoring a failed send', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/vita/walk.png', walk))
    await f.resolveSheet('/skins/vita/walk.png')
    expect(f.drawn.map(sheetIndex)).toEqual([5, 6, 7, 8, 9, 10])
    expect(f.sent).toEqual([[6, 7, 8, 9, 10, 11]])
    expect(f.periods).toEqual([1000 / 6])
    // The shell replays it: the page neither draws nor sends while the cycle runs.
    vi.advanceTimersByTime(5000)
    expect(f.sent).toHaveLength(1)
    expect(f.drawn).toHaveLength(6)
    expect(f.deps.createSurface).toHaveBeenCalledTimes(1)
    // A new start (another movement on the same sheet) draws and hands over its own cycle.
    pump.update(anim('/skins/vita/walk.png', { ...walk, startFrame: 0, frameCount: 3 }, 'run'))
    expect(f.drawn.map(sheetIndex).slice(6)).toEqual([0, 1, 2])
    expect(f.sent.at(-1)).toEqual([1, 2, 3])
    pump.stop()
  })

  it('a one-frame animation is a single frame, sent again only when it differs', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/vita/walk.png', { ...walk, frameCount: 1, startFrame: 2 }))
    await f.resolveSheet('/skins/vita/walk.png')
    pump.update(anim('/skins/vita/walk.png', { ...walk, frameCount: 1, startFrame: 2, fps: 4 }))
    pump.update(anim('/skins/vita/walk.png', { ...walk, frameCount: 1, startFrame: 3 }))
    vi.advanceTimersByTime(1000)
    expect(f.sent).toEqual([[3], [4]])
    expect(f.periods).toEqual([undefined, undefined])
  })

  it('a sheet longer than the shell takes is sent frame by frame at the capped rate', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/x/long.png', { ...walk, frameCount: 80, columns: 10, startFrame: 0, fps: 12 }))
    await f.resolveSheet('/skins/x/long.png')
    vi.advanceTimersByTime(1000)
    expect(f.sent).toEqual([[1], [2], [3], [4], [5], [6], [7]])
    pump.stop()
  })

  it('encodes a frame as standard padded base64', () => {
    for (const length of [0, 1, 2, 3, 4, 5, 7744]) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 97 + 255) & 255)
      expect(encodeBase64(bytes), `length ${length}`).toBe(Buffer.from(bytes).toString('base64'))
    }
    // The same bytes the native side's decoding test expects.
    expect(encodeBase64(Uint8Array.from([0, 1, 254, 255, 7, 8, 9, 10]))).toBe('AAH+/wcICQo=')
  })

  it.each([
    [16, 1000 / 6],
    [4, 250],
    [0, 1000 / 6],
    [undefined, 1000 / 6],
  ])('at fps %s the cycle steps every %d ms', async (fps, period) => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/x/a.png', { ...walk, fps }))
    await f.resolveSheet('/skins/x/a.png')
    expect(f.periods).toEqual([period])
  })

  it('a sprite block with no layout still draws a finite, positive cycle', () => {
    expect(traySprite({ frameCount: 0, columns: -1, fps: Number.NaN })).toMatchObject({ frameCount: 1, columns: 1, periodMs: 1000 / 6 })
  })

  it('asleep the cycle steps at the sleeping pace from the sheet it holds, and awake at its own again', async () => {
    const f = fakes()
    const idle = { ...walk, fps: 6, startFrame: 0, frameCount: 4 }
    const asleep = ref(false)
    const sheet = ref<TrayAnimation['config']['sprite']>(idle)
    useTrayPump(() => pacedForSleep(anim('/skins/vita/sheet.png', sheet.value, 'idle'), asleep.value), f.deps)
    await f.resolveSheet('/skins/vita/sheet.png')
    asleep.value = true
    await nextTick()
    asleep.value = false
    await nextTick()
    // A skin already slower than the sleeping pace keeps its own; a sheet without a rate takes the default 8 first.
    sheet.value = { ...idle, fps: 1 }
    asleep.value = true
    await nextTick()
    sheet.value = { ...idle, fps: undefined }
    await nextTick()
    expect(f.periods).toEqual([1000 / 6, 1000 / SLEEPING_FPS, 1000 / 6, 1000 / 1, 1000 / SLEEPING_FPS])
    expect(f.sent.at(1)).toEqual(f.sent.at(0))
    expect(f.loads).toEqual(['/skins/vita/sheet.png'])
    // Nothing to pace: a still or Lottie animation and no animation pass through as they are.
    const still = anim('/skins/cat/cat.gif')
    expect(pacedForSleep(still, true)).toBe(still)
    expect(pacedForSleep(null, true)).toBeNull()
  })

  it('a new skin whose sheet shares the file name loads its own sheet; a movement on the same sheet reuses it', async () => {
    const f = fakes()
    const movement = ref<TrayAnimation | null>(anim('/skins/vita/sheet.png', walk))
    useTrayPump(() => movement.value, f.deps)
    await f.resolveSheet('/skins/vita/sheet.png')

    movement.value = anim('/skins/dino/sheet.png', walk)
    await nextTick()
    await f.resolveSheet('/skins/dino/sheet.png')
    expect(f.drawn.at(-1)![0]).toBe('/skins/dino/sheet.png')

    movement.value = anim('/skins/dino/sheet.png', { ...walk, startFrame: 0 }, 'run')
    await nextTick()
    expect(f.drawn.at(-6)).toEqual(['/skins/dino/sheet.png', 0, 0])
    expect(f.loads).toEqual(['/skins/vita/sheet.png', '/skins/dino/sheet.png'])
  })

  it('an older load that finishes late is ignored, and a failed load is tried again on the next change', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/a/s.png', walk))
    pump.update(anim('/skins/b/s.png', walk))
    await f.resolveSheet('/skins/a/s.png')
    expect(f.drawn).toEqual([])
    f.images.get('/skins/b/s.png')!.reject(new Error('404'))
    await Promise.resolve()
    await Promise.resolve()
    pump.update(anim('/skins/b/s.png', walk))
    expect(f.loads).toEqual(['/skins/a/s.png', '/skins/b/s.png', '/skins/b/s.png'])
    await f.resolveSheet('/skins/b/s.png')
    expect(new Set(f.drawn.map(([src]) => src))).toEqual(new Set(['/skins/b/s.png']))
    pump.stop()
  })

  it('a Lottie skin stops the replay on the frame it shows, without fetching anything', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/vita/walk.png', walk))
    await f.resolveSheet('/skins/vita/walk.png')
    // Two and a half steps in, the shell shows the cycle's third frame.
    vi.advanceTimersByTime(2.5 * (1000 / 6))
    pump.update(anim('/skins/lot/walk.json', undefined))
    vi.advanceTimersByTime(2000)
    expect(f.sent).toEqual([[6, 7, 8, 9, 10, 11], [8]])
    expect(f.drawn).toHaveLength(6)
    expect(f.loads).toEqual(['/skins/vita/walk.png'])
  })
})
