// Three pages over one local storage, as the program's windows are: a value written in one page raises a
// storage event in the two others (never in the writer, and not for a value that did not change). The
// control panel is the real component; the pet and tasks pages hold the stores that follow it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { useSettingsStore } from '@/stores/settings'
import { serveSkins } from '@/panel/testPlatform'
import { applyStorageEvent } from './windowSync'

const fake = await vi.hoisted(async () => (await import('@/panel/testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const SocialPanel = (await import('@/panel/SocialPanel.vue')).default

interface Page {
  name: string
  pinia: Pinia
  settings: ReturnType<typeof useSettingsStore>
}

let pages: Page[] = []
let writer: Page | null = null
let pending: Array<{ to: Page; key: string; newValue: string | null }> = []
let writes: Array<{ by: string; key: string; value: string }> = []
let delivered = 0
let panel: VueWrapper | null = null

function openPage(name: string): Page {
  const pinia = createPinia()
  setActivePinia(pinia)
  const page = { name, pinia, settings: useSettingsStore() }
  pages.push(page)
  return page
}

/** Runs `step` as page `page` does, microtasks included, so its writes are known to be its own. */
async function as(page: Page, step: () => unknown): Promise<void> {
  writer = page
  setActivePinia(page.pinia)
  try {
    await step()
    await flushPromises()
  } finally {
    writer = null
  }
}

/** Hands out storage events until none is left; a loop between the pages shows up as the cap. */
async function deliverAll(cap = 200): Promise<void> {
  while (pending.length > 0 && delivered < cap) {
    const event = pending.shift()!
    delivered++
    await as(event.to, () => applyStorageEvent(event, { settings: event.to.settings }))
  }
}

const recordWrites = () => writes.filter((w) => w.key === 'orvika-settings')
const stored = () => JSON.parse(localStorage.getItem('orvika-settings') ?? 'null')

beforeEach(() => {
  fake.reset()
  serveSkins(fake, [])
  localStorage.setItem('orvika-settings', JSON.stringify({ nickname: 'Neo', workspaceMode: 'focus' }))
  const realSet = Storage.prototype.setItem
  vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
    const before = this.getItem(key)
    realSet.call(this, key, value)
    if (before === value) return
    writes.push({ by: writer?.name ?? 'test', key, value })
    for (const page of pages) if (page !== writer) pending.push({ to: page, key, newValue: value })
  })
  pages = []
  pending = []
  writes = []
  delivered = 0
})

afterEach(() => {
  panel?.unmount()
  panel = null
})

async function threeWindows(): Promise<{ social: Page; pet: Page; tasks: Page }> {
  const pet = openPage('pet')
  const tasks = openPage('tasks')
  const social = openPage('social')
  panel = mount(SocialPanel, { global: { plugins: [social.pinia] }, attachTo: document.body })
  // The wizard's second step holds the mode cards, the nickname and the finish button.
  await panel.find('[data-view="wizard"] [data-action="continue"]').trigger('click')
  await flushPromises()
  writes = []
  pending = []
  return { social, pet, tasks }
}

describe('a setting changed in one window', () => {
  it.each(['quiet', 'developer', 'focus'])('the %s mode card settles after one write and one adoption per window', async (mode) => {
    const { social, pet, tasks } = await threeWindows()
    await as(social, () => panel!.find(`[data-mode="${mode}"]`).trigger('click'))
    await deliverAll()
    const expected = { quiet: [false, false, false], focus: [true, true, false], developer: [true, true, true] }[mode]!
    // Focus was already chosen: nothing to write, nothing to tell.
    const changed = mode !== 'focus'
    expect(recordWrites().length).toBe(changed ? 1 : 0)
    expect(writes.every((w) => w.by === 'social')).toBe(true)
    expect(delivered).toBe(changed ? 4 : 0)
    for (const page of [social, pet, tasks]) {
      const { ai, git, process } = page.settings.monitorPrivacy
      expect([page.settings.workspaceMode, ai, git, process]).toEqual([mode, ...expected])
    }
    expect(stored()).toMatchObject({ workspaceMode: mode })
  })

  it('theme and skin reach the other windows without being written back', async () => {
    const { social, pet, tasks } = await threeWindows()
    await as(social, () => {
      social.settings.theme = 'light'
      social.settings.currentSkinId = 'dinosaur'
    })
    await deliverAll()
    expect(writes.map((w) => `${w.by}:${w.key}`)).toEqual([
      'social:orvika-theme',
      'social:kestro-theme',
      'social:orvika-skin',
      'social:kestro-skin',
    ])
    for (const page of [pet, tasks]) expect([page.settings.theme, page.settings.currentSkinId]).toEqual(['light', 'dinosaur'])
  })

  it('typing a nickname keeps every character, in the field and in every window, whenever the events arrive', async () => {
    const { social, pet, tasks } = await threeWindows()
    const field = panel!.find<HTMLInputElement>('[data-field="nickname"]')
    // First letter by letter with the events in between, then a burst with the events late.
    for (const text of ['', 'A', 'Al']) {
      await as(social, () => field.setValue(text))
      await deliverAll()
      expect(field.element.value).toBe(text)
    }
    for (const text of ['Ali', 'Alic', 'Alice']) await as(social, () => field.setValue(text))
    await deliverAll()
    expect(field.element.value).toBe('Alice')
    expect([social, pet, tasks].map((p) => p.settings.nickname)).toEqual(['Alice', 'Alice', 'Alice'])
    expect(writes.every((w) => w.by === 'social')).toBe(true)
    expect(recordWrites().map((w) => JSON.parse(w.value).nickname)).toEqual(['', 'A', 'Al', 'Ali', 'Alic', 'Alice'])
  })

  it('a cleared nickname stays cleared while the user types, and no window invents one', async () => {
    const { social, pet } = await threeWindows()
    const field = panel!.find<HTMLInputElement>('[data-field="nickname"]')
    await as(social, () => field.setValue(''))
    await deliverAll()
    expect(field.element.value).toBe('')
    expect(pet.settings.nickname).toBe('Neo')
    expect(stored().nickname).toBe('')
    expect(writes.every((w) => w.by === 'social')).toBe(true)
  })

  it('finishing the wizard with a blank nickname writes once and every window leaves the wizard', async () => {
    const { social, pet, tasks } = await threeWindows()
    const field = panel!.find<HTMLInputElement>('[data-field="nickname"]')
    await as(social, () => field.setValue('   '))
    await deliverAll()
    writes = []
    delivered = 0
    await as(social, () => panel!.find('[data-action="finish"]').trigger('click'))
    await deliverAll()
    expect(recordWrites().length).toBe(1)
    expect(delivered).toBe(4)
    for (const page of [social, pet, tasks]) {
      expect([page.settings.initialSetupCompleted, page.settings.nickname]).toEqual([true, '岚豆'])
    }
    expect(panel!.find('[data-view="wizard"]').exists()).toBe(false)
  })
})
