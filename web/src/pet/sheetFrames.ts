// A sheet's frames cut out once as pixels. Drawing a region of the sheet into the canvas is a full
// image draw for the engine every frame (about half a millisecond even for a small sprite, in
// software); putting a frame's own pixels into a canvas of the frame's size is a plain copy.

export interface SheetRect {
  x: number
  y: number
  w: number
  h: number
}

/** Reads a region of the sheet as pixels; throws or gives null when the sheet cannot be read. */
export type RegionReader = (image: CanvasImageSource, r: SheetRect) => ImageData | null

// Pixels kept per sheet at most; frames past it are drawn from the sheet as before.
export const SHEET_FRAMES_BUDGET_BYTES = 8 * 1024 * 1024

/** Where a region is drawn when cut: the size of the picture cut and the rectangle the region fills in it. */
export type Placement = (r: SheetRect) => { width: number; height: number; at: SheetRect }
const asItIs: Placement = (r) => ({ width: r.w, height: r.h, at: { x: 0, y: 0, w: r.w, h: r.h } })

/**
 * Cuts regions through `filter` (a canvas filter, such as the sleepy look's), so it is applied once a
 * frame for good; placed as they are, or scaled and moved within a larger picture (a breathing's step).
 */
export function canvasRegionReader(filter = 'none', place: Placement = asItIs): RegionReader {
  let canvas: HTMLCanvasElement | null = null
  return (image, r) => {
    const { width, height, at } = place(r)
    canvas ??= document.createElement('canvas')
    canvas.width = width
    canvas.height = height
    const ctx = canvas.getContext('2d', { willReadFrequently: true })
    if (!ctx) return null
    ctx.imageSmoothingEnabled = false
    ctx.clearRect(0, 0, width, height)
    ctx.filter = filter
    ctx.drawImage(image, r.x, r.y, r.w, r.h, at.x, at.y, at.w, at.h)
    return ctx.getImageData(0, 0, width, height)
  }
}

export function createSheetFrames(
  image: CanvasImageSource,
  read: RegionReader = canvasRegionReader(),
  budgetBytes: number = SHEET_FRAMES_BUDGET_BYTES,
) {
  const cut = new Map<string, ImageData>()
  let bytes = 0
  // A sheet the page may not read (another origin's) stays unread: one failure is enough.
  let readable = true

  /** The pixels of the region, or null when they are to be drawn from the sheet. */
  function frame(r: SheetRect): ImageData | null {
    const key = `${r.x},${r.y},${r.w},${r.h}`
    const found = cut.get(key)
    if (found) return found
    if (!readable || r.w <= 0 || r.h <= 0 || bytes + r.w * r.h * 4 > budgetBytes) return null
    let data: ImageData | null
    try {
      data = read(image, r)
    } catch {
      data = null
    }
    if (!data) {
      readable = false
      return null
    }
    cut.set(key, data)
    bytes += data.data.length
    return data
  }

  return { frame }
}
