// What the user set outlives the web engine's lazy commit of local storage, which can lag a change
// by most of a minute: every settings value written is also put in a store file of the shell, written
// atomically within moments. Before a page's script runs the shell hands it that file's content
// (`__KESTRO_SETTINGS__`), and the page starts from it wherever local storage missed the last write.
// Both copies count the writes: a file whose saves failed (a full disk) is behind local storage, and
// must not undo at the next start what local storage kept.
import { loadStore, type Store } from '@/platform'
import { PAIRED_KEYS, readLocal, setPairedWriteListener, writeLocal } from './local'

export const SETTINGS_FILE = 'orvika-settings.json'
/** How many settings writes a copy holds; not an `orvika-` key, so no page takes it for a setting. */
export const REVISION_KEY = 'orvika.settings.rev'

type StoredSettings = Readonly<Record<string, unknown>>

function shellCopy(): StoredSettings | null {
  const value = (globalThis as { __KESTRO_SETTINGS__?: unknown }).__KESTRO_SETTINGS__
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as StoredSettings) : null
}

function revision(value: unknown): number {
  const n = typeof value === 'string' ? Number(value) : NaN
  return Number.isSafeInteger(n) && n > 0 ? n : 0
}

/** Local storage holds writes the file missed; the file is to be brought up to date. */
export function settingsFileIsBehind(stored: StoredSettings | null = shellCopy()): boolean {
  return revision(readLocal(REVISION_KEY)) > revision(stored?.[REVISION_KEY])
}

/**
 * Puts the file's values into local storage where they differ, under both keys of each pair, unless
 * the file is behind. Answers how many values it took; values that are not text are left alone.
 */
export function restoreFromSettingsFile(stored: StoredSettings | null = shellCopy()): number {
  if (!stored || settingsFileIsBehind(stored)) return 0
  const rev = stored[REVISION_KEY]
  if (typeof rev === 'string' && revision(rev) > 0) writeLocal(REVISION_KEY, rev)
  let taken = 0
  for (const keys of Object.values(PAIRED_KEYS)) {
    const value = stored[keys[0]]
    if (typeof value !== 'string' || keys.every((key) => readLocal(key) === value)) continue
    for (const key of keys) writeLocal(key, value)
    taken++
  }
  return taken
}

export interface SettingsFileMirror {
  /** Puts these values in the file (null ones are skipped) with one save; the count goes with them. */
  rewrite(entries: ReadonlyArray<readonly [string, string | null]>): void
  /** Resolves once every write asked for so far is saved or has failed. */
  settled(): Promise<void>
}

/** From now on every paired value this page writes goes to the file as well, in the order written. */
export function mirrorSettingsToFile(open: (path: string) => Promise<Store> = loadStore): SettingsFileMirror {
  let opening: Promise<Store | null> | null = null
  let queue: Promise<void> = Promise.resolve()
  const put = (entries: ReadonlyArray<readonly [string, string | null]>) => {
    opening ??= open(SETTINGS_FILE).catch(() => null)
    const file = opening
    // One write after another, so a later value can never be overtaken by an earlier one.
    queue = queue
      .then(async () => {
        const store = await file
        if (!store) return
        for (const [key, value] of entries) if (value !== null) await store.set(key, value)
        await store.save()
      })
      .catch(() => undefined)
  }
  setPairedWriteListener((key, value) => {
    const rev = String(revision(readLocal(REVISION_KEY)) + 1)
    writeLocal(REVISION_KEY, rev)
    put([
      [key, value],
      [REVISION_KEY, rev],
    ])
  })
  return { rewrite: put, settled: () => queue }
}
