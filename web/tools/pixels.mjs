// Tiny image toolkit for the built-in skins: a logical pixel grid, RGBA images, a PNG and a GIF encoder.
import { deflateSync, inflateSync } from 'node:zlib'

export function hex(text) {
  const v = text.replace('#', '')
  return [parseInt(v.slice(0, 2), 16), parseInt(v.slice(2, 4), 16), parseInt(v.slice(4, 6), 16), 255]
}

/** A drawing surface in logical pixels; every logical pixel later becomes one block of the sheet. */
export class Grid {
  constructor(w, h) {
    this.w = w
    this.h = h
    this.p = new Array(w * h).fill(null)
  }
  set(x, y, c) {
    x = Math.round(x)
    y = Math.round(y)
    if (x >= 0 && y >= 0 && x < this.w && y < this.h) this.p[y * this.w + x] = c
  }
  get(x, y) {
    return x >= 0 && y >= 0 && x < this.w && y < this.h ? this.p[y * this.w + x] : null
  }
  rect(x, y, w, h, c) {
    for (let j = 0; j < h; j++) for (let i = 0; i < w; i++) this.set(x + i, y + j, c)
  }
  ellipse(cx, cy, rx, ry, c) {
    for (let y = Math.floor(cy - ry); y <= Math.ceil(cy + ry); y++)
      for (let x = Math.floor(cx - rx); x <= Math.ceil(cx + rx); x++) {
        const dx = (x - cx) / (rx + 0.5)
        const dy = (y - cy) / (ry + 0.5)
        if (dx * dx + dy * dy <= 1) this.set(x, y, c)
      }
  }
  line(x0, y0, x1, y1, c, thick = 1) {
    const steps = Math.max(Math.abs(x1 - x0), Math.abs(y1 - y0), 1) * 2
    for (let s = 0; s <= steps; s++) {
      const x = x0 + ((x1 - x0) * s) / steps
      const y = y0 + ((y1 - y0) * s) / steps
      this.rect(Math.round(x - (thick - 1) / 2), Math.round(y - (thick - 1) / 2), thick, thick, c)
    }
  }
  /** Upward triangle with its base centred on (cx, baseY). */
  spike(cx, baseY, height, c) {
    for (let j = 0; j < height; j++) this.rect(cx - (height - 1 - j), baseY - j, 2 * (height - 1 - j) + 1, 1, c)
  }
  /** A one-pixel rim around everything drawn, so shapes read against any background. */
  outline(c) {
    const copy = this.p.slice()
    for (let y = 0; y < this.h; y++)
      for (let x = 0; x < this.w; x++) {
        if (copy[y * this.w + x]) continue
        const near = [
          [1, 0],
          [-1, 0],
          [0, 1],
          [0, -1],
        ].some(([dx, dy]) => {
          const nx = x + dx
          const ny = y + dy
          return nx >= 0 && ny >= 0 && nx < this.w && ny < this.h && copy[ny * this.w + nx]
        })
        if (near) this.p[y * this.w + x] = c
      }
    return this
  }
  /** Leans everything above pivotY forward (to the right) by k pixels per row of height. */
  sheared(k, pivotY) {
    const g = new Grid(this.w, this.h)
    for (let y = 0; y < this.h; y++)
      for (let x = 0; x < this.w; x++) {
        const c = this.p[y * this.w + x]
        if (c) g.set(x + (y < pivotY ? Math.round((pivotY - y) * k) : 0), y, c)
      }
    return g
  }
  /** Draws another grid's pixels over this one. */
  over(other) {
    for (let i = 0; i < this.p.length; i++) if (other.p[i]) this.p[i] = other.p[i]
    return this
  }
  shifted(dx, dy) {
    const g = new Grid(this.w, this.h)
    for (let y = 0; y < this.h; y++) for (let x = 0; x < this.w; x++) g.set(x + dx, y + dy, this.p[y * this.w + x])
    return g
  }
}

export class Image {
  constructor(w, h) {
    this.w = w
    this.h = h
    this.data = new Uint8Array(w * h * 4)
  }
  /** Copies a grid in whole blocks of `block` × `block` pixels at (ox, oy). */
  blit(grid, ox, oy, block = 1) {
    for (let y = 0; y < grid.h; y++)
      for (let x = 0; x < grid.w; x++) {
        const c = grid.p[y * grid.w + x]
        if (!c) continue
        for (let j = 0; j < block; j++)
          for (let i = 0; i < block; i++) {
            const px = ox + x * block + i
            const py = oy + y * block + j
            if (px < 0 || py < 0 || px >= this.w || py >= this.h) continue
            this.data.set(c, (py * this.w + px) * 4)
          }
      }
  }
  /** Pastes a region of another image, each source pixel as a block of `scale`. */
  paste(src, sx, sy, sw, sh, ox, oy, scale = 1) {
    for (let y = 0; y < sh * scale; y++)
      for (let x = 0; x < sw * scale; x++) {
        const si = ((sy + Math.floor(y / scale)) * src.w + sx + Math.floor(x / scale)) * 4
        if (src.data[si + 3] === 0) continue
        const px = ox + x
        const py = oy + y
        if (px < 0 || py < 0 || px >= this.w || py >= this.h) continue
        this.data.set(src.data.subarray(si, si + 4), (py * this.w + px) * 4)
      }
  }
}

const CRC_TABLE = (() => {
  const t = new Uint32Array(256)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    t[n] = c >>> 0
  }
  return t
})()

