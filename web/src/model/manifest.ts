// Skin manifests as the pages use them: the checked form, the animation lookup and the sprite frame maths.

export interface SpriteConfig {
  frameWidth?: number
  frameHeight?: number
  frameCount?: number
  columns?: number
  fps?: number
  startFrame?: number
}

export interface SkinAnimation {
  file: string
  loop?: boolean
  sprite?: SpriteConfig
}

export interface SkinManifest {
  id: string
  name: string
  version: string
  style: string
  format: string
  size: { width: number; height: number }
  author: string
  description: string
  animations: Record<string, SkinAnimation>
  fallback?: Record<string, string>
  [key: string]: unknown
}

export interface FoundAnimation {
  state: string
  config: SkinAnimation
  src: string
}

export type ResolvedSprite = Required<SpriteConfig>

export const SPRITE_DEFAULTS: ResolvedSprite = {
  frameWidth: 128,
  frameHeight: 128,
  frameCount: 1,
  columns: 1,
  fps: 8,
  startFrame: 0,
}

export const MIN_SIZE = 16
export const MAX_SIZE = 512
export const MAX_FPS = 60
/** Bounds of what a skin may ask to be drawn, the same the native side holds an imported skin to. */
export const MAX_FRAME_SIDE = 4096
/** Sheet positions one animation may reach (startFrame + frameCount), and columns. */
export const MAX_SPRITE_FRAMES = 4096
export const MAX_SKIN_SIDE = 4096

export function defaultManifest(): SkinManifest {
  return {
    id: 'vita',
    name: 'Vita',
    version: '1.0.0',
    style: 'pixel',
    format: 'sprite',
    size: { width: 48, height: 48 },
    author: '',
    description: '',
    animations: {},
  }
}

