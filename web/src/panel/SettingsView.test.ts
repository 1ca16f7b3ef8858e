import { beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { getLang } from '@/i18n'
import { readPaired } from '@/storage/local'
import { useSettingsStore } from '@/stores/settings'
import { settle } from './testPlatform'

const fake = await vi.hoisted(async () => (await import('./testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const SettingsView = (await import('./SettingsView.vue')).default

const mountView = () => mount(SettingsView, { global: { plugins: [getActivePinia()!] } })
const storedRecord = () => JSON.parse(readPaired('settings') ?? '{}')

beforeEach(() => {
  fake.reset()
  fake.autostart.isEnabled.mockImplementation(async () => false)
  fake.autostart.enable.mockImplementation(async () => undefined)
  fake.autostart.disable.mockImplementation(async () => undefined)
})

describe('settings tab', () => {
  it('stores a typed nickname at once', async () => {
    const view = mountView()
    await view.find('[data-field="nickname"]').setValue('Mika')
    expect(useSettingsStore().nickname).toBe('Mika')
    expect(storedRecord().nickname).toBe('Mika')
  })

  it('a language button sets the preference and the page language', async () => {
    const view = mountView()
    await view.find('[data-lang="en"]').trigger('click')
    expect(useSettingsStore().preferredLang).toBe('en')
    expect(getLang()).toBe('en')
    expect(view.find('[data-lang="en"]').classes()).toContain('active')
    expect(view.text()).toContain('Interface language')
  })

  it('a mode card applies its privacy preset; a privacy toggle afterwards keeps the mode', async () => {
    const view = mountView()
    const settings = useSettingsStore()
    await view.find('[data-mode="focus"]').trigger('click')
    expect(settings.workspaceMode).toBe('focus')
    expect(settings.monitorPrivacy).toEqual({ ai: true, git: true, process: false })

    await view.find('[data-mode="developer"]').trigger('click')
    await view.find('[data-toggle="privacy-git"]').trigger('click')
    expect(settings.monitorPrivacy).toEqual({ ai: true, git: false, process: true })
    expect(settings.workspaceMode).toBe('developer')
    expect(view.find('[data-mode="developer"]').classes()).toContain('active')
    expect(storedRecord().monitorPrivacy.git).toBe(false)
  })

  it('the full-screen toggle flips the setting, stores it and tells the shell, ignoring a refusal', async () => {
    fake.answers.set('set_show_over_fullscreen', () => {
      throw 'pet window not found'
    })
    const view = mountView()
    await view.find('[data-toggle="fullscreen"]').trigger('click')
    await settle()
    expect(useSettingsStore().showOverFullscreen).toBe(false)
    expect(storedRecord().showOverFullscreen).toBe(false)
    expect(fake.commands).toContainEqual({ cmd: 'set_show_over_fullscreen', args: { visible: false } })
  })

  it('shows launch at login as the system reports it and turns it off', async () => {
    fake.autostart.isEnabled.mockImplementation(async () => true)
    const view = mountView()
    await settle()
    const toggle = () => view.find('[data-toggle="autostart"]')
    expect(toggle().attributes('aria-checked')).toBe('true')
    await toggle().trigger('click')
    await settle()
    expect(fake.autostart.disable).toHaveBeenCalledTimes(1)
    expect(toggle().attributes('aria-checked')).toBe('false')
  })

  it('a launch-at-login change that fails leaves the toggle as it was, disabled only while it runs', async () => {
    let fail: (reason: string) => void = () => undefined
    fake.autostart.enable.mockImplementation(() => new Promise<void>((_, reject) => (fail = reject)))
    const view = mountView()
    await settle()
    const toggle = () => view.find('[data-toggle="autostart"]')
    await toggle().trigger('click')
    expect(toggle().attributes('disabled')).toBeDefined()
    fail('launch agent not writable')
    await settle()
    expect(toggle().attributes('aria-checked')).toBe('false')
    expect(toggle().attributes('disabled')).toBeUndefined()
  })

  it('a failed read of launch at login shows it off', async () => {
    fake.autostart.isEnabled.mockImplementation(async () => {
      throw 'no launch agent support'
    })
    const view = mountView()
    await settle()
    expect(view.find('[data-toggle="autostart"]').attributes('aria-checked')).toBe('false')
  })

  it('running the setup again marks it incomplete, hides the pet and brings this window forward', async () => {
    const settings = useSettingsStore()
    settings.completeInitialSetup()
    fake.windows.clear()
    fake.windowByLabel('pet').hide.mockImplementation(async () => {
      throw 'pet window not found'
    })
    const view = mountView()
    await view.find('[data-action="rerun-setup"]').trigger('click')
    await settle()
    expect(settings.initialSetupCompleted).toBe(false)
    expect(storedRecord().initialSetupCompleted).toBe(false)
    expect(fake.windowByLabel('pet').hide).toHaveBeenCalled()
    expect(fake.windowByLabel('social').show).toHaveBeenCalled()
    expect(fake.windowByLabel('social').setFocus).toHaveBeenCalled()
  })
})
