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

function checkSprite(raw: unknown): SpriteConfig | undefined {
  if (!isRecord(raw)) return undefined
  const out: SpriteConfig = {}
  for (const key of ['frameWidth', 'frameHeight', 'frameCount', 'columns'] as const) {
    const v = raw[key]
    if (finite(v)) out[key] = Math.max(1, Math.floor(v))
  }
  if (finite(raw.startFrame)) out.startFrame = Math.max(0, Math.floor(raw.startFrame))
  // A rate of zero or below would never advance; above the display rate it only burns frames.
  if (finite(raw.fps) && raw.fps > 0) out.fps = Math.min(MAX_FPS, raw.fps)
  return out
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

export function resolveSprite(sprite: SpriteConfig | undefined): ResolvedSprite {
  return { ...SPRITE_DEFAULTS, ...(sprite ?? {}) }
}

/** Source rectangle of a frame number (from 0) on the sheet. */
export function frameRect(sprite: ResolvedSprite, frame: number): { x: number; y: number; w: number; h: number } {
  const index = sprite.startFrame + frame
  const column = index % sprite.columns
  const row = Math.floor(index / sprite.columns)
  return { x: column * sprite.frameWidth, y: row * sprite.frameHeight, w: sprite.frameWidth, h: sprite.frameHeight }
}
