import { describe, expect, it, vi, beforeEach } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { nextTick } from 'vue'
import { useSettingsStore } from '@/stores/settings'
import { setLang } from '@/i18n'

/** Skin folders served to the store: id → manifest, or a status for a failed fetch, or a raw text. */
const served = vi.hoisted(() => ({
  skins: new Map<string, unknown>(),
  fetched: [] as string[],
  gates: new Map<string, Promise<void>>(),
  commands: [] as Array<{ cmd: string; args: unknown }>,
  answers: new Map<string, (args: Record<string, unknown>) => unknown>(),
}))

vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  fetchJson: async (url: string, { signal }: { signal?: AbortSignal } = {}) => {
    served.fetched.push(url)
    const id = url.split('/')[2]
    await served.gates.get(id)
    if (signal?.aborted) throw Object.assign(new Error('aborted'), { name: 'AbortError' })
    const body = served.skins.get(id)
    if (body === undefined || typeof body === 'number') throw new Error(`HTTP ${body ?? 404} for ${url}`)
    if (typeof body === 'string') return JSON.parse(body)
    return structuredClone(body)
  },
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    served.commands.push({ cmd, args })
    const answer = served.answers.get(cmd)
    if (!answer) throw 'unknown command'
    return answer(args)
  },
}))

const { useSkinStore } = await import('./skin')

const skin = (name: string, animations: Record<string, unknown> = { idle: { file: 'skin.png', loop: true } }) => ({
  name,
  format: 'sprite',
  size: { width: 48, height: 48 },
  animations,
})

beforeEach(() => {
  served.skins.clear()
  served.fetched.length = 0
  served.gates.clear()
  served.commands.length = 0
  served.answers.clear()
})

describe('current manifest', () => {
  it('loads the current skin at creation and follows the setting, keeping the old one on a failure', async () => {
    served.skins.set('vita', skin('Vita'))
    served.skins.set('mort', skin('Mort'))
    served.skins.set('broken', '{ not json')
    const store = useSkinStore()
    const settings = useSettingsStore()
    expect(store.currentManifest.animations).toEqual({})
    await flushPromises()
    expect(store.currentManifest).toMatchObject({ id: 'vita', name: 'Vita' })

    for (const id of ['broken', 'missing']) {
      settings.currentSkinId = id
      await flushPromises()
      expect(store.currentManifest.id).toBe('vita')
    }
    settings.currentSkinId = 'mort'
    await flushPromises()
    expect(store.getAnimationForState('sprint')).toMatchObject({ state: 'idle', src: '/skins/mort/skin.png' })
  })

  it('a newer choice cancels the slower older fetch', async () => {
    let release!: () => void
    served.skins.set('vita', skin('Vita'))
    served.skins.set('doux', skin('Doux'))
    served.skins.set('tard', skin('Tard'))
    const store = useSkinStore()
    await flushPromises()
    served.gates.set('doux', new Promise((r) => (release = r)))
    const settings = useSettingsStore()
    settings.currentSkinId = 'doux'
    await nextTick()
    settings.currentSkinId = 'tard'
    await flushPromises()
    release()
    await flushPromises()
    expect(store.currentManifest.id).toBe('tard')
  })

  it('never hands a refused installed skin to the renderer: the default skin is drawn with the reason', async () => {
    served.skins.set('vita', skin('Vita'))
    served.skins.set('huge', skin('Huge'))
    served.skins.set('mine', skin('Mine'))
    served.answers.set('list_skins', () => [
      { id: 'vita', builtin: true },
      { id: 'huge', builtin: false, refused: 'idle.json 图层过多: 90201 个，上限 2000 个' },
      { id: 'mine', builtin: false },
    ])
    const settings = useSettingsStore()
    settings.currentSkinId = 'huge'
    const store = useSkinStore()
    await flushPromises()
    expect(served.fetched.some((u) => u.includes('/huge/'))).toBe(false)
    expect(settings.currentSkinId).toBe('vita')
    expect(store.currentManifest.name).toBe('Vita')
    expect(store.refusedNotice).toBe('角色 huge 超出限制，已换回默认角色: idle.json 图层过多: 90201 个，上限 2000 个')

    await store.loadCatalog()
    expect(store.catalog.map((e) => e.id)).toEqual(['vita', 'mine'])
    settings.currentSkinId = 'mine'
    await flushPromises()
    expect(store.currentManifest.name).toBe('Mine')
  })

  it('never fetches for an id that is not a plain name', async () => {
    localStorage.setItem('skin', '../../etc')
    useSkinStore()
    useSettingsStore().currentSkinId = '../../etc'
    await flushPromises()
    expect(served.fetched.every((u) => !u.includes('..'))).toBe(true)
  })
})