function crc32(bytes) {
  let c = 0xffffffff
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function chunk(type, body) {
  const out = Buffer.alloc(12 + body.length)
  out.writeUInt32BE(body.length, 0)
  out.write(type, 4, 'ascii')
  Buffer.from(body).copy(out, 8)
  out.writeUInt32BE(crc32(out.subarray(4, 8 + body.length)), 8 + body.length)
  return out
}

export function encodePng(img) {
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(img.w, 0)
  ihdr.writeUInt32BE(img.h, 4)
  ihdr[8] = 8 // bit depth
  ihdr[9] = 6 // RGBA
  const raw = Buffer.alloc((img.w * 4 + 1) * img.h)
  for (let y = 0; y < img.h; y++) {
    raw[y * (img.w * 4 + 1)] = 0
    Buffer.from(img.data.buffer, y * img.w * 4, img.w * 4).copy(raw, y * (img.w * 4 + 1) + 1)
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ])
}

function lzw(indices, minCodeSize) {
  const bytes = []
  let cur = 0
  let bits = 0
  const clear = 1 << minCodeSize
  const end = clear + 1
  let size = minCodeSize + 1
  let dict = new Map()
  let next = end + 1
  const emit = (code) => {
    cur |= code << bits
    bits += size
    while (bits >= 8) {
      bytes.push(cur & 0xff)
      cur >>>= 8
      bits -= 8
    }
  }
  emit(clear)
  let prefix = indices[0]
  for (let i = 1; i < indices.length; i++) {
    const k = indices[i]
    const key = prefix * 256 + k
    if (dict.has(key)) {
      prefix = dict.get(key)
      continue
    }
    emit(prefix)
    if (next < 4096) {
      dict.set(key, next++)
      if (next > 1 << size && size < 12) size++
    } else {
      emit(clear)
      dict = new Map()
      next = end + 1
      size = minCodeSize + 1
    }
    prefix = k
  }
  emit(prefix)
  emit(end)
  if (bits > 0) bytes.push(cur & 0xff)
  return bytes
}

/** Animated GIF with index 0 transparent; every frame is the same size as the first. */
export function encodeGif(frames, delayMs) {
  const w = frames[0].w
  const h = frames[0].h
  const palette = [[0, 0, 0]]
  const lookup = new Map()
  const indexed = frames.map((f) => {
    const out = new Uint8Array(w * h)
    for (let i = 0; i < w * h; i++) {
      if (f.data[i * 4 + 3] < 128) continue
      const key = (f.data[i * 4] << 16) | (f.data[i * 4 + 1] << 8) | f.data[i * 4 + 2]
      let idx = lookup.get(key)
      if (idx === undefined) {
        if (palette.length >= 256) throw new Error('too many colours for a GIF')
        idx = palette.length
        palette.push([f.data[i * 4], f.data[i * 4 + 1], f.data[i * 4 + 2]])
        lookup.set(key, idx)
      }
      out[i] = idx
    }
    return out
  })
  while (palette.length < 256) palette.push([0, 0, 0])
  const out = [...Buffer.from('GIF89a', 'ascii'), w & 0xff, w >> 8, h & 0xff, h >> 8, 0xf7, 0, 0]
  for (const c of palette) out.push(...c)
  out.push(0x21, 0xff, 0x0b, ...Buffer.from('NETSCAPE2.0', 'ascii'), 3, 1, 0, 0, 0)
  const delay = Math.round(delayMs / 10)
  for (const idx of indexed) {
    out.push(0x21, 0xf9, 4, 0x09, delay & 0xff, delay >> 8, 0, 0)
    out.push(0x2c, 0, 0, 0, 0, w & 0xff, w >> 8, h & 0xff, h >> 8, 0)
    out.push(8)
    const data = lzw(idx, 8)
    for (let i = 0; i < data.length; i += 255) {
      const part = data.slice(i, i + 255)
      out.push(part.length, ...part)
    }
    out.push(0)
  }
  out.push(0x3b)
  return Buffer.from(out)
}

/** Width, height and colour type of a PNG, read from its header. */
export function pngSize(buffer) {
  if (buffer.length < 24 || buffer.readUInt32BE(0) !== 0x89504e47) return null
  return { width: buffer.readUInt32BE(16), height: buffer.readUInt32BE(20) }
}

/** Reads an 8-bit RGBA PNG (as encodePng writes them, any row filter) into an Image. */
export function decodePng(buffer) {
  const size = pngSize(buffer)
  if (!size) throw new Error('not a PNG')
  const parts = []
  for (let o = 8; o < buffer.length; ) {
    const length = buffer.readUInt32BE(o)
    const type = buffer.toString('ascii', o + 4, o + 8)
    if (type === 'IHDR' && (buffer[o + 16] !== 8 || buffer[o + 17] !== 6 || buffer[o + 20] !== 0)) {
      throw new Error('only 8-bit RGBA PNGs without interlacing are read')
    }
    if (type === 'IDAT') parts.push(buffer.subarray(o + 8, o + 8 + length))
    o += 12 + length
  }
  const { width: w, height: h } = size
  const raw = inflateSync(Buffer.concat(parts))
  const img = new Image(w, h)
  const stride = w * 4
  for (let y = 0; y < h; y++) {
    const filter = raw[y * (stride + 1)]
    for (let i = 0; i < stride; i++) {
      const left = i >= 4 ? img.data[y * stride + i - 4] : 0
      const up = y > 0 ? img.data[(y - 1) * stride + i] : 0
      const corner = y > 0 && i >= 4 ? img.data[(y - 1) * stride + i - 4] : 0
      const p = left + up - corner
      const pa = Math.abs(p - left)
      const pb = Math.abs(p - up)
      const pc = Math.abs(p - corner)
      const paeth = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner
      const predictor = [0, left, up, (left + up) >> 1, paeth][filter]
      if (predictor === undefined) throw new Error(`unknown PNG row filter ${filter}`)
      img.data[y * stride + i] = (raw[y * (stride + 1) + 1 + i] + predictor) & 0xff
    }
  }
  return img
}
