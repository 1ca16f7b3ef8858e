// Versioned, dated store snapshots kept under one storage key.
import { mirroredStorage, type StorageAdapter } from './mirror'

export interface SnapshotRecord<P> {
  version: number
  savedAt: number
  payload: P
}

export interface SnapshotSlotOptions<T, P> {
  key: string
  version: number
  maxAgeMs?: number
  isFresh?: (savedAt: number, payload: P) => boolean
  /**
   * Payload fields that move every round without the snapshot changing: they alone cause no write.
   * "name" is a field of the payload, "list[].name" that field of every entry of the payload's list.
   */
  volatile?: readonly string[]
  serialize: (value: T) => P
  deserialize: (payload: unknown) => T
  storage?: StorageAdapter
  now?: () => number
}

export interface SnapshotSlot<T> {
  load(): T | undefined
  save(value: T): void
  clear(): void
}

export const SNAPSHOT_KEYS = {
  monitor: 'orvika.monitor.v1',
  tasks: 'orvika.tasks.v1',
  intervention: 'orvika.intervention.v1',
} as const

export const SNAPSHOT_MAX_AGE = {
  monitor: 21_600_000,
  tasks: 86_400_000,
  intervention: 86_400_000,
} as const

// An unchanged snapshot is written again only this often, so its date never nears its maximum age.
export const UNCHANGED_REWRITE_MS = 300_000

export function createSnapshotSlot<T, P>(options: SnapshotSlotOptions<T, P>): SnapshotSlot<T> {
  const storage = () => options.storage ?? mirroredStorage()
  const now = options.now ?? Date.now
  const rewriteMs = Math.min(UNCHANGED_REWRITE_MS, (options.maxAgeMs ?? Infinity) / 2)
  // What this slot last wrote or read, and when it was dated.
  let last: { text: string; savedAt: number } | null = null
  const volatile = new Set<string>()
  const volatileInLists = new Map<string, Set<string>>()
  for (const name of options.volatile ?? []) {
    const [list, field] = name.split('[].')
    if (field === undefined) volatile.add(name)
    else volatileInLists.set(list!, (volatileInLists.get(list!) ?? new Set()).add(field))
  }
  const without = (value: unknown, fields: ReadonlySet<string>) =>
    value && typeof value === 'object' && !Array.isArray(value)
      ? Object.fromEntries(Object.entries(value).filter(([k]) => !fields.has(k)))
      : value
  const steadyText = (payload: P) => {
    if ((volatile.size === 0 && volatileInLists.size === 0) || !payload || typeof payload !== 'object') return JSON.stringify(payload)
    const steady = without(payload, volatile) as Record<string, unknown>
    for (const [list, fields] of volatileInLists) {
      const entries = steady[list]
      if (Array.isArray(entries)) steady[list] = entries.map((entry) => without(entry, fields))
    }
    return JSON.stringify(steady)
  }
  return {
    load() {
      const record = storage().load(options.key) as Partial<SnapshotRecord<P>> | null | undefined
      // A record we cannot read is left in place: a newer build may own it.
      if (!record || typeof record !== 'object') return undefined
      if (record.version !== options.version) return undefined
      if (record.payload === undefined || record.payload === null) return undefined
      if (typeof record.savedAt !== 'number' || !Number.isFinite(record.savedAt)) return undefined
      const savedAt = record.savedAt
      const payload = record.payload as P
      const tooOld = options.maxAgeMs !== undefined && savedAt + options.maxAgeMs < now()
      if (tooOld || (options.isFresh && !options.isFresh(savedAt, payload))) {
        storage().clear(options.key)
        return undefined
      }
      last = { text: steadyText(payload), savedAt }
      try {
        return options.deserialize(payload)
      } catch {
        return undefined
      }
    },
    save(value) {
      const payload = options.serialize(value)
      const text = steadyText(payload)
      const at = now()
      if (last && last.text === text && at - last.savedAt < rewriteMs && at >= last.savedAt) return
      last = { text, savedAt: at }
      storage().save(options.key, { version: options.version, savedAt: at, payload } satisfies SnapshotRecord<P>)
    },
    clear() {
      last = null
      storage().clear(options.key)
    },
  }
}
