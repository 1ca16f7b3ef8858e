// Local storage that never throws: an unavailable or failing storage reads as empty and skips writes.

function storage(): Storage | null {
  try {
    return globalThis.localStorage ?? null
  } catch {
    return null
  }
}

export function readLocal(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    storage()?.setItem(key, value)
  } catch {
    /* storage full or refused: local state still holds the value */
  }
}

export function removeLocal(key: string): void {
  try {
    storage()?.removeItem(key)
  } catch {
    /* nothing to undo */
  }
}

/** Keys the pages keep in two spellings: the current one first, the older one as fallback. */
export const PAIRED_KEYS = {
  settings: ['orvika-settings', 'kestro-settings'],
  skin: ['orvika-skin', 'kestro-skin'],
  theme: ['orvika-theme', 'kestro-theme'],
  lang: ['orvika-lang', 'kestro-lang'],
  activeTab: ['orvika-active-tab', 'kestro-active-tab'],
} as const

export type PairedKey = keyof typeof PAIRED_KEYS

/** The newer key's value, or the older key's when the newer one is absent or empty. */
export function readPaired(name: PairedKey): string | null {
  const [current, older] = PAIRED_KEYS[name]
  const value = readLocal(current)
  if (value !== null && value !== '') return value
  return readLocal(older)
}

export type PairedWriteListener = (key: string, value: string) => void

let pairedWriteListener: PairedWriteListener | null = null

/** Told of every paired value that changed, under its current key (the page keeps a durable copy). */
export function setPairedWriteListener(listener: PairedWriteListener | null): void {
  pairedWriteListener = listener
}

/**
 * Writes both keys, unless both already hold the value: writing what is stored would tell the other
 * windows nothing and only cost a write. Answers whether anything was written.
 */
export function writePaired(name: PairedKey, value: string): boolean {
  const keys = PAIRED_KEYS[name]
  if (keys.every((key) => readLocal(key) === value)) return false
  for (const key of keys) writeLocal(key, value)
  pairedWriteListener?.(keys[0], value)
  return true
}

export function isPairedKey(name: PairedKey, key: string | null): boolean {
  return key !== null && (PAIRED_KEYS[name] as readonly string[]).includes(key)
}
