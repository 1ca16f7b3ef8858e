// The control panel's own small rules: remembered tab, tab keys and light or dark.
import { readPaired, writePaired } from '@/storage/local'
import type { ThemeSetting } from '@/stores/settings'

export type PanelTab = 'assets' | 'settings' | 'about'
export const PANEL_TABS: readonly PanelTab[] = ['assets', 'settings', 'about']

export function isPanelTab(value: unknown): value is PanelTab {
  return (PANEL_TABS as readonly unknown[]).includes(value)
}

export function readActiveTab(): PanelTab {
  const stored = readPaired('activeTab')
  return isPanelTab(stored) ? stored : 'assets'
}

export function writeActiveTab(tab: PanelTab): void {
  writePaired('activeTab', tab)
}

const TAB_KEYS: Record<string, PanelTab> = { '1': 'assets', '2': 'settings', '3': 'about' }

type KeyLike = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey' | 'target'>

function isTyping(target: EventTarget | null): boolean {
  if (!target || typeof (target as Element).tagName !== 'string') return false
  const el = target as HTMLElement
  const tag = el.tagName.toLowerCase()
  return tag === 'input' || tag === 'textarea' || tag === 'select' || el.isContentEditable === true
}

/** The tab a key press opens, or null when the press belongs to something else. */
export function tabForKey(event: KeyLike, wizardShown: boolean): PanelTab | null {
  if (wizardShown || event.metaKey || event.ctrlKey || event.altKey) return null
  if (isTyping(event.target)) return null
  return TAB_KEYS[event.key] ?? null
}

export function isLightMode(theme: ThemeSetting, systemPrefersDark: boolean): boolean {
  if (theme === 'system') return !systemPrefersDark
  return theme === 'light'
}

export const PANEL_BACKGROUND = { light: '#f8fafc', dark: '#0f0f14' } as const
