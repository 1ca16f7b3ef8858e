// Mirrors the pet's movement animation into the 44 × 44 tray icon, at most 6 frames a second: a looping
// cycle is drawn once and handed to the shell, which replays it.
import { watch } from 'vue'
import type { SpriteConfig } from '@/model/manifest'
import { invoke } from '@/platform'

export const TRAY_SIDE = 44
export const TRAY_FPS_CAP = 6
// Asleep, the pet draws its sprite no faster than this, and its 4 s breathing and drifting z's step on
// those frames: the slow motion needs no more.
export const SLEEPING_FPS = 2
const FRAME_NUMBERS = TRAY_SIDE * TRAY_SIDE * 4

// The tray reads a skin's sprite sheet by the same fields the pet does.
export type TraySprite = SpriteConfig

/** The animation the skin resolved for the pet's movement, with its sheet's full address. */
export interface TrayAnimation {
  state: string
  src: string
  config: { file: string; sprite?: TraySprite }
}

export interface TraySurface {
  clear(): void
  draw(image: CanvasImageSource, sx: number, sy: number, sw: number, sh: number): void
  /** RGBA bytes of the whole surface, row by row from the top. */
  pixels(): ArrayLike<number>
}

/** One tray frame as it travels: the RGBA bytes as standard padded base64. */
export interface TrayFrame {
  rgba: string
  width: number
  height: number
}

/** A whole looping cycle, which the shell replays itself at the period: the page draws it once. */
export interface TrayCycle {
  frames: string[]
  width: number
  height: number
  periodMs: number
}

export interface TrayDeps {
  loadImage(src: string): Promise<CanvasImageSource>
  send(frame: TrayFrame | TrayCycle): Promise<unknown>
  createSurface(): TraySurface | null
}

// The most frames the shell takes as one cycle; a longer sheet is sent frame by frame.
export const TRAY_MAX_CYCLE = 64
// The longest period the shell takes; only an fps far below one reaches it.
const MAX_PERIOD_MS = 3_600_000

// Sheet values fall back to a whole-sheet single frame, so a sparse sprite block still gives a finite period.
const positive = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.floor(v) : fallback)

export function traySprite(sprite: TraySprite) {
  const fps = typeof sprite.fps === 'number' && Number.isFinite(sprite.fps) && sprite.fps > 0 ? sprite.fps : 8
  return {
    frameWidth: positive(sprite.frameWidth, 128),
    frameHeight: positive(sprite.frameHeight, 128),
    frameCount: positive(sprite.frameCount, 1),
    columns: positive(sprite.columns, 1),
    startFrame: typeof sprite.startFrame === 'number' && Number.isFinite(sprite.startFrame) && sprite.startFrame > 0 ? Math.floor(sprite.startFrame) : 0,
    periodMs: Math.min(1000 / Math.min(fps, TRAY_FPS_CAP), MAX_PERIOD_MS),
  }
}

/** The movement animation at the pace the pet draws it: asleep, the tray steps no faster than the sleeping sprite. */
export function pacedForSleep(found: TrayAnimation | null, asleep: boolean): TrayAnimation | null {
  const sprite = found?.config.sprite
  if (!found || !asleep || !sprite) return found
  const fps = typeof sprite.fps === 'number' && Number.isFinite(sprite.fps) && sprite.fps > 0 ? sprite.fps : 8
  return { ...found, config: { ...found.config, sprite: { ...sprite, fps: Math.min(fps, SLEEPING_FPS) } } }
}

/** Identity of a resolved animation: a new sheet address or new frame layout restarts the pump. */
export function trayAnimationKey(found: TrayAnimation | null): string {
  return found ? JSON.stringify([found.src, found.config.sprite ?? null]) : ''
}

export function canvasSurface(): TraySurface | null {
  const canvas = document.createElement('canvas')
  canvas.width = TRAY_SIDE
  canvas.height = TRAY_SIDE
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) return null
  ctx.imageSmoothingEnabled = false
  return {
    clear: () => ctx.clearRect(0, 0, TRAY_SIDE, TRAY_SIDE),
    draw: (image, sx, sy, sw, sh) => ctx.drawImage(image, sx, sy, sw, sh, 0, 0, TRAY_SIDE, TRAY_SIDE),
    pixels: () => ctx.getImageData(0, 0, TRAY_SIDE, TRAY_SIDE).data,
  }
}

export function loadSheet(src: string): Promise<CanvasImageSource> {
  return new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => reject(new Error(`tray: sheet failed to load: ${src}`))
    image.src = src
  })
}

