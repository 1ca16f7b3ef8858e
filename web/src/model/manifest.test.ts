import { describe, expect, it } from 'vitest'
import {
  checkManifest,
  findAnimation,
  frameRect,
  lookupAnimation,
  manifestProblem,
  MAX_FRAME_SIDE,
  MAX_SPRITE_FRAMES,
  resolveSprite,
  type SkinManifest,
} from './manifest'

const anim = (file: string) => ({ file, loop: true })

function manifestWith(animations: Record<string, unknown>, fallback?: Record<string, string>): SkinManifest {
  return checkManifest({ format: 'sprite', size: { width: 48, height: 48 }, animations, fallback }, 'test')!
}

describe('animation lookup', () => {
  it.each([
    ['own key first', { idle: anim('i.png'), walk: anim('w.png') }, undefined, 'walk', 'walk'],
    ['missing key without a map draws idle', { idle: anim('i.png'), walk: anim('w.png') }, undefined, 'sprint', 'idle'],
    ['the chain is followed past missing keys', { idle: anim('i.png'), walk: anim('w.png') }, { sprint: 'run', run: 'walk' }, 'sprint', 'walk'],
    ['a cycle without idle draws nothing', { walk: anim('w.png') }, { a: 'b', b: 'a' }, 'a', null],
    ['a cycle ends at idle when there is one', { idle: anim('i.png') }, { a: 'b', b: 'a' }, 'a', 'idle'],
    ['a self-loop ends', { idle: anim('i.png') }, { a: 'a' }, 'a', 'idle'],
    ['idle itself has no idle fallback', { walk: anim('w.png') }, undefined, 'idle', null],
    ['inherited object keys are not animations', { idle: anim('i.png') }, undefined, 'toString', 'idle'],
  ])('%s', (_name, animations, fallback, key, expected) => {
    const found = findAnimation(manifestWith(animations, fallback), key)
    expect(found?.state ?? null).toBe(expected)
  })

  it('builds the file URL from the fetched id', () => {
    const found = lookupAnimation(manifestWith({ idle: anim('sheets/idle.png') }), 'walk')
    expect(found).toMatchObject({ state: 'idle', src: '/skins/test/sheets/idle.png' })
  })
})

describe('manifest check', () => {
  it.each([
    ['a non-object', 'hello'],
    ['an array', [1, 2]],
    ['null', null],
  ])('rejects %s', (_name, raw) => {
    expect(checkManifest(raw, 'x')).toBeNull()
  })

  it.each([
    [{ width: 4, height: 9000 }, { width: 16, height: 512 }],
    [{ width: 'big', height: Number.NaN }, { width: 48, height: 48 }],
    [{ width: 65.4, height: 38 }, { width: 65, height: 38 }],
    [undefined, { width: 48, height: 48 }],
  ])('clamps size %j', (size, expected) => {
    expect(checkManifest({ size, animations: {} }, 'x')!.size).toEqual(expected)
  })

  it('keeps sprite fields whole and positive and the rate within (0, 60]', () => {
    const raw = {
      animations: {
        a: { file: 'a.png', sprite: { frameWidth: 0, frameHeight: -3, frameCount: 2.7, columns: 'x', fps: 0, startFrame: -2 } },
        b: { file: 'b.png', sprite: { fps: 240, frameCount: Number.POSITIVE_INFINITY } },
        c: { file: 'c.png', sprite: { fps: -1 } },
      },
    }
    const m = checkManifest(raw, 'x')!
    expect(resolveSprite(m.animations.a.sprite)).toEqual({ frameWidth: 1, frameHeight: 1, frameCount: 2, columns: 1, fps: 8, startFrame: 0 })
    expect(resolveSprite(m.animations.b.sprite)).toMatchObject({ fps: 60, frameCount: 1 })
    expect(resolveSprite(m.animations.c.sprite).fps).toBe(8)
  })

  it.each(['../other/skin.png', '/etc/passwd', 'https://example.invalid/x.png', 'a\\b.png', 'a/./b.png', 'x.png?v=1', '%2e%2e/x.png', '', 42])(
    'drops an animation whose file is %j',
    (file) => {
      const m = checkManifest({ animations: { idle: { file } } }, 'x')!
      expect(m.animations).toEqual({})
      expect(lookupAnimation(m, 'idle')).toBeNull()
    },
  )

  it('never puts an unsafe id into a URL', () => {
    const m = checkManifest({ animations: { idle: { file: 'a.png' } } }, '../evil')!
    expect(lookupAnimation(m, 'idle')).toBeNull()
  })

  it('overrides the manifest id and treats a missing loop as false', () => {
    const m = checkManifest({ id: 'other', animations: { idle: { file: 'a.png' } } }, 'mine')!
    expect(m.id).toBe('mine')
    expect(m.animations.idle.loop).toBe(false)
  })
})