// eslint-disable-next-line no-control-regex -- control characters are among what a segment may not hold
const BAD_SEGMENT = /[\\/?#%:\u0000-\u001f\u007f]/

/** One path segment that cannot leave its folder or change what a URL means. */
export function isPlainSegment(value: unknown): value is string {
  return typeof value === 'string' && value !== '' && value !== '.' && value !== '..' && !BAD_SEGMENT.test(value)
}

/** A relative file name inside a skin folder: plain segments joined by "/". */
export function isPlainRelativePath(value: unknown): value is string {
  return typeof value === 'string' && value !== '' && value.split('/').every(isPlainSegment)
}

export function skinFileUrl(id: string, file: string): string | null {
  if (!isPlainSegment(id) || !isPlainRelativePath(file)) return null
  return `/skins/${id}/${file}`
}

export function manifestUrl(id: string): string | null {
  return skinFileUrl(id, 'skin.json')
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v)
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

function clampSize(v: unknown, fallback: number): number {
  if (!finite(v)) return fallback
  return Math.min(MAX_SIZE, Math.max(MIN_SIZE, Math.round(v)))
}

// A sprite field as drawn: whole, at least `least`, and within `most`, so no manifest can size a canvas or a loop.
function whole(v: unknown, least: number, most: number): number | undefined {
  return finite(v) ? Math.min(most, Math.max(least, Math.floor(v))) : undefined
}

const SPRITE_BOUNDS = {
  frameWidth: [1, MAX_FRAME_SIDE],
  frameHeight: [1, MAX_FRAME_SIDE],
  frameCount: [1, MAX_SPRITE_FRAMES],
  columns: [1, MAX_SPRITE_FRAMES],
  startFrame: [0, MAX_SPRITE_FRAMES - 1],
} as const

function checkSprite(raw: unknown): SpriteConfig | undefined {
  if (!isRecord(raw)) return undefined
  const out: SpriteConfig = {}
  for (const [key, [least, most]] of Object.entries(SPRITE_BOUNDS) as [keyof typeof SPRITE_BOUNDS, readonly [number, number]][]) {
    const v = whole(raw[key], least, most)
    if (v !== undefined) out[key] = v
  }
  // A rate of zero or below would never advance; above the display rate it only burns frames.
  if (finite(raw.fps) && raw.fps > 0) out.fps = Math.min(MAX_FPS, raw.fps)
  return out
}

/** Why a manifest asks for more than can be drawn: a dictionary key and its values; null when it does not. */
export interface ManifestProblem {
  key: 'skinSizeTooLarge' | 'skinSpriteTooLarge' | 'skinFramesTooMany'
  values: Record<string, string | number>
}

const past = (v: unknown, most: number) => typeof v === 'number' && (!Number.isFinite(v) || Math.floor(v) > most)

/**
 * The first number of a manifest past what the pages draw (a skin on disk may have been written by hand):
 * the display size, frame sizes, columns, the frames an animation reaches and its rate. Numbers below their
 * range are not problems: they are drawn with the defaults, as they always were.
 */
export function manifestProblem(raw: unknown): ManifestProblem | null {
  if (!isRecord(raw)) return null
  const size = isRecord(raw.size) ? raw.size : {}
  for (const field of ['width', 'height'] as const) {
    if (past(size[field], MAX_SKIN_SIDE)) return { key: 'skinSizeTooLarge', values: { field, value: String(size[field]), max: MAX_SKIN_SIDE } }
  }
  const animations = isRecord(raw.animations) ? raw.animations : {}
  for (const [anim, value] of Object.entries(animations)) {
    const sprite = isRecord(value) && isRecord(value.sprite) ? value.sprite : null
    if (!sprite) continue
    const tooLarge = (field: string, max: number): ManifestProblem => ({
      key: 'skinSpriteTooLarge',
      values: { anim, field, value: String(sprite[field]), max },
    })
    for (const field of ['frameWidth', 'frameHeight'] as const) if (past(sprite[field], MAX_FRAME_SIDE)) return tooLarge(field, MAX_FRAME_SIDE)
    for (const field of ['frameCount', 'columns', 'startFrame'] as const) {
      if (past(sprite[field], MAX_SPRITE_FRAMES)) return tooLarge(field, MAX_SPRITE_FRAMES)
    }
    if (typeof sprite.fps === 'number' && !(sprite.fps <= MAX_FPS)) return tooLarge('fps', MAX_FPS)
    const reached = (whole(sprite.startFrame, 0, Infinity) ?? 0) + (whole(sprite.frameCount, 1, Infinity) ?? 1)
    if (reached > MAX_SPRITE_FRAMES) return { key: 'skinFramesTooMany', values: { anim, value: reached, max: MAX_SPRITE_FRAMES } }
  }
  return null
}

/**
 * The manifest as drawn: null when it is not an object; size clamped, sprite fields made whole and positive,
 * animations whose file is not a plain relative name dropped, `id` set to the id it was fetched for.
 */
export function checkManifest(raw: unknown, id: string): SkinManifest | null {
  if (!isRecord(raw)) return null
  const base = defaultManifest()
  const size = isRecord(raw.size) ? raw.size : {}
  const animations: Record<string, SkinAnimation> = {}
  if (isRecord(raw.animations)) {
    for (const [key, value] of Object.entries(raw.animations)) {
      if (!isRecord(value) || !isPlainRelativePath(value.file)) continue
      const anim: SkinAnimation = { file: value.file, loop: value.loop === true }
      const sprite = checkSprite(value.sprite)
      if (sprite) anim.sprite = sprite
      animations[key] = anim
    }
  }
  const manifest: SkinManifest = {
    ...raw,
    id,
    name: typeof raw.name === 'string' ? raw.name : id,
    version: typeof raw.version === 'string' ? raw.version : '',
    style: typeof raw.style === 'string' ? raw.style : '',
    format: typeof raw.format === 'string' ? raw.format : '',
    author: typeof raw.author === 'string' ? raw.author : '',
    description: typeof raw.description === 'string' ? raw.description : '',
    size: { width: clampSize(size.width, base.size.width), height: clampSize(size.height, base.size.height) },
    animations,
  }
  delete manifest.fallback
  if (isRecord(raw.fallback)) {
    const fallback: Record<string, string> = {}
    for (const [key, value] of Object.entries(raw.fallback)) if (typeof value === 'string') fallback[key] = value
    manifest.fallback = fallback
  }
  return manifest
}

const has = (map: Record<string, unknown>, key: string) => Object.prototype.hasOwnProperty.call(map, key)

/** The animation drawn for a key: the key itself, then its fallback chain (cycles end), then idle. */
export function findAnimation(manifest: SkinManifest, key: string): { state: string; config: SkinAnimation } | null {
  const { animations } = manifest
  if (has(animations, key)) return { state: key, config: animations[key] }
  const fallback = manifest.fallback ?? {}
  const followed = new Set<string>([key])
  let next = has(fallback, key) ? fallback[key] : undefined
  while (next !== undefined && !followed.has(next)) {
    if (has(animations, next)) return { state: next, config: animations[next] }
    followed.add(next)
    next = has(fallback, next) ? fallback[next] : undefined
  }
  if (key !== 'idle' && has(animations, 'idle')) return { state: 'idle', config: animations.idle }
  return null
}

export function lookupAnimation(manifest: SkinManifest, key: string): FoundAnimation | null {
  const found = findAnimation(manifest, key)
  if (!found) return null
  const src = skinFileUrl(manifest.id, found.config.file)
  return src ? { ...found, src } : null
}

/** Every field present and within its bounds, whatever the caller was handed. */
export function resolveSprite(sprite: SpriteConfig | undefined): ResolvedSprite {
  return { ...SPRITE_DEFAULTS, ...checkSprite(sprite) }
}

/** Source rectangle of a frame number (from 0) on the sheet. */
export function frameRect(sprite: ResolvedSprite, frame: number): { x: number; y: number; w: number; h: number } {
  const index = sprite.startFrame + frame
  const column = index % sprite.columns
  const row = Math.floor(index / sprite.columns)
  return { x: column * sprite.frameWidth, y: row * sprite.frameHeight, w: sprite.frameWidth, h: sprite.frameHeight }
}
