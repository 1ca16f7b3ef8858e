// How the panel draws skins: avatars, preview states and their dots.
import type { DictKey } from '@/i18n'
import { lookupAnimation, resolveSprite, skinFileUrl, type ResolvedSprite, type SkinManifest } from '@/model/manifest'

export function avatarUrl(id: string): string {
  return skinFileUrl(id, 'pet.png') ?? ''
}

/** A failed avatar disappears instead of showing the broken-image glyph. */
export function hideBrokenImage(event: Event): void {
  const img = event.target as HTMLElement | null
  if (img) img.style.visibility = 'hidden'
}

export interface PreviewState {
  state: 'idle' | 'walk' | 'run' | 'sprint'
  score: number
  label: DictKey
}

export const PREVIEW_STATES: readonly PreviewState[] = [
  { state: 'idle', score: 5, label: 'stateIdle' },
  { state: 'walk', score: 30, label: 'stateWalk' },
  { state: 'run', score: 60, label: 'stateRun' },
  { state: 'sprint', score: 90, label: 'stateSprint' },
]

export function dotColor(score: number): string {
  if (score >= 75) return '#ef4444'
  if (score >= 50) return '#f59e0b'
  if (score >= 20) return '#4ade80'
  return '#6366f1'
}

export interface SpriteCell extends ResolvedSprite {
  src: string
}

export interface PreviewCell extends PreviewState {
  color: string
  /** The looping sheet to draw, or null when the animation is not a sprite sheet. */
  sprite: SpriteCell | null
}

export function previewCells(manifest: SkinManifest): PreviewCell[] {
  return PREVIEW_STATES.map((preview) => {
    const found = lookupAnimation(manifest, preview.state)
    const sprite = found?.config.sprite ? { src: found.src, ...resolveSprite(found.config.sprite) } : null
    return { ...preview, color: dotColor(preview.score), sprite }
  })
}

/** The text as a link target when it is an http or https address, else null. */
export function webAddress(value: unknown): string | null {
  if (typeof value !== 'string' || value.trim() === '') return null
  try {
    const url = new URL(value.trim())
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null
  } catch {
    return null
  }
}

export interface Box {
  left: number
  top: number
  width: number
  height: number
}

/**
 * Where a floating box goes beside its card, inside the window: below the card when it fits, else
 * above, else on the roomier side clamped to the window; centred on the card and clamped sideways.
 */
export function besideCard(card: Box, size: { width: number; height: number }, win: { width: number; height: number }, margin = 8, gap = 6): { left: number; top: number } {
  const below = card.top + card.height + gap
  const above = card.top - gap - size.height
  const lowest = win.height - margin - size.height
  let top: number
  if (below <= lowest) top = below
  else if (above >= margin) top = above
  else top = win.height - (card.top + card.height) > card.top ? below : above
  top = Math.max(margin, Math.min(top, lowest))
  const left = Math.max(margin, Math.min(card.left + card.width / 2 - size.width / 2, win.width - margin - size.width))
  return { left: Math.round(left), top: Math.round(top) }
}
