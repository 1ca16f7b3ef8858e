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
    expect(store.refusedNotices).toEqual(['角色 huge 无法显示，已换回默认角色: idle.json 图层过多: 90201 个，上限 2000 个'])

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

// A skin written on disk by hand that the listing let through (or a listing that failed): the page's own check
// turns it away before any renderer sees it.
describe('hostile skins at load', () => {
  const odd = (sprite: Record<string, unknown>, size = { width: 48, height: 48 }) => ({
    name: 'Odd',
    format: 'sprite',
    size,
    animations: { idle: { file: 'skin.png', loop: true, sprite }, walk: { file: 'skin.png', loop: true } },
  })
  const cell = { frameWidth: 24, frameHeight: 24, columns: 24, fps: 8 }

  it.each([
    ['frameCount 2147483647', odd({ ...cell, frameCount: 2147483647 }), '动画 idle 的 sprite.frameCount 为 2147483647，上限 4096', 'sprite.frameCount of animation idle is 2147483647, at most 4096'],
    ['frameWidth 1e9', odd({ ...cell, frameWidth: 1e9 }), '动画 idle 的 sprite.frameWidth 为 1000000000，上限 4096', 'sprite.frameWidth of animation idle is 1000000000, at most 4096'],
    ['fps 1000', odd({ ...cell, fps: 1000 }), '动画 idle 的 sprite.fps 为 1000，上限 60', 'sprite.fps of animation idle is 1000, at most 60'],
    ['a start far down the sheet', odd({ ...cell, startFrame: 4096 }), '动画 idle 的 sprite.startFrame 与 frameCount 之和为 4097，上限 4096', 'sprite.startFrame plus frameCount of animation idle is 4097, at most 4096'],
    ['a display size of 1e9', odd(cell, { width: 1e9, height: 48 }), 'size.width 为 1000000000，上限 4096', 'size.width is 1000000000, at most 4096'],
  ])('the chosen skin with %s falls back to the default and says so in the page language', async (_name, manifest, zhWhy, enWhy) => {
    served.skins.set('vita', skin('Vita'))
    served.skins.set('odd', manifest)
    served.answers.set('list_skins', () => [{ id: 'vita', builtin: true }, { id: 'odd', builtin: false }])
    const settings = useSettingsStore()
    settings.currentSkinId = 'odd'
    const store = useSkinStore()
    await flushPromises()
    expect(settings.currentSkinId).toBe('vita')
    expect(localStorage.getItem('orvika-skin')).toBe('vita')
    expect(store.currentManifest.name).toBe('Vita')
    expect(store.refusedNotices).toEqual([`角色 odd 无法显示，已换回默认角色: ${zhWhy}`])
    setLang('en')
    expect(store.refusedNotices).toEqual([`Skin odd cannot be shown; the default skin is shown instead: ${enWhy}`])

    await store.loadCatalog()
    expect(store.catalog.map((e) => e.id)).toEqual(['vita'])
    expect(store.refusedNotices).toHaveLength(1)
  })

  it('a page started after another page fell back says so too, until a skin is chosen', async () => {
    for (const id of ['vita', 'mine']) served.skins.set(id, skin(id))
    served.answers.set('list_skins', () => [
      { id: 'vita', builtin: true },
      { id: 'mine', builtin: false },
      { id: 'odd', builtin: false, refused: 'idle.png 不是可显示的图片（PNG、GIF、JPEG 或 WebP）' },
      { id: 'other', builtin: false, refused: 'pet.png 不是可显示的图片（PNG、GIF、JPEG 或 WebP）' },
    ])
    // The pet page turned away from "odd" and saved the default before this page read its settings.
    localStorage.setItem('orvika-skin-fell-back', 'odd')
    const settings = useSettingsStore()
    settings.currentSkinId = 'vita'
    const store = useSkinStore()
    await store.loadCatalog()
    expect(store.catalog.map((e) => e.id)).toEqual(['vita', 'mine'])
    // A refused skin nobody chose is left out without a notice.
    expect(store.refusedNotices).toEqual(['角色 odd 无法显示，已换回默认角色: idle.png 不是可显示的图片（PNG、GIF、JPEG 或 WebP）'])

    settings.currentSkinId = 'mine'
    await flushPromises()
    expect(store.refusedNotices).toEqual([])
    expect(localStorage.getItem('orvika-skin-fell-back')).toBeNull()
    expect(store.currentManifest.name).toBe('mine')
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
