import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useInterventionStore } from './intervention'
import { buildInterventionItem, buildSourceItem } from '@/interventions/build'
import { enrichTask } from '@/tasks/model'
import type { Risk } from '@/model/update'
import type { InterventionItem } from '@/interventions/types'

const T0 = 1_800_000_000_000
const waitingItem = (t = T0, over: Record<string, unknown> = {}) =>
  buildInterventionItem(
    enrichTask({ tool: 'codex', name: 'Codex', status: 'waiting', ...over }, { timestamp: t, riskItems: [], monitorHealth: {} }),
    t,
  )!

beforeEach(() => vi.useFakeTimers({ now: T0 }))
afterEach(() => vi.useRealTimers())

describe('upsertMany', () => {
  it.each([
    ['a newer update replaces', { updatedAt: T0 + 1 }, true],
    ['an older update does not', { updatedAt: T0 - 1 }, false],
    ['the same time and a more urgent priority replaces', { priority: 'urgent' }, true],
    ['the same time and priority with fewer actions does not', { actions: 'fewer' }, false],
    ['the same time and priority with as many actions replaces', {}, true],
  ])('%s', (_name, change, replaces) => {
    const store = useInterventionStore()
    const stored = waitingItem()
    store.upsertMany([stored])
    const incoming: InterventionItem = { ...stored, summary: 'incoming', ...(change as object) } as InterventionItem
    if ((change as { actions?: string }).actions === 'fewer') incoming.actions = stored.actions.slice(1)
    store.upsertMany([incoming])
    expect(store.items).toHaveLength(1)
    expect(store.items[0].summary === 'incoming').toBe(replaces)
  })

  it('merges by dedupe key under the stored id and keeps terminal status, creation time and log', () => {
    const store = useInterventionStore()
    const stored = waitingItem()
    store.upsertMany([stored])
    store.settleAction(stored.id, stored.actions.at(-1)!.id, 'dismissed')
    vi.setSystemTime(T0 + 60_000)
    const rebuilt = { ...waitingItem(T0 + 60_000), id: 'monitor:other' }
    store.upsertMany([rebuilt])
    expect(store.items).toHaveLength(1)
    expect(store.items[0]).toMatchObject({ id: stored.id, status: 'dismissed', createdAt: T0, lastDecision: 'dismissed' })
    expect(store.items[0].actionLog).toHaveLength(1)
    expect(store.activeInterventions).toHaveLength(0)
  })

  it('brings a decided item back to pending with fresh actions on the next later update', () => {
    const store = useInterventionStore()
    const item = waitingItem()
    store.upsertMany([item])
    store.beginAction(item.id, item.actions[0].id)
    const record = store.settleAction(item.id, item.actions[0].id, 'approved')!
    expect(record.message).toBe('Approved 批准并继续 for Codex')
    expect(store.items[0]).toMatchObject({ status: 'approved', recommendedActionId: item.actions[0].id })
    expect(store.items[0].actions[0].execution).toMatchObject({ state: 'succeeded', attempts: 1 })
    vi.setSystemTime(T0 + 5000)
    store.upsertMany([waitingItem(T0 + 5000)])
    expect(store.items[0]).toMatchObject({ status: 'pending', lastDecision: 'approved' })
    expect(store.items[0].actions[0].execution.state).toBe('idle')
    expect(store.items[0].actionLog).toHaveLength(1)
  })
})

describe('expiry of source items', () => {
  it('stops being active at 20 minutes, expires on the next pass and stays expired', () => {
    const store = useInterventionStore()
    const source = { sourceId: 'cursor', sourceName: 'Cursor', state: 'unavailable', message: '' }
    store.upsertMany([buildSourceItem(source, T0)!])
    vi.setSystemTime(T0 + 1_200_000)
    store.expireStale(T0 + 1_199_999)
    expect(store.items[0].status).toBe('pending')
    store.expireStale()
    expect(store.items[0].status).toBe('expired')
    vi.setSystemTime(T0 + 3_000_000)
    store.upsertMany([buildSourceItem(source, T0 + 3_000_000)!])
    expect(store.items[0].status).toBe('expired')
    expect(store.activeInterventions).toHaveLength(0)
  })
})

