import { readdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'

// The eight built-in skins as the pages and the tray play them: any drift in a sheet's geometry or an
// animation's frames and rate changes what the pet and the tray icon show.
const SKINS = resolve(__dirname, '../../public/skins')
const ORDER = ['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube', 'boy']
const MOVEMENT = ['idle', 'walk', 'run', 'sprint'] as const

/** file, frame width, frame height, columns, start frame, frame count, frames per second */
type Anim = [string, number, number, number, number, number, number]
interface Built {
  name: string
  description: string
  size: [number, number]
  avatar: [number, number]
  sheets: Record<string, [number, number]>
  anims: Record<(typeof MOVEMENT)[number], Anim>
  license?: string
}

const small = (name: string): Built => ({
  name,
  description: `像素风小恐龙 ${name}`,
  size: [48, 48],
  avatar: [96, 96],
  sheets: { 'skin.png': [576, 24] },
  anims: {
    idle: ['skin.png', 24, 24, 24, 0, 4, 6],
    walk: ['skin.png', 24, 24, 24, 5, 6, 6],
    run: ['skin.png', 24, 24, 24, 6, 8, 16],
    sprint: ['skin.png', 24, 24, 24, 17, 6, 16],
  },
  license: 'CC0',
})

const TABLE: Record<string, Built> = {
  vita: small('Vita'),
  dinosaur: {
    name: 'Dinosaur',
    description: '像素风小恐龙 Dinosaur',
    size: [64, 64],
    avatar: [128, 128],
    sheets: { 'skin.png': [640, 128] },
    anims: {
      idle: ['skin.png', 128, 128, 5, 0, 2, 6],
      walk: ['skin.png', 128, 128, 5, 2, 2, 4],
      run: ['skin.png', 128, 128, 5, 2, 2, 8],
      sprint: ['skin.png', 128, 128, 5, 2, 2, 16],
    },
  },
  doux: small('Doux'),
  mort: small('Mort'),
  tard: small('Tard'),
  line: {
    name: 'Line',
    description: 'Line 角色皮肤',
    size: [39, 46],
    avatar: [156, 185],
    sheets: { 'skin.png': [4368, 185] },
    anims: {
      idle: ['skin.png', 156, 185, 28, 0, 4, 6],
      walk: ['skin.png', 156, 185, 28, 4, 8, 6],
      run: ['skin.png', 156, 185, 28, 12, 8, 10],
      sprint: ['skin.png', 156, 185, 28, 12, 8, 24],
    },
  },
  glube: {
    name: 'Glube',
    description: '像素风小怪兽 Glube',
    size: [65, 38],
    avatar: [88, 62],
    sheets: { 'idle.png': [264, 31], 'walk.png': [520, 32], 'run.png': [520, 32] },
    anims: {
      idle: ['idle.png', 44, 31, 6, 0, 6, 6],
      walk: ['walk.png', 65, 32, 8, 0, 8, 6],
      run: ['run.png', 65, 32, 8, 0, 8, 12],
      sprint: ['run.png', 65, 32, 8, 0, 8, 24],
    },
  },
  boy: {
    name: 'Boy',
    description: 'Boy 角色皮肤',
    size: [40, 61],
    avatar: [64, 98],
    sheets: { 'skin.png': [2560, 98] },
    anims: {
      idle: ['skin.png', 64, 98, 40, 0, 10, 6],
      walk: ['skin.png', 64, 98, 40, 20, 10, 3],
      run: ['skin.png', 64, 98, 40, 20, 10, 10],
      sprint: ['skin.png', 64, 98, 40, 20, 10, 24],
    },
  },
}

const file = (id: string, name: string) => readFileSync(join(SKINS, id, name))

function pngSize(bytes: Buffer): [number, number] | null {
  if (bytes.length < 24 || bytes.readUInt32BE(0) !== 0x89504e47 || bytes.toString('ascii', 12, 16) !== 'IHDR') return null
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)]
}

