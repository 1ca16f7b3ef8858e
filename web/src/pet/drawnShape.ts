// The pet's drawn pixels as rectangles, for the window's shape: only they take the pointer, and without
// a compositor only they are shown. A sprite's shape is the union of its animation's frames, so it is
// worked out once per animation, not once per frame; boxes with round corners lose their corners.
import { frameRect, MAX_SPRITE_FRAMES, type ResolvedSprite } from '@/model/manifest'

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

/** Alpha at or above this counts as drawn: a faint edge is not worth the pointer, nor a black pixel. */
export const ALPHA_DRAWN = 32

/** Which pixels of a `width` x `height` frame any of the frames draws, row by row. */
export function unionMask(
  rgba: ArrayLike<number>,
  sheetWidth: number,
  sprite: Pick<ResolvedSprite, 'frameWidth' | 'frameHeight' | 'frameCount' | 'columns' | 'startFrame'>,
): Uint8Array {
  const { frameWidth: w, frameHeight: h } = sprite
  const mask = new Uint8Array(w * h)
  const sheetHeight = rgba.length / 4 / sheetWidth
  // Each frame is read only where it lies on the sheet, and the walk ends at the sheet's bottom: the work is
  // at most the sheet's pixels, whatever frame count the manifest gives.
  const count = Math.min(Math.max(1, sprite.frameCount), MAX_SPRITE_FRAMES)
  for (let f = 0; f < count; f++) {
    const r = frameRect({ fps: 1, ...sprite }, f)
    // Rows only grow with the frame number: past the sheet's bottom every later frame is too.
    if (r.y >= sheetHeight) break
    const rows = Math.min(h, sheetHeight - r.y)
    const cols = Math.min(w, sheetWidth - r.x)
    for (let y = 0; y < rows; y++) {
      const at = (r.y + y) * sheetWidth + r.x
      for (let x = 0; x < cols; x++) if (rgba[(at + x) * 4 + 3] >= ALPHA_DRAWN) mask[y * w + x] = 1
    }
  }
  return mask
}

/** The drawn runs of each row, rows with the same runs joined: rectangles in frame pixels. */
export function maskRects(mask: Uint8Array, width: number, height: number): Rect[] {
  const out: Rect[] = []
  let open: Rect[] = []
  let openKey = ''
  for (let y = 0; y <= height; y++) {
    const runs: Rect[] = []
    if (y < height) {
      for (let x = 0; x < width; x++) {
        if (!mask[y * width + x]) continue
        const start = x
        while (x < width && mask[y * width + x]) x++
        runs.push({ x: start, y, width: x - start, height: 1 })
      }
    }
    const key = runs.map((r) => `${r.x}:${r.width}`).join(',')
    if (key === openKey && y < height) {
      for (const r of open) r.height++
      continue
    }
    out.push(...open)
    open = runs
    openKey = key
  }
  return out
}

/** Frame rectangles placed where the frame is shown: scaled to fit `box` with its aspect kept and centred. */
export function placeInBox(rects: readonly Rect[], frameWidth: number, frameHeight: number, box: Rect, pad = 0): Rect[] {
  const scale = Math.min(box.width / frameWidth, box.height / frameHeight)
  const x0 = box.x + (box.width - frameWidth * scale) / 2
  const y0 = box.y + (box.height - frameHeight * scale) / 2
  return rects.map((r) => ({
    x: x0 + r.x * scale - pad,
    y: y0 + r.y * scale - pad,
    width: r.width * scale + 2 * pad,
    height: r.height * scale + 2 * pad,
  }))
}

/** A box with round corners of `radius`, as rows that follow the corners and one rectangle between them. */
export function roundedRect(box: Rect, radius: number): Rect[] {
  const r = Math.max(0, Math.min(radius, box.width / 2, box.height / 2))
  const rows = Math.floor(r)
  if (rows === 0) return [box]
  const out: Rect[] = []
  const row = (i: number) => {
    const dy = r - i - 0.5
    return Math.round(r - Math.sqrt(Math.max(0, r * r - dy * dy)))
  }
  for (let i = 0; i < rows; i++) {
    const inset = row(i)
    out.push({ x: box.x + inset, y: box.y + i, width: box.width - 2 * inset, height: 1 })
    out.push({ x: box.x + inset, y: box.y + box.height - 1 - i, width: box.width - 2 * inset, height: 1 })
  }
  out.push({ x: box.x, y: box.y + rows, width: box.width, height: box.height - 2 * rows })
  return out
}

