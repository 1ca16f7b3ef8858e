// Local storage mirrored into the store file, so snapshots outlive a cleared web profile.
import { loadStore, type Store } from '@/platform'
import { readLocal, removeLocal, writeLocal } from './local'

export const STORE_FILE = 'orvika-store.json'

export interface StorageAdapter {
  load(key: string): unknown
  save(key: string, value: unknown): void
  clear(key: string): void
}

function parse(text: string | null): unknown {
  if (text === null) return undefined
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

/** Per-page state of the mirror: the file is opened once, and restored from at most once. */
export function createMirroredStorage(open: (path: string) => Promise<Store> = loadStore): StorageAdapter & {
  settled(): Promise<void>
} {
  let opening: Promise<Store | null> | null = null
  let fileInUse = false
  let restoreStarted = false
  const inFlight = new Set<Promise<unknown>>()

  const file = (): Promise<Store | null> => {
    opening ??= open(STORE_FILE).catch(() => null)
    return opening
  }

  // Nobody waits for the file; every failure leaves local storage as the only copy.
  const background = (step: (store: Store) => Promise<void>) => {
    const run = file()
      .then((store) => (store ? step(store) : undefined))
      .catch(() => undefined)
    inFlight.add(run)
    void run.finally(() => inFlight.delete(run))
  }

  return {
    load(key) {
      if (!restoreStarted && !fileInUse) {
        restoreStarted = true
        background(async (store) => {
          if (fileInUse) return
          const value = await store.get(key)
          if (value === undefined) return
          writeLocal(key, JSON.stringify(value))
          fileInUse = true
        })
      }
      return parse(readLocal(key))
    },
    save(key, value) {
      writeLocal(key, JSON.stringify(value))
      background(async (store) => {
        await store.set(key, value)
        await store.save()
        fileInUse = true
      })
    },
    clear(key) {
      removeLocal(key)
      background(async (store) => {
        await store.delete(key)
        await store.save()
        fileInUse = true
      })
    },
    async settled() {
      while (inFlight.size > 0) await Promise.all([...inFlight])
    },
  }
}

let pageStorage: ReturnType<typeof createMirroredStorage> | null = null

export function mirroredStorage(): ReturnType<typeof createMirroredStorage> {
  pageStorage ??= createMirroredStorage()
  return pageStorage
}

/** Starts the page's mirror afresh; tests only. */
export function resetMirroredStorageForTest(): void {
  pageStorage = null
}