describe('catalogue', () => {
  it('drops skins that fail, keeps the listed order and moves off a current skin that is gone', async () => {
    served.skins.set('vita', skin('Vita'))
    served.skins.set('boy', skin('Boy'))
    served.skins.set('mine', skin('Mine'))
    served.skins.set('bad', 500)
    served.answers.set('list_skins', () => [
      { id: 'bad', builtin: false },
      { id: 'boy', builtin: true },
      { id: '../x', builtin: false },
      { id: 'vita', builtin: true },
      { id: 'mine', builtin: false },
    ])
    const settings = useSettingsStore()
    settings.currentSkinId = 'bad'
    const store = useSkinStore()
    await store.loadCatalog()
    await flushPromises()
    expect(store.catalog.map((e) => e.id)).toEqual(['boy', 'vita', 'mine'])
    expect(store.catalog[2].manifest.id).toBe('mine')
    expect(store.catalogLoaded).toBe(true)
    expect(settings.currentSkinId).toBe('boy')
    expect(store.currentManifest.name).toBe('Boy')
    expect([store.isBuiltin('boy'), store.isBuiltin('mine')]).toEqual([true, false])
  })

  it('a failing list leaves everything as it was', async () => {
    const store = useSkinStore()
    await store.loadCatalog()
    expect(store.catalogLoaded).toBe(false)
    expect(store.catalog).toEqual([])
  })
})

describe('removal', () => {
  async function loaded(current: string) {
    for (const id of ['vita', 'a', 'b']) served.skins.set(id, skin(id))
    served.answers.set('list_skins', () => [{ id: 'vita', builtin: true }, { id: 'a' }, { id: 'b' }])
    const settings = useSettingsStore()
    settings.currentSkinId = current
    const store = useSkinStore()
    await store.loadCatalog()
    return { store, settings }
  }

  it('refuses a built-in skin without a command, in the page language', async () => {
    const { store } = await loaded('vita')
    served.commands.length = 0
    expect(await store.removeSkin('vita')).toEqual({ success: false, message: '内置角色不能移除' })
    setLang('en')
    expect((await store.removeSkin('vita')).message).toBe('Built-in skins cannot be removed')
    expect(served.commands).toEqual([])
  })

  it('removing the current skin makes the first remaining entry current', async () => {
    const { store, settings } = await loaded('a')
    served.answers.set('remove_skin', () => ({ success: true, message: 'removed' }))
    expect(await store.removeSkin('a')).toEqual({ success: true, message: 'removed' })
    expect(served.commands).toContainEqual({ cmd: 'remove_skin', args: { skinId: 'a' } })
    expect(store.catalog.map((e) => e.id)).toEqual(['vita', 'b'])
    expect(settings.currentSkinId).toBe('vita')
  })

  it('falls back to vita when nothing remains, and reports a refusal or a rejection', async () => {
    served.skins.set('solo', skin('solo'))
    served.answers.set('list_skins', () => [{ id: 'solo' }])
    const settings = useSettingsStore()
    settings.currentSkinId = 'solo'
    const store = useSkinStore()
    await store.loadCatalog()
    served.answers.set('remove_skin', () => ({ success: false, message: 'not found' }))
    expect(await store.removeSkin('solo')).toEqual({ success: false, message: 'not found' })
    expect(store.catalog).toHaveLength(1)
    served.answers.set('remove_skin', () => {
      throw 'missing argument'
    })
    expect(await store.removeSkin('solo')).toEqual({ success: false, message: '移除失败: missing argument' })
    served.answers.set('remove_skin', () => ({ success: true, message: '' }))
    await store.removeSkin('solo')
    expect(settings.currentSkinId).toBe('vita')
  })
})
