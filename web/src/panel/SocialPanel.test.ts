import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { setLang } from '@/i18n'
import { readLocal, writeLocal } from '@/storage/local'
import { SAVE_FAILED_EVENT, SAVED_EVENT } from '@/stores/saving'
import { useSettingsStore } from '@/stores/settings'
import { serveSkins } from './testPlatform'
import { resetUpdaterForTest, useUpdater } from './updater'

const fake = await vi.hoisted(async () => (await import('./testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const SocialPanel = (await import('./SocialPanel.vue')).default

let mounted: Array<{ unmount(): void }> = []
const mountPanel = () => {
  const panel = mount(SocialPanel, { global: { plugins: [getActivePinia()!] }, attachTo: document.body })
  mounted.push(panel)
  return panel
}
const setupDone = () => {
  const settings = useSettingsStore()
  settings.completeInitialSetup()
  return settings
}
const press = (key: string, init: KeyboardEventInit = {}, target: EventTarget = window) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, ...init }))

beforeEach(() => {
  fake.reset()
  resetUpdaterForTest()
  serveSkins(fake, [])
})
afterEach(() => {
  for (const panel of mounted) panel.unmount()
  mounted = []
  vi.unstubAllGlobals()
})

describe('control panel tabs', () => {
  it.each([
    ['about', 'about'],
    ['bogus', 'assets'],
    [null, 'assets'],
  ])('a stored tab %s opens %s', (stored, tab) => {
    setupDone()
    if (stored) writeLocal('orvika-active-tab', stored)
    expect(mountPanel().find('main').attributes('data-content')).toBe(tab)
  })

  it('remembers a chosen tab under both keys', async () => {
    setupDone()
    await mountPanel().find('[data-tab="about"]').trigger('click')
    expect(readLocal('orvika-active-tab')).toBe('about')
    expect(readLocal('kestro-active-tab')).toBe('about')
  })

  it('opens tabs with 1, 2 and 3 unless a modifier is held or the user is typing', async () => {
    setupDone()
    const panel = mountPanel()
    const content = () => panel.find('main').attributes('data-content')
    press('2')
    await flushPromises()
    expect(content()).toBe('settings')
    press('3', { metaKey: true })
    press('3', { ctrlKey: true })
    press('3', { altKey: true })
    await flushPromises()
    expect(content()).toBe('settings')
    const field = panel.find('[data-field="nickname"]').element
    press('3', {}, field)
    await flushPromises()
    expect(content()).toBe('settings')
    press('3')
    await flushPromises()
    expect(content()).toBe('about')
  })

  it('ignores the tab keys while the wizard is shown', async () => {
    const panel = mountPanel()
    press('2')
    await flushPromises()
    expect(panel.find('main').attributes('data-content')).toBe('assets')
  })

  it('the status button opens the settings', async () => {
    setupDone()
    const panel = mountPanel()
    await panel.find('[data-action="status"]').trigger('click')
    expect(panel.find('main').attributes('data-content')).toBe('settings')
  })

  it('lights the about dot only once this window’s own check found an update', async () => {
    setupDone()
    const panel = mountPanel()
    expect(panel.find('[data-dot="update"]').exists()).toBe(false)
    fake.checkForUpdate.mockImplementation(async () => ({ rid: 1, version: '0.5.0', downloadAndInstall: async () => undefined }))
    await useUpdater().checkForUpdate(false)
    await flushPromises()
    expect(panel.find('[data-tab="about"] [data-dot="update"]').exists()).toBe(true)
  })
})

describe('control panel window', () => {
  it('shows and focuses itself for the wizard, hides itself otherwise', () => {
    mountPanel()
    expect(fake.windowByLabel('social').show).toHaveBeenCalled()
    expect(fake.windowByLabel('social').setFocus).toHaveBeenCalled()
    fake.reset()
    setupDone()
    mountPanel()
    expect(fake.windowByLabel('social').hide).toHaveBeenCalled()
    expect(fake.windowByLabel('social').show).not.toHaveBeenCalled()
  })

  it('titles the window with the brand in the page language', async () => {
    setupDone()
    mountPanel()
    expect(fake.windowByLabel('social').setTitle).toHaveBeenLastCalledWith('岚豆')
    setLang('en')
    await flushPromises()
    expect(document.title).toBe('Orvika')
    expect(fake.windowByLabel('social').setTitle).toHaveBeenLastCalledWith('Orvika')
  })

  it('the sidebar language toggle switches between the two languages', async () => {
    setupDone()
    const panel = mountPanel()
    await panel.find('[data-action="lang-toggle"]').trigger('click')
    expect(useSettingsStore().preferredLang).toBe('en')
    expect(panel.find('[data-action="lang-toggle"]').text()).toBe('EN')
  })

  it('follows the system colour scheme while the theme is "system"', async () => {
    const listeners: Array<(e: { matches: boolean }) => void> = []
    vi.stubGlobal('matchMedia', () => ({
      matches: true,
      addEventListener: (_: string, f: (e: { matches: boolean }) => void) => listeners.push(f),
      removeEventListener: vi.fn(),
    }))
    const settings = setupDone()
    settings.theme = 'system'
    mountPanel()
    const own = fake.windowByLabel('social')
    expect(own.setTheme).toHaveBeenLastCalledWith('dark')
    expect(document.documentElement.classList.contains('theme-light')).toBe(false)
    listeners.forEach((f) => f({ matches: false }))
    await flushPromises()
    expect(own.setTheme).toHaveBeenLastCalledWith('light')
    expect(document.documentElement.classList.contains('theme-light')).toBe(true)
    expect(document.body.style.backgroundColor).toBe('rgb(248, 250, 252)')
    settings.theme = 'dark'
    await flushPromises()
    expect(document.body.style.backgroundColor).toBe('rgb(15, 15, 20)')
  })
})

