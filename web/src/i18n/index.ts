// Interface language of this page, its translator and the cross-window follow-up.
import { readonly, ref } from 'vue'
import { zh } from './zh'
import { en } from './en'
import { isPairedKey, readPaired, writePaired } from '@/storage/local'

export type Lang = 'zh' | 'en'
export type DictKey = keyof typeof zh

export const dictionaries: Record<Lang, Readonly<Record<string, string>>> = { zh, en }

export function isLang(value: unknown): value is Lang {
  return value === 'zh' || value === 'en'
}

function browserLang(): Lang {
  const tag = typeof navigator !== 'undefined' ? navigator.language ?? '' : ''
  return tag.toLowerCase().startsWith('zh') ? 'zh' : 'en'
}

/** The stored language when it is one we know, else the browser's. */
export function detectLang(): Lang {
  const stored = readPaired('lang')
  return isLang(stored) ? stored : browserLang()
}

const current = ref<Lang>(detectLang())

export const lang = readonly(current)

export function setLang(next: Lang): void {
  current.value = next
  writePaired('lang', next)
}

export function getLang(): Lang {
  return current.value
}

export function isZh(): boolean {
  return current.value === 'zh'
}

export function t(key: DictKey): string {
  const own = dictionaries[current.value][key]
  if (own !== undefined) return own
  const fallback = dictionaries.zh[key]
  return fallback !== undefined ? fallback : key
}

/** Placeholders without a value stay as written. */
export function format(text: string, values: Record<string, string | number>): string {
  let out = text
  for (const [name, value] of Object.entries(values)) out = out.split(`{${name}}`).join(String(value))
  return out
}

export function tf(key: DictKey, values: Record<string, string | number>): string {
  return format(t(key), values)
}

/** Picks a text by the page language: Chinese for "zh", English otherwise. */
export function pick(zhText: string, enText: string): string {
  return current.value === 'zh' ? zhText : enText
}

export function onLangStorage(event: Pick<StorageEvent, 'key' | 'newValue'>): void {
  if (isPairedKey('lang', event.key) && isLang(event.newValue)) current.value = event.newValue
}

let registered = false

/** Page start-up: follow language changes made in the other windows. */
export function installLangSync(target: Pick<Window, 'addEventListener'> = window): void {
  if (registered) return
  registered = true
  target.addEventListener('storage', (e) => onLangStorage(e as StorageEvent))
}

/** Re-reads storage as a fresh page would; tests only. */
export function resetLangForTest(): void {
  current.value = detectLang()
}

export function useLang() {
  return { lang, setLang, t, tf, isZh, format, pick }
}