describe('action log', () => {
  it('keeps the last 12 decisions', () => {
    const store = useInterventionStore()
    const item = waitingItem()
    store.upsertMany([item])
    for (let i = 0; i < 13; i++) store.settleAction(item.id, item.actions[1].id, 'held', { note: `n${i}` })
    const log = store.items[0].actionLog
    expect(log).toHaveLength(12)
    expect(log[0].message).toBe('n1')
    expect(log[11].message).toBe('n12')
  })

  it('returns null for unknown items or actions', () => {
    const store = useInterventionStore()
    store.upsertMany([waitingItem()])
    expect(store.settleAction('nope', 'x', 'approved')).toBeNull()
    expect(store.settleAction(store.items[0].id, 'nope', 'approved')).toBeNull()
    expect(store.updateItem('nope', {})).toBe(false)
    expect(store.getActionLabel(store.items[0], '')).toBeNull()
  })
})

describe('ranking', () => {
  const unavailable = (id: string, t = T0) => buildSourceItem({ sourceId: id, sourceName: id, state: 'unavailable', message: '' }, t)!
  const task = (over: Record<string, unknown>, riskItems: Risk[] = []) =>
    buildInterventionItem(enrichTask({ tool: 'claude', ...over }, { timestamp: T0, riskItems, monitorHealth: {} }), T0)!

  it('puts the decisions on tasks of the latest update first, then other task items, then every source note', () => {
    const store = useInterventionStore()
    const waiting = waitingItem()
    const failing = task({ name: 'Claude', status: 'error' })
    const risky = task({ name: 'Risky', status: 'running', priority: 'urgent' }, [{ level: 'high', title: 'Risky push', source: 'risky', detail: '' }])
    const sources = ['git', 'cursor', 'vscode'].map((id) => unavailable(id))
    // the restored item of a task this update does not hold waits on nobody
    const restored = task({ name: 'Gone', status: 'waiting' })
    store.upsertMany([restored])
    store.takeUpdate([...sources, risky, waiting, failing], new Set([waiting.id, failing.id, risky.id]), T0)
    expect(store.activeInterventions.map((i) => i.id)).toEqual([failing.id, waiting.id, risky.id, ...sources.map((i) => i.id)])
    expect(store.findItem(restored.id)?.status).toBe('expired')
    expect(store.primaryIntervention?.id).toBe(failing.id)
    expect(store.primaryAction?.kind).toBe('retry')
    expect(store.pendingDecisionCount).toBe(6)
  })

  it('makes a waiting task beside three unavailable sources the primary item, with approve as its action', () => {
    const store = useInterventionStore()
    const waiting = waitingItem()
    store.takeUpdate([unavailable('git'), unavailable('cursor'), waiting, unavailable('vscode')], new Set([waiting.id]), T0)
    expect(store.actionablePrimaryIntervention?.id).toBe(waiting.id)
    expect(store.primaryAction?.kind).toBe('approve')
    // once decided it no longer holds the place: the sources' notes come forward
    store.settleAction(waiting.id, waiting.actions[0].id, 'approved')
    expect(store.activeInterventions.map((i) => i.id).slice(0, 2)).toEqual([waiting.id, 'monitor:source:git'])
    store.settleAction(waiting.id, waiting.actions.at(-1)!.id, 'dismissed')
    expect(store.primaryIntervention?.sourceType).toBe('monitor-health')
  })

  it('keeps a source note dismissed for the session through later updates, until its source changes state', () => {
    const store = useInterventionStore()
    const waiting = waitingItem()
    store.takeUpdate([unavailable('git'), unavailable('cursor'), waiting], new Set([waiting.id]), T0)
    expect(store.dismissForSession('monitor:source:git')).toBe(true)
    expect(store.dismissForSession(waiting.id)).toBe(false)
    expect(store.activeInterventions.map((i) => i.id)).toEqual([waiting.id, 'monitor:source:cursor'])
    vi.setSystemTime(T0 + 3000)
    store.takeUpdate([unavailable('git', T0 + 3000), unavailable('cursor', T0 + 3000)], new Set(), T0 + 3000)
    expect(store.activeInterventions.map((i) => i.id)).toEqual(['monitor:source:cursor'])
    expect(store.findItem('monitor:source:git')?.status).toBe('pending')
    const degraded = buildSourceItem({ sourceId: 'git', sourceName: 'git', state: 'degraded', message: '' }, T0 + 6000)!
    store.takeUpdate([degraded], new Set(), T0 + 6000)
    expect(store.activeInterventions.map((i) => i.id)).toEqual(['monitor:source:cursor', 'monitor:source:git'])
  })
})

