// Draws the program's menu and window icons from Vita's first idle frame: the whole pet from its own 24 px up, its
// head alone below that, where the body would shrink to a smudge. Run: node tools/draw-icons.mjs
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { Image, decodePng, encodePng, hex } from './pixels.mjs'

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..')
const OUT = join(WEB, '..', 'data', 'icons', 'hicolor')
const APP_ID = 'com.orvika.app'
const OUTLINE = hex('#2b2233')
const FRAME = 24

const sheet = decodePng(readFileSync(join(WEB, 'public', 'skins', 'vita', 'skin.png')))

/** A region of the first frame as its own image. */
function crop(x, y, w, h) {
  const out = new Image(w, h)
  out.paste(sheet, x, y, w, h, 0, 0)
  return out
}

const body = crop(0, 0, FRAME, FRAME)
// The head and the top of the neck; the cut along the neck gets a rim like every other edge.
const head = crop(10, 0, 14, 11)
for (let x = 0; x < head.w; x++) {
  const at = ((head.h - 1) * head.w + x) * 4
  if (head.data[at + 3] !== 0) head.data.set(OUTLINE, at)
}

/** The picture at the largest whole scale that fits, centred, so every pixel stays a crisp block. */
function icon(size, picture) {
  const scale = Math.max(1, Math.floor(size / Math.max(picture.w, picture.h)))
  const out = new Image(size, size)
  const x = Math.floor((size - picture.w * scale) / 2)
  const y = Math.floor((size - picture.h * scale) / 2)
  out.paste(picture, 0, 0, picture.w, picture.h, x, y, scale)
  return out
}

for (const size of [16, 22, 24, 32, 48, 64, 128, 256, 512]) {
  const path = join(OUT, `${size}x${size}`, 'apps', `${APP_ID}.png`)
  mkdirSync(dirname(path), { recursive: true })
  writeFileSync(path, encodePng(icon(size, size >= FRAME ? body : head)))
}
