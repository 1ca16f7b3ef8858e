import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { BRAND } from '@/brand'
import { setLang } from '@/i18n'
import { settle } from './testPlatform'
import { resetUpdaterForTest, useUpdater } from './updater'
import { APP_VERSION } from './about'

const fake = await vi.hoisted(async () => (await import('./testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const AboutView = (await import('./AboutView.vue')).default

const mountView = () => mount(AboutView, { global: { plugins: [getActivePinia()!] } })
const control = (view: ReturnType<typeof mountView>) => view.find('.update-control')

function fakeUpdate(download: () => Promise<void> = async () => undefined) {
  return { rid: 7, currentVersion: '0.4.5', version: '0.5.1', date: null, body: null, downloadAndInstall: vi.fn(download) }
}

beforeEach(() => {
  fake.reset()
  resetUpdaterForTest()
  fake.checkForUpdate.mockImplementation(async () => null)
})

describe('about tab updates', () => {
  it('walks from the check button to download and restart, each on a click', async () => {
    let finishDownload: () => void = () => undefined
    const update = fakeUpdate(() => new Promise<void>((r) => (finishDownload = r)))
    let answer: (u: unknown) => void = () => undefined
    fake.checkForUpdate.mockImplementation(() => new Promise((r) => (answer = r)))
    const view = mountView()
    expect(view.text()).toContain(`v${APP_VERSION}`)

    await control(view).find('button').trigger('click')
    expect(control(view).text()).toBe('正在检查...')
    answer(update)
    await settle()
    expect(control(view).text()).toBe('发现新版本 0.5.1 — 下载更新')
    expect(fake.relaunch).not.toHaveBeenCalled()

    await control(view).find('button').trigger('click')
    expect(control(view).text()).toBe('正在下载更新...')
    finishDownload()
    await settle()
    expect(control(view).text()).toBe('重启更新')
    expect(fake.relaunch).not.toHaveBeenCalled()

    await control(view).find('button').trigger('click')
    expect(fake.relaunch).toHaveBeenCalledTimes(1)
  })

  it('shows "up to date" after a requested check and the failure text under the line after a failed one', async () => {
    const view = mountView()
    await control(view).find('button').trigger('click')
    await settle()
    expect(control(view).text()).toBe('当前已是最新版本')

    resetUpdaterForTest()
    fake.checkForUpdate.mockImplementation(async () => {
      throw 'feed unreachable'
    })
    const again = mountView()
    await control(again).find('button').trigger('click')
    await settle()
    expect(again.find('.update-error').text()).toBe('feed unreachable')
    expect(control(again).find('button').text()).toBe('检查更新')
  })
})

describe('a build or a copy that does not update itself', () => {
  const OFF = '__KESTRO_UPDATES_OFF__'
  const BY_SYSTEM = '__KESTRO_UPDATES_BY_SYSTEM__'
  it.each([
    [[OFF], 'zh', '此版本未配置更新'],
    [[OFF], 'en', 'updates are not set up in this build'],
    [[BY_SYSTEM], 'zh', '更新由系统的软件包管理器提供'],
    [[BY_SYSTEM], 'en', "updates come from the system's package manager"],
    // An installed package says where its updates come from, feed or not.
    [[OFF, BY_SYSTEM], 'en', "updates come from the system's package manager"],
  ] as const)('%s: says so in %s in place of the check button and never asks for an update', async (flags, lang, text) => {
    for (const flag of flags) (window as unknown as Record<string, boolean>)[flag] = true
    fake.checkForUpdate.mockClear()
    setLang(lang)
    const view = mountView()
    expect(control(view).text()).toBe(text)
    expect(control(view).find('button').exists()).toBe(false)
    await useUpdater().checkForUpdate(false)
    await useUpdater().checkForUpdate(true)
    await settle()
    expect(fake.checkForUpdate).not.toHaveBeenCalled()
    expect(view.text()).toContain(`v${APP_VERSION}`)
  })
})

describe('about tab links', () => {
  it.each([
    ['website', 'click', BRAND.website],
    ['site', 'keydown.enter', BRAND.website],
    ['feedback', 'keydown.space', `mailto:${BRAND.contactEmail}`],
    ['privacy', 'click', BRAND.privacyUrl],
  ])('%s opens on %s', async (link, trigger, url) => {
    fake.openUrl.mockImplementation(async () => {
      throw 'no handler'
    })
    const view = mountView()
    await view.find(`[data-link="${link}"]`).trigger(trigger)
    await settle()
    expect(fake.openUrl).toHaveBeenCalledWith(url)
  })

  it('shows the product domain on the website row', () => {
    expect(mountView().find('[data-link="website"]').text()).toContain(BRAND.domain)
  })
})