/** The bubble's tail: a triangle `depth` deep whose tip points away from the bubble at `tipX`. */
export function tail(tipX: number, edgeY: number, depth: number, down: boolean): Rect[] {
  const out: Rect[] = []
  for (let i = 0; i < Math.ceil(depth); i++) {
    const half = Math.max(1, Math.round(depth - i - 0.5))
    out.push({ x: tipX - half, y: down ? edgeY + i : edgeY - 1 - i, width: 2 * half, height: 1 })
  }
  return out
}

export interface SheetPixels {
  rgba: ArrayLike<number>
  width: number
}

/** Reads an image's pixels through a canvas; null when it cannot load or be read. */
export function loadSheet(src: string): Promise<SheetPixels | null> {
  return new Promise((resolve) => {
    const image = new Image()
    image.onload = () => {
      try {
        const canvas = document.createElement('canvas')
        canvas.width = image.naturalWidth
        canvas.height = image.naturalHeight
        const ctx = canvas.getContext('2d', { willReadFrequently: true })
        if (!ctx) return resolve(null)
        ctx.drawImage(image, 0, 0)
        resolve({ rgba: ctx.getImageData(0, 0, canvas.width, canvas.height).data, width: canvas.width })
      } catch {
        resolve(null)
      }
    }
    image.onerror = () => resolve(null)
    image.src = src
  })
}

export interface DrawnSprite {
  src: string
  /** Null for a plain image, drawn whole. */
  sprite: ResolvedSprite | null
}

/**
 * Frame rectangles of the animation being drawn, and the frame's size; worked out once per sheet and
 * animation and kept while the page lives (a skin has a handful).
 */
export function createSpriteShapes(load: (src: string) => Promise<SheetPixels | null> = loadSheet) {
  const sheets = new Map<string, Promise<SheetPixels | null>>()
  const shapes = new Map<string, { rects: Rect[]; width: number; height: number } | null>()

  async function shapeOf(drawn: DrawnSprite): Promise<{ rects: Rect[]; width: number; height: number } | null> {
    const s = drawn.sprite
    const key = s ? `${drawn.src}#${s.startFrame}/${s.frameCount}/${s.columns}/${s.frameWidth}x${s.frameHeight}` : drawn.src
    if (shapes.has(key)) return shapes.get(key) ?? null
    let sheet = sheets.get(drawn.src)
    if (!sheet) {
      sheet = load(drawn.src)
      sheets.set(drawn.src, sheet)
    }
    const pixels = await sheet
    let out: { rects: Rect[]; width: number; height: number } | null = null
    if (pixels) {
      const height = pixels.rgba.length / 4 / pixels.width
      const sprite = s ?? { frameWidth: pixels.width, frameHeight: height, frameCount: 1, columns: 1, startFrame: 0 }
      const mask = unionMask(pixels.rgba, pixels.width, sprite)
      out = { rects: maskRects(mask, sprite.frameWidth, sprite.frameHeight), width: sprite.frameWidth, height: sprite.frameHeight }
    }
    shapes.set(key, out)
    return out
  }

  /** The shape if it is known already; otherwise null now and `ready` once it is. */
  function peek(drawn: DrawnSprite, ready: () => void): { rects: Rect[]; width: number; height: number } | null | undefined {
    const s = drawn.sprite
    const key = s ? `${drawn.src}#${s.startFrame}/${s.frameCount}/${s.columns}/${s.frameWidth}x${s.frameHeight}` : drawn.src
    if (shapes.has(key)) return shapes.get(key)
    void shapeOf(drawn).then(ready)
    return undefined
  }

  return { shapeOf, peek }
}