/** Standard padded base64: a frame travels as one short string instead of thousands of numbers. */
export function encodeBase64(bytes: Uint8Array): string {
  // One binary string through the engine's own encoder: two allocations a frame, not thousands.
  let binary = ''
  for (let i = 0; i < bytes.length; i += 8192) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192) as unknown as number[])
  }
  return btoa(binary)
}

export const defaultTrayDeps: TrayDeps = {
  loadImage: loadSheet,
  send: (frame) => invoke('update_tray_icon', { ...frame }),
  createSurface: canvasSurface,
}

export function createTrayPump(deps: TrayDeps = defaultTrayDeps) {
  let surface: TraySurface | null | undefined
  const buffer = new Uint8Array(FRAME_NUMBERS)
  // The single frame last handed to the tray: an identical one is not sent again.
  let lastSent: string | null = null
  // The cycle the shell is replaying, and when it began, so a stop can leave the frame it shows.
  let playing: { frames: string[]; periodMs: number; since: number } | null = null
  let held: { src: string; image: CanvasImageSource } | null = null
  let lastKey: string | null = null
  let loadSeq = 0
  let timer: ReturnType<typeof setInterval> | null = null

  const stopTimer = () => {
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  function drawFrame(image: CanvasImageSource, sheet: ReturnType<typeof traySprite>, frame: number): string | null {
    if (surface === undefined) surface = deps.createSurface()
    if (!surface) return null
    const index = sheet.startFrame + frame
    const column = index % sheet.columns
    const row = Math.floor(index / sheet.columns)
    surface.clear()
    surface.draw(image, column * sheet.frameWidth, row * sheet.frameHeight, sheet.frameWidth, sheet.frameHeight)
    const pixels = surface.pixels()
    for (let i = 0; i < FRAME_NUMBERS; i++) buffer[i] = pixels[i] ?? 0
    return encodeBase64(buffer)
  }

  function sendSingle(rgba: string): void {
    playing = null
    if (rgba === lastSent) return
    lastSent = rgba
    deps.send({ rgba, width: TRAY_SIDE, height: TRAY_SIDE }).catch(() => undefined)
  }

  // Ends a replay on the frame the shell shows now; nothing to do when no cycle plays.
  function holdFrame(): void {
    if (!playing) return
    const { frames, periodMs, since } = playing
    sendSingle(frames[Math.floor((Date.now() - since) / periodMs) % frames.length]!)
  }

  function start(image: CanvasImageSource, sprite: TraySprite): void {
    stopTimer()
    const sheet = traySprite(sprite)
    if (sheet.frameCount > TRAY_MAX_CYCLE) {
      let frame = 0
      const step = () => {
        const rgba = drawFrame(image, sheet, frame)
        if (rgba !== null) sendSingle(rgba)
      }
      step()
      timer = setInterval(() => {
        frame = (frame + 1) % sheet.frameCount
        step()
      }, sheet.periodMs)
      return
    }
    const frames: string[] = []
    for (let frame = 0; frame < sheet.frameCount; frame++) {
      const rgba = drawFrame(image, sheet, frame)
      if (rgba === null) return
      frames.push(rgba)
    }
    if (frames.length === 1) {
      sendSingle(frames[0]!)
      return
    }
    lastSent = null
    playing = { frames, periodMs: sheet.periodMs, since: Date.now() }
    deps.send({ frames, width: TRAY_SIDE, height: TRAY_SIDE, periodMs: sheet.periodMs }).catch(() => undefined)
  }

  function update(found: TrayAnimation | null): void {
    if (!found) return
    const key = trayAnimationKey(found)
    if (key === lastKey) return
    lastKey = key
    const sprite = found.config.sprite
    if (!sprite) {
      // Lottie and still skins: the tray keeps the last frame shown, and no sheet is fetched for them.
      loadSeq++
      stopTimer()
      holdFrame()
      return
    }
    if (held && held.src === found.src) {
      loadSeq++
      start(held.image, sprite)
      return
    }
    const seq = ++loadSeq
    deps.loadImage(found.src).then(
      (image) => {
        if (seq !== loadSeq) return
        held = { src: found.src, image }
        start(image, sprite)
      },
      () => {
        if (seq !== loadSeq) return
        if (lastKey === key) lastKey = null
      },
    )
  }

  return { update, stop: stopTimer }
}

/** Follows the resolved movement animation for the page's whole life, also while the window is hidden. */
export function useTrayPump(movementAnimation: () => TrayAnimation | null, deps?: TrayDeps) {
  const pump = createTrayPump(deps)
  watch(
    () => trayAnimationKey(movementAnimation()),
    () => pump.update(movementAnimation()),
    { immediate: true },
  )
  return pump
}