// Skins on disk may have been written by hand: every number past what can be drawn is named, and what is
// drawn stays within the bounds whatever the manifest says.
describe('hostile manifests at load', () => {
  const vita = { frameWidth: 24, frameHeight: 24, columns: 24, fps: 8 }
  const withSprite = (sprite: Record<string, unknown>, size: unknown = { width: 48, height: 48 }) => ({
    name: 'Odd',
    format: 'sprite',
    size,
    animations: { idle: { file: 'skin.png', loop: true, sprite } },
  })
  const tooLarge = (field: string, value: string, max: number) => ({ key: 'skinSpriteTooLarge', values: { anim: 'idle', field, value, max } })

  it.each([
    ['vita\'s sprint', withSprite({ ...vita, frameCount: 6, startFrame: 17 }), null],
    ['frames at the bounds', withSprite({ frameWidth: 4096, frameHeight: 4096, frameCount: 4000, startFrame: 96, columns: 4096, fps: 60 }), null],
    ['numbers below their range, drawn with the defaults', withSprite({ frameWidth: 0, frameCount: -5, fps: 0, startFrame: -1 }), null],
    ['numbers that are not numbers', withSprite({ frameCount: 'all', frameWidth: null }), null],
    ['frameCount 2147483647', withSprite({ ...vita, frameCount: 2147483647 }), tooLarge('frameCount', '2147483647', 4096)],
    ['frameWidth 1e9', withSprite({ ...vita, frameWidth: 1e9 }), tooLarge('frameWidth', '1000000000', 4096)],
    ['frameHeight one past', withSprite({ ...vita, frameHeight: 4097 }), tooLarge('frameHeight', '4097', 4096)],
    ['columns past', withSprite({ ...vita, columns: 5000 }), tooLarge('columns', '5000', 4096)],
    ['a rate past the display\'s', withSprite({ ...vita, fps: 61 }), tooLarge('fps', '61', 60)],
    ['an endless rate', withSprite({ ...vita, fps: Number.POSITIVE_INFINITY }), tooLarge('fps', 'Infinity', 60)],
    ['a start and count past the bound together', withSprite({ ...vita, startFrame: 4000, frameCount: 97 }), {
      key: 'skinFramesTooMany',
      values: { anim: 'idle', value: 4097, max: 4096 },
    }],
    ['a display size of 1e9', withSprite(vita, { width: 48, height: 1e9 }), { key: 'skinSizeTooLarge', values: { field: 'height', value: '1000000000', max: 4096 } }],
  ])('%s', (_name, raw, expected) => {
    expect(manifestProblem(raw)).toEqual(expected)
    const drawn = resolveSprite(checkManifest(raw, 'odd')!.animations.idle.sprite)
    expect(drawn.frameWidth).toBeLessThanOrEqual(MAX_FRAME_SIDE)
    expect(drawn.frameHeight).toBeLessThanOrEqual(MAX_FRAME_SIDE)
    expect(drawn.frameCount).toBeLessThanOrEqual(MAX_SPRITE_FRAMES)
    expect(drawn.fps).toBeGreaterThan(0)
    expect(drawn.fps).toBeLessThanOrEqual(60)
  })

  it('holds a renderer\'s own input to the bounds too', () => {
    expect(resolveSprite({ frameWidth: 1e9, frameHeight: 2 ** 31, frameCount: 2 ** 31, columns: 0, startFrame: 1e12 })).toEqual({
      frameWidth: 4096,
      frameHeight: 4096,
      frameCount: 4096,
      columns: 1,
      fps: 8,
      startFrame: 4095,
    })
  })
})

describe('frame rectangle', () => {
  it.each([
    ['first walk frame of a 24-column sheet', { frameWidth: 24, frameHeight: 24, columns: 24, startFrame: 5 }, 0, { x: 120, y: 0 }],
    ['last walk frame stays in row 0', { frameWidth: 24, frameHeight: 24, columns: 24, startFrame: 5 }, 5, { x: 240, y: 0 }],
    ['start frame 7 of 5 columns is column 2 of row 1', { frameWidth: 10, frameHeight: 20, columns: 5, startFrame: 7 }, 0, { x: 20, y: 20 }],
    ['defaults: one column of 128-pixel frames', {}, 2, { x: 0, y: 256 }],
  ])('%s', (_name, sprite, frame, expected) => {
    expect(frameRect(resolveSprite(sprite), frame)).toMatchObject(expected)
  })
})
