import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { setLang } from '@/i18n'
import { SAVE_FAILED_EVENT, SAVED_EVENT } from '@/stores/saving'
import { useSettingsStore } from '@/stores/settings'
import { serveSkins } from './testPlatform'
import { resetUpdaterForTest } from './updater'

const fake = await vi.hoisted(async () => (await import('./testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const SocialPanel = (await import('./SocialPanel.vue')).default

let mounted: Array<{ unmount(): void }> = []
async function mountPanel() {
  const panel = mount(SocialPanel, { global: { plugins: [getActivePinia()!] }, attachTo: document.body })
  mounted.push(panel)
  await flushPromises()
  return panel
}
const notice = (panel: Awaited<ReturnType<typeof mountPanel>>) => panel.find('[data-notice="save-failed"]')
const full = 'could not save /data/orvika-settings.json: write: No space left on device (os error 28)'

beforeEach(() => {
  fake.reset()
  resetUpdaterForTest()
  serveSkins(fake, [])
})
afterEach(() => {
  for (const panel of mounted) panel.unmount()
  mounted = []
})

describe('the notice of a failed save', () => {
  it('shows once, in the interface language, while any store file fails, and goes when each saves again', async () => {
    setLang('en')
    useSettingsStore().completeInitialSetup()
    const panel = await mountPanel()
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
    const panel = await mountPanel()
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
    const panel = await mountPanel()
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
    const panel = await mountPanel()
    for (const payload of [null, 'orvika-settings.json', { error: full }, { file: 7 }]) fake.hear(SAVE_FAILED_EVENT, payload)
    await flushPromises()
    expect(notice(panel).exists()).toBe(false)
  })
})
