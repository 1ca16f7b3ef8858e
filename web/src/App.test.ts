import { describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { useSettingsStore } from '@/stores/settings'
import { getLang } from '@/i18n'

const platform = vi.hoisted(() => {
  const closeHandlers: Array<(e: { preventDefault(): void }) => unknown> = []
  const win = {
    label: 'pet',
    hide: vi.fn(async () => undefined),
    show: vi.fn(async () => undefined),
    setFocus: vi.fn(async () => undefined),
    setTitle: vi.fn(async () => undefined),
    setTheme: vi.fn(async () => undefined),
    onCloseRequested: vi.fn(async (handler: (e: { preventDefault(): void }) => unknown) => {
      closeHandlers.push(handler)
      return () => undefined
    }),
  }
  return { win, closeHandlers }
})

vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  getCurrentWindow: () => platform.win,
}))

const App = (await import('./App.vue')).default

const mountAs = (label: string) => {
  platform.win.label = label
  platform.closeHandlers.length = 0
  return mount(App, { global: { plugins: [getActivePinia()!] } })
}

describe('root view', () => {
  it.each([
    ['pet', 'pet'],
    ['tasks', 'tasks'],
    ['social', 'social'],
    ['unexpected', 'pet'],
  ])('window %s shows the %s view', (label, view) => {
    expect(mountAs(label).find(`[data-view="${view}"]`).exists()).toBe(true)
  })

  it('hides the framed windows on a close request instead of closing them', async () => {
    mountAs('social')
    await Promise.resolve()
    expect(platform.closeHandlers).toHaveLength(1)
    const preventDefault = vi.fn()
    await platform.closeHandlers[0]({ preventDefault })
    expect(preventDefault).toHaveBeenCalled()
    expect(platform.win.hide).toHaveBeenCalled()
    mountAs('pet')
    expect(platform.closeHandlers).toHaveLength(0)
  })

  it('follows every setting another window writes, until it is unmounted', () => {
    const wrapper = mountAs('pet')
    const settings = useSettingsStore()
    window.dispatchEvent(new StorageEvent('storage', { key: 'kestro-skin', newValue: 'nebula' }))
    window.dispatchEvent(new StorageEvent('storage', { key: 'orvika-lang', newValue: 'en' }))
    window.dispatchEvent(new StorageEvent('storage', { key: 'orvika-theme', newValue: 'light' }))
    const quiet = { ...JSON.parse(localStorage.getItem('orvika-settings')!), workspaceMode: 'quiet', monitorPrivacy: { ai: false, git: false, process: false }, showOverFullscreen: false }
    window.dispatchEvent(new StorageEvent('storage', { key: 'orvika-settings', newValue: JSON.stringify(quiet) }))
    expect(settings.currentSkinId).toBe('nebula')
    expect(getLang()).toBe('en')
    expect(settings.theme).toBe('light')
    expect([settings.workspaceMode, settings.monitorPrivacy, settings.showOverFullscreen]).toEqual([
      'quiet',
      { ai: false, git: false, process: false },
      false,
    ])
    wrapper.unmount()
    window.dispatchEvent(new StorageEvent('storage', { key: 'orvika-skin', newValue: 'vita' }))
    expect(settings.currentSkinId).toBe('nebula')
  })
})
