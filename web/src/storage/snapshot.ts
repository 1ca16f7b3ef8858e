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

export function createSnapshotSlot<T, P>(options: SnapshotSlotOptions<T, P>): SnapshotSlot<T> {
  const storage = () => options.storage ?? mirroredStorage()
  const now = options.now ?? Date.now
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
      try {
        return options.deserialize(payload)
      } catch {
        return undefined
      }
    },
    save(value) {
      const record: SnapshotRecord<P> = { version: options.version, savedAt: now(), payload: options.serialize(value) }
      storage().save(options.key, record)
    },
    clear() {
      storage().clear(options.key)
    },
  }
}