describe('snapshot', () => {
  it('is written only by the tasks page and read by every page', () => {
    storeIn('pet').upsertMany([waitingItem()])
    expect(localStorage.getItem('orvika.intervention.v1')).toBeNull()
    const tasksPage = storeIn('tasks')
    tasksPage.upsertMany([waitingItem()])
    tasksPage.settleAction(tasksPage.items[0].id, tasksPage.items[0].actions[1].id, 'held')
    const petAgain = storeIn('pet')
    expect(petAgain.items[0]).toMatchObject({ status: 'held', lastDecision: 'held' })
  })

  it('drops damaged entries of a restored snapshot field by field', () => {
    const good = waitingItem()
    localStorage.setItem(
      'orvika.intervention.v1',
      JSON.stringify({
        version: 1,
        savedAt: T0,
        payload: {
          items: [
            null,
            { id: 42 },
            { ...good, status: 'weird', priority: 7, actions: [null, { id: 'x' }, good.actions[0]], actionLog: [{}, 'x'], expiresAt: 'soon' },
          ],
          lastUpdatedAt: 'yesterday',
        },
      }),
    )
    const store = useInterventionStore()
    expect(store.lastUpdatedAt).toBe(0)
    expect(store.items).toHaveLength(1)
    expect(store.items[0]).toMatchObject({ id: good.id, status: 'pending', priority: 'medium', expiresAt: null, actionLog: [] })
    expect(store.items[0].actions.map((a) => a.id)).toEqual([good.actions[0].id])
    expect(store.activeInterventions).toHaveLength(1)
  })
})

function storeIn(label: string) {
  ;(window as { __KESTRO_WINDOW_LABEL__?: string }).__KESTRO_WINDOW_LABEL__ = label
  setActivePinia(createPinia())
  return useInterventionStore()
}

describe('decisions across windows', () => {
  // Two windows: two pages, each with its own stores, meeting in the shared local storage.
  const windowStore = () => {
    setActivePinia(createPinia())
    return useInterventionStore()
  }

  it('a dismissal in one window reaches the other, and an older copy never undoes it', () => {
    const item = waitingItem()
    const pet = windowStore()
    const bubble = windowStore()
    for (const store of [pet, bubble]) store.takeUpdate([item], new Set([item.id]), T0)
    vi.setSystemTime(T0 + 500)
    bubble.settleAction(item.id, item.actions.at(-1)!.id, 'dismissed')
    const written = localStorage.getItem('orvika.intervention.v1')
    pet.syncFromStorage(written)
    expect(pet.findItem(item.id)).toMatchObject({ status: 'dismissed', lastDecision: 'dismissed' })
    expect(pet.waitingDecisionCount).toBe(0)

    // A snapshot from before the decision changes nothing.
    const stale = JSON.stringify({ version: 1, savedAt: T0, payload: { items: [item], lastUpdatedAt: T0 } })
    pet.syncFromStorage(stale)
    pet.syncFromStorage('not json')
    expect(pet.findItem(item.id)?.status).toBe('dismissed')
  })

  it('source items stay in the bubble without waiting on anyone; expired task items come back with their task', () => {
    const store = windowStore()
    const source = buildSourceItem({ sourceId: 'git', sourceName: 'Git', state: 'unavailable', message: '' }, T0)!
    const item = waitingItem()
    store.takeUpdate([source, item], new Set([item.id]), T0)
    expect([store.activeInterventions.length, store.waitingDecisionCount]).toEqual([2, 1])
    store.takeUpdate([source], new Set(), T0 + 3000)
    expect(store.findItem(item.id)?.status).toBe('expired')
    expect([store.activeInterventions.length, store.waitingDecisionCount]).toEqual([1, 0])
    store.takeUpdate([source, waitingItem(T0 + 6000)], new Set([item.id]), T0 + 6000)
    expect(store.findItem(item.id)?.status).toBe('pending')
    expect(store.waitingDecisionCount).toBe(1)
  })
})
