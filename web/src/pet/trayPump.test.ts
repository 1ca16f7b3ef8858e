import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { createTrayPump, traySprite, useTrayPump, type TrayAnimation, type TrayDeps } from './trayPump'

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
  const buffers = new Set<number[]>()
  let current = ''
  const deps: TrayDeps = {
    loadImage: (src) => {
      loads.push(src)
      return new Promise((resolve, reject) => images.set(src, { resolve, reject }))
    },
    send: vi.fn(async (frame: { rgba: number[] }) => {
      buffers.add(frame.rgba)
      expect(frame.rgba).toHaveLength(7744)
      return Promise.reject(new Error('tray gone'))
    }),
    createSurface: vi.fn(() => ({
      clear: () => undefined,
      draw: (image: CanvasImageSource, sx: number, sy: number) => {
        current = (image as unknown as { name: string }).name
        drawn.push([current, sx, sy])
      },
      pixels: () => new Uint8ClampedArray(7744).fill(drawn.length),
    })),
  }
  const resolveSheet = async (src: string) => {
    images.get(src)!.resolve({ name: src } as unknown as CanvasImageSource)
    await Promise.resolve()
    await Promise.resolve()
  }
  return { deps, images, loads, drawn, buffers, resolveSheet }
}

const sheetIndex = ([, sx, sy]: [string, number, number]) => (sy / 48) * 8 + sx / 48

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('tray pump', () => {
  it('sends sheet frames 5 to 10 at six a second through one buffer, ignoring failed sends', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/vita/walk.png', walk))
    await f.resolveSheet('/skins/vita/walk.png')
    expect(f.drawn.map(sheetIndex)).toEqual([5])
    vi.advanceTimersByTime(1000)
    expect(f.drawn.map(sheetIndex)).toEqual([5, 6, 7, 8, 9, 10, 5])
    expect(f.buffers.size).toBe(1)
    expect(f.deps.createSurface).toHaveBeenCalledTimes(1)
    pump.stop()
  })

  it.each([
    [16, 6],
    [4, 4],
    [0, 6],
    [undefined, 6],
  ])('at fps %s sends %i frames a second', async (fps, perSecond) => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/x/a.png', { ...walk, fps }))
    await f.resolveSheet('/skins/x/a.png')
    vi.advanceTimersByTime(1000)
    expect(f.drawn).toHaveLength(1 + perSecond)
    pump.stop()
  })

  it('a sprite block with no layout still draws a finite, positive cycle', () => {
    expect(traySprite({ frameCount: 0, columns: -1, fps: Number.NaN })).toMatchObject({ frameCount: 1, columns: 1, periodMs: 1000 / 6 })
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
    expect(f.drawn.at(-1)).toEqual(['/skins/dino/sheet.png', 0, 0])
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
    expect(f.drawn.map(([src]) => src)).toEqual(['/skins/b/s.png'])
    pump.stop()
  })

  it('a Lottie skin stops on the last frame sent without fetching anything', async () => {
    const f = fakes()
    const pump = createTrayPump(f.deps)
    pump.update(anim('/skins/vita/walk.png', walk))
    await f.resolveSheet('/skins/vita/walk.png')
    vi.advanceTimersByTime(400)
    const sent = f.drawn.length
    pump.update(anim('/skins/lot/walk.json', undefined))
    vi.advanceTimersByTime(2000)
    expect(f.drawn).toHaveLength(sent)
    expect(f.loads).toEqual(['/skins/vita/walk.png'])
  })
})