/** Screen size of a GIF and the delay of each of its frames, in hundredths of a second. */
function gifFrames(bytes: Buffer): { size: [number, number]; delays: number[] } {
  expect(bytes.toString('ascii', 0, 6)).toBe('GIF89a')
  const size: [number, number] = [bytes.readUInt16LE(6), bytes.readUInt16LE(8)]
  let at = 13 + (bytes[10] & 0x80 ? 3 * 2 ** ((bytes[10] & 7) + 1) : 0)
  const skipBlocks = () => {
    while (bytes[at] !== 0) at += bytes[at] + 1
    at++
  }
  const delays: number[] = []
  let delay = 0
  for (;;) {
    const kind = bytes[at++]
    if (kind === 0x3b) break
    if (kind === 0x21) {
      const label = bytes[at++]
      if (label === 0xf9) delay = bytes.readUInt16LE(at + 2)
      skipBlocks()
    } else if (kind === 0x2c) {
      const flags = bytes[at + 8]
      at += 9 + (flags & 0x80 ? 3 * 2 ** ((flags & 7) + 1) : 0) + 1
      skipBlocks()
      delays.push(delay)
    } else throw new Error(`unexpected GIF block ${kind} at ${at - 1}`)
  }
  return { size, delays }
}

describe('built-in skins', () => {
  it('are listed in their order', () => {
    expect(JSON.parse(file('.', 'order.json').toString())).toEqual(ORDER)
    expect(Object.keys(TABLE)).toEqual(ORDER)
  })

  it.each(ORDER)('%s: skin.json, sheets and avatar have the geometry and timing of its table row', (id) => {
    const want = TABLE[id]
    const manifest = JSON.parse(file(id, 'skin.json').toString())
    expect(manifest).toMatchObject({
      id,
      name: want.name,
      description: want.description,
      version: '1.0.0',
      format: 'sprite',
      style: 'pixel',
      size: { width: want.size[0], height: want.size[1] },
    })
    expect(manifest.license).toBe(want.license)
    expect(manifest.fallback).toBeUndefined()
    expect(Object.keys(manifest.animations).sort()).toEqual([...MOVEMENT].sort())
    for (const state of MOVEMENT) {
      const [name, frameWidth, frameHeight, columns, startFrame, frameCount, fps] = want.anims[state]
      expect(manifest.animations[state], `${id} ${state}`).toEqual({
        file: name,
        loop: true,
        sprite: { frameWidth, frameHeight, frameCount, columns, fps, startFrame },
      })
      const [w, h] = want.sheets[name]
      expect(columns * frameWidth, `${id} ${state}: columns fill the sheet`).toBe(w)
      expect(startFrame + frameCount, `${id} ${state}: frames on the sheet`).toBeLessThanOrEqual(columns * Math.floor(h / frameHeight))
    }
    for (const [name, dims] of Object.entries(want.sheets)) expect(pngSize(file(id, name)), `${id}/${name}`).toEqual(dims)
    expect(pngSize(file(id, 'pet.png'))).toEqual(want.avatar)
    // A sheet left over from another layout would be served and imported by copies of the folder.
    const pictures = readdirSync(join(SKINS, id)).filter((n) => n.endsWith('.png'))
    expect(pictures.sort()).toEqual(['pet.png', ...Object.keys(want.sheets)].sort())
  })

  it("vita's example GIFs play each movement's frames at its rate, four times the sheet's size", () => {
    for (const state of MOVEMENT) {
      const [, , , , , count, fps] = TABLE.vita.anims[state]
      const { size, delays } = gifFrames(file('vita', `${state}.gif`))
      expect(size, state).toEqual([96, 96])
      expect(delays, state).toEqual(Array(count).fill(Math.round(100 / fps)))
    }
  })

  it('line carries its licence note', () => {
    expect(file('line', 'LICENSE.txt').toString()).toMatch(/CC0/)
  })
})