describe('first-run wizard', () => {
  it.each([
    ['zh', '岚豆'],
    ['en', 'Orvika'],
  ] as const)('finishing in %s with a blank nickname stores "%s", shows the pet and hides the panel', async (lang, nickname) => {
    setLang(lang)
    const panel = mountPanel()
    await panel.find('[data-action="continue"]').trigger('click')
    await panel.find('[data-field="nickname"]').setValue('   ')
    await panel.find('[data-action="finish"]').trigger('click')
    await flushPromises()
    const settings = useSettingsStore()
    expect(settings.nickname).toBe(nickname)
    expect(settings.initialSetupCompleted).toBe(true)
    expect(JSON.parse(readLocal('orvika-settings')!).initialSetupCompleted).toBe(true)
    expect(fake.windowByLabel('pet').show).toHaveBeenCalled()
    expect(fake.windowByLabel('pet').setFocus).toHaveBeenCalled()
    expect(fake.windowByLabel('social').hide).toHaveBeenCalled()
    expect(panel.find('[data-view="wizard"]').exists()).toBe(false)
  })

  it('starts again from the language step when the setup is run again', async () => {
    const panel = mountPanel()
    await panel.find('[data-action="continue"]').trigger('click')
    await panel.find('[data-action="finish"]').trigger('click')
    useSettingsStore().resetInitialSetup()
    await flushPromises()
    expect(panel.find('.wizard-card').attributes('data-step')).toBe('1')
  })

  it('offers the first six skins of the catalogue and picks one on a click', async () => {
    serveSkins(
      fake,
      ['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube'].map((id) => ({ id, builtin: true })),
    )
    const panel = mountPanel()
    await flushPromises()
    await panel.find('[data-action="continue"]').trigger('click')
    const cards = panel.findAll('.skin-card')
    expect(cards.map((c) => c.attributes('data-skin'))).toEqual(['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line'])
    await cards[2].trigger('click')
    expect(useSettingsStore().currentSkinId).toBe('doux')
    expect(panel.find('[data-skin="doux"] .chip').text()).toBe('当前使用')
  })

  it('the wizard’s full-screen box changes the setting without telling the shell', async () => {
    const panel = mountPanel()
    await panel.find('[data-action="continue"]').trigger('click')
    await panel.find('[data-field="fullscreen"]').setValue(false)
    expect(useSettingsStore().showOverFullscreen).toBe(false)
    expect(fake.commands.some((c) => c.cmd === 'set_show_over_fullscreen')).toBe(false)
  })
})

// The notice follows the shell's reports once the panel is mounted.
async function mountSettled() {
  const panel = mountPanel()
  await flushPromises()
  return panel
}
const notice = (panel: ReturnType<typeof mountPanel>) => panel.find('[data-notice="save-failed"]')
const full = 'could not save /data/orvika-settings.json: write: No space left on device (os error 28)'

describe('the notice of a failed save', () => {
  it('shows once, in the interface language, while any store file fails, and goes when each saves again', async () => {
    setLang('en')
    useSettingsStore().completeInitialSetup()
    const panel = await mountSettled()
    expect(notice(panel).exists()).toBe(false)

    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-store.json', error: 'could not save /data/orvika-store.json: rename' })
    await flushPromises()
    expect(panel.findAll('[data-notice="save-failed"]')).toHaveLength(1)
    expect(notice(panel).text()).toContain('cannot save to the disk')
    expect(notice(panel).attributes('title')).toContain('No space left on device')

    setLang('zh')
    await flushPromises()
    expect(notice(panel).text()).toContain('无法写入磁盘')

    fake.hear(SAVED_EVENT, { file: 'orvika-settings.json' })
    await flushPromises()
    expect(notice(panel).exists()).toBe(true)
    fake.hear(SAVED_EVENT, { file: 'orvika-store.json' })
    await flushPromises()
    expect(notice(panel).exists()).toBe(false)
  })

  it('stands over the first-run wizard, whose choices stay made while the disk is full', async () => {
    const panel = await mountSettled()
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    await flushPromises()
    expect(panel.find('[data-view=wizard]').exists()).toBe(true)
    expect(notice(panel).element.closest('[inert]')).toBeNull()

    useSettingsStore().completeInitialSetup()
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    await flushPromises()
    expect(panel.find('[data-view=wizard]').exists()).toBe(false)
    expect(notice(panel).exists()).toBe(true)
  })

  it('once put away stays away until saving has worked and failed again', async () => {
    useSettingsStore().completeInitialSetup()
    const panel = await mountSettled()
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    await flushPromises()
    await notice(panel).find('[data-action="dismiss-save-notice"]').trigger('click')
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    await flushPromises()
    expect(notice(panel).exists()).toBe(false)

    fake.hear(SAVED_EVENT, { file: 'orvika-settings.json' })
    fake.hear(SAVE_FAILED_EVENT, { file: 'orvika-settings.json', error: full })
    await flushPromises()
    expect(notice(panel).exists()).toBe(true)
  })

  it('ignores reports that name no file', async () => {
    useSettingsStore().completeInitialSetup()
    const panel = await mountSettled()
    for (const payload of [null, 'orvika-settings.json', { error: full }, { file: 7 }]) fake.hear(SAVE_FAILED_EVENT, payload)
    await flushPromises()
    expect(notice(panel).exists()).toBe(false)
  })
})
