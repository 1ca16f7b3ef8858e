import { describe, expect, it, vi } from 'vitest'
import { createSnapshotSlot, UNCHANGED_REWRITE_MS } from './snapshot'
import { createMirroredStorage, STORE_FILE } from './mirror'
import type { Store } from '@/platform'

const NOW = 1_800_000_000_000
const KEY = 'orvika.monitor.v1'
const MAX = 21_600_000

function memoryAdapter(initial: Record<string, unknown> = {}) {
  const data = new Map(Object.entries(initial))
  return {
    data,
    load: (k: string) => data.get(k),
    save: vi.fn((k: string, v: unknown) => void data.set(k, v)),
    clear: vi.fn((k: string) => void data.delete(k)),
  }
}

const slotOver = (storage: ReturnType<typeof memoryAdapter>) =>
  createSnapshotSlot<{ n: number }, { n: number }>({
    key: KEY,
    version: 1,
    maxAgeMs: MAX,
    serialize: (v) => v,
    deserialize: (p) => p as { n: number },
    storage,
    now: () => NOW,
  })

describe('snapshot slot', () => {
  it('loads a record exactly at its age limit and removes one a millisecond older', () => {
    const atLimit = memoryAdapter({ [KEY]: { version: 1, savedAt: NOW - MAX, payload: { n: 1 } } })
    expect(slotOver(atLimit).load()).toEqual({ n: 1 })
    const tooOld = memoryAdapter({ [KEY]: { version: 1, savedAt: NOW - MAX - 1, payload: { n: 1 } } })
    expect(slotOver(tooOld).load()).toBeUndefined()
    expect(tooOld.clear).toHaveBeenCalledWith(KEY)
  })

  it.each([
    ['another version', { version: 2, savedAt: NOW, payload: { n: 1 } }],
    ['a text savedAt', { version: 1, savedAt: String(NOW), payload: { n: 1 } }],
    ['a null payload', { version: 1, savedAt: NOW, payload: null }],
    ['an infinite savedAt', { version: 1, savedAt: Infinity, payload: { n: 1 } }],
    ['no record at all', 'garbage'],
  ])('ignores %s and leaves it in place', (_name, record) => {
    const storage = memoryAdapter({ [KEY]: record })
    expect(slotOver(storage).load()).toBeUndefined()
    expect(storage.clear).not.toHaveBeenCalled()
  })

  it('writes version, time and payload', () => {
    const storage = memoryAdapter()
    slotOver(storage).save({ n: 7 })
    expect(storage.data.get(KEY)).toEqual({ version: 1, savedAt: NOW, payload: { n: 7 } })
  })

  it('skips an unchanged snapshot but rewrites it before its date goes stale, and after a clear', () => {
    const storage = memoryAdapter({ [KEY]: { version: 1, savedAt: NOW - 1000, payload: { n: 1 } } })
    let at = NOW
    const slot = createSnapshotSlot<{ n: number }, { n: number }>({
      key: KEY, version: 1, maxAgeMs: MAX, serialize: (v) => v, deserialize: (p) => p as { n: number }, storage, now: () => at,
    })
    slot.load()
    const saves = () => storage.save.mock.calls.map(([, record]) => record)
    slot.save({ n: 1 }) // as loaded, dated a second ago
    at += UNCHANGED_REWRITE_MS - 1001
    slot.save({ n: 1 })
    expect(saves()).toEqual([])
    slot.save({ n: 2 })
    slot.save({ n: 2 })
    at += UNCHANGED_REWRITE_MS
    slot.save({ n: 2 })
    slot.clear()
    slot.save({ n: 2 })
    const changedAt = NOW + UNCHANGED_REWRITE_MS - 1001
    expect(saves()).toEqual([
      { version: 1, savedAt: changedAt, payload: { n: 2 } },
      { version: 1, savedAt: changedAt + UNCHANGED_REWRITE_MS, payload: { n: 2 } },
      { version: 1, savedAt: changedAt + UNCHANGED_REWRITE_MS, payload: { n: 2 } },
    ])
  })

  it('a change only in a volatile field writes nothing until the rewrite, which carries its newest value', () => {
    const storage = memoryAdapter()
    let at = NOW
    const slot = createSnapshotSlot<{ n: number; t: number }, { n: number; t: number }>({
      key: KEY, version: 1, maxAgeMs: MAX, volatile: ['t'], serialize: (v) => v, deserialize: (p) => p as { n: number; t: number }, storage, now: () => at,
    })
    for (; at < NOW + UNCHANGED_REWRITE_MS; at += 3000) slot.save({ n: 1, t: at })
    slot.save({ n: 2, t: at + 1 })
    at += 3000
    slot.save({ n: 2, t: at })
    at += UNCHANGED_REWRITE_MS
    slot.save({ n: 2, t: at })
    expect(storage.save.mock.calls.map(([, r]) => (r as { payload: unknown }).payload)).toEqual([
      { n: 1, t: NOW },
      { n: 2, t: NOW + UNCHANGED_REWRITE_MS + 1 },
      { n: 2, t: NOW + 2 * UNCHANGED_REWRITE_MS + 3000 },
    ])
  })

  it('fields named inside a list are volatile in every entry, and a change elsewhere in an entry writes', () => {
    type Items = { at: number; items: { id: string; status: string; seen: number }[] }
    const storage = memoryAdapter()
    let at = NOW
    const slot = createSnapshotSlot<Items, Items>({
      key: KEY, version: 1, maxAgeMs: MAX, volatile: ['at', 'items[].seen'], serialize: (v) => v, deserialize: (p) => p as Items, storage, now: () => at,
    })
    const round = (status: string) => slot.save({ at, items: [{ id: 'a', status: 'pending', seen: at }, { id: 'b', status, seen: at }] })
    round('pending')
    at += 3000
    round('pending')
    at += 3000
    round('approved')
    expect(storage.save.mock.calls.map(([, r]) => (r as { payload: Items }).payload.items.map((i) => i.status))).toEqual([
      ['pending', 'pending'],
      ['pending', 'approved'],
    ])
  })

  it('rewrites unchanged snapshots at least twice within a short maximum age', () => {
    const storage = memoryAdapter()
    let at = NOW
    const slot = createSnapshotSlot<{ n: number }, { n: number }>({
      key: KEY, version: 1, maxAgeMs: 60_000, serialize: (v) => v, deserialize: (p) => p as { n: number }, storage, now: () => at,
    })
    for (; at <= NOW + 60_000; at += 10_000) slot.save({ n: 1 })
    expect(storage.save.mock.calls.map(([, r]) => (r as { savedAt: number }).savedAt - NOW)).toEqual([0, 30_000, 60_000])
  })
})

function fakeStoreFile(entries: Record<string, unknown>, fail: Partial<Record<'open' | 'set', boolean>> = {}) {
  const data = new Map(Object.entries(entries))
  const store = {
    get: vi.fn(async (k: string) => data.get(k)),
    set: vi.fn(async (k: string, v: unknown) => {
      if (fail.set) throw 'disk full'
      data.set(k, v)
    }),
    delete: vi.fn(async (k: string) => data.delete(k)),
    save: vi.fn(async () => undefined),
  } as unknown as Store & { get: ReturnType<typeof vi.fn>; set: ReturnType<typeof vi.fn> }
  const open = vi.fn(async (path: string) => {
    if (fail.open) throw 'no store'
    expect(path).toBe(STORE_FILE)
    return store
  })
  return { data, store, open }
}

describe('mirrored storage', () => {
  it('restores only the first loaded key from the store file, for the next start', async () => {
    const record = (n: number) => ({ version: 1, savedAt: NOW, payload: { n } })
    const file = fakeStoreFile({
      'orvika.monitor.v1': record(1),
      'orvika.tasks.v1': record(2),
      'orvika.intervention.v1': record(3),
    })
    const mirror = createMirroredStorage(file.open)
    expect(mirror.load('orvika.monitor.v1')).toBeUndefined()
    expect(mirror.load('orvika.tasks.v1')).toBeUndefined()
    expect(mirror.load('orvika.intervention.v1')).toBeUndefined()
    await mirror.settled()
    expect(JSON.parse(localStorage.getItem('orvika.monitor.v1')!)).toEqual(record(1))
    expect(localStorage.getItem('orvika.tasks.v1')).toBeNull()
    expect(localStorage.getItem('orvika.intervention.v1')).toBeNull()
    expect(file.open).toHaveBeenCalledTimes(1)
  })

  it('does not restore over a file that this page already wrote', async () => {
    const file = fakeStoreFile({ k: 'old' })
    const mirror = createMirroredStorage(file.open)
    mirror.save('k', 'new')
    await mirror.settled()
    expect(mirror.load('k')).toBe('new')
    await mirror.settled()
    expect(file.store.get).not.toHaveBeenCalled()
    expect(file.data.get('k')).toBe('new')
  })

  it('keeps local storage working when the store file cannot be opened or written', async () => {
    for (const fail of [{ open: true }, { set: true }]) {
      localStorage.clear()
      const file = fakeStoreFile({}, fail)
      const mirror = createMirroredStorage(file.open)
      mirror.save('k', { a: 1 })
      mirror.clear('gone')
      await mirror.settled()
      expect(mirror.load('k')).toEqual({ a: 1 })
    }
  })

  it('reads unparseable local text as nothing and mirrors clears', async () => {
    const file = fakeStoreFile({ k: 1 })
    const mirror = createMirroredStorage(file.open)
    localStorage.setItem('bad', '{oops')
    mirror.clear('k')
    await mirror.settled()
    expect(mirror.load('bad')).toBeUndefined()
    expect(file.data.has('k')).toBe(false)
  })
})
