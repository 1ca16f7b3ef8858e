import { describe, expect, it } from 'vitest'
import { parseSettings, useSettingsStore } from './settings'
import { NICKNAMES } from '@/i18n/nicknames'

const stored = () => JSON.parse(localStorage.getItem('orvika-settings') ?? 'null')

describe('settings record parsing', () => {
  it.each([
    ['quiet mode without privacy turns every class off', { workspaceMode: 'quiet' }, { ai: false, git: false, process: false }],
    ['focus mode keeps process off', { workspaceMode: 'focus' }, { ai: true, git: true, process: false }],
    ['a partial privacy object fills the rest from the mode', { monitorPrivacy: { ai: false } }, { ai: false, git: true, process: true }],
    ['non-boolean members are dropped', { workspaceMode: 'quiet', monitorPrivacy: { ai: 'yes', git: true } }, { ai: false, git: true, process: false }],
    ['an unknown mode counts as developer', { workspaceMode: 'turbo', monitorPrivacy: [] }, { ai: true, git: true, process: true }],
  ])('%s', (_name, record, privacy) => {
    expect(parseSettings(JSON.stringify(record), 'zh').record.monitorPrivacy).toEqual(privacy)
  })

  it('reads fields of the wrong type as absent and never keeps social presence on', () => {
    const { record, nicknamePicked } = parseSettings(
      JSON.stringify({ nickname: 'Neo', showOverFullscreen: 'no', socialEnabled: true, preferredLang: 'fr', initialSetupCompleted: 1 }),
      'en',
    )
    expect(record).toMatchObject({
      nickname: 'Neo',
      showOverFullscreen: true,
      socialEnabled: false,
      preferredLang: 'en',
      initialSetupCompleted: false,
      workspaceMode: 'developer',
    })
    expect(nicknamePicked).toBe(false)
  })

  it.each(['not json', '[1,2]', 'null', '"text"'])('treats %s as no record', (text) => {
    const { record, nicknamePicked } = parseSettings(text, 'zh', () => 0)
    expect(record.nickname).toBe('奔跑的猫')
    expect(nicknamePicked).toBe(true)
  })

  it('picks the nickname in the stored preferred language over the page language', () => {
    expect(parseSettings(JSON.stringify({ preferredLang: 'en' }), 'zh', () => 0).record.nickname).toBe('RunningCat')
  })
})

describe('settings store', () => {
  it('writes a complete default record at once when nothing is stored', () => {
    useSettingsStore()
    const record = stored()
    expect(Object.keys(record)).toEqual([
      'nickname',
      'showOverFullscreen',
      'socialEnabled',
      'monitorPrivacy',
      'preferredLang',
      'initialSetupCompleted',
      'workspaceMode',
    ])
    expect(NICKNAMES.zh).toContain(record.nickname)
    expect(record).toMatchObject({
      showOverFullscreen: true,
      socialEnabled: false,
      monitorPrivacy: { ai: true, git: true, process: true },
      preferredLang: 'zh',
      initialSetupCompleted: false,
      workspaceMode: 'developer',
    })
    expect(localStorage.getItem('kestro-settings')).toBe(localStorage.getItem('orvika-settings'))
  })

  it('reads a stored socialEnabled true back as false and writes it false', () => {
    localStorage.setItem('kestro-settings', JSON.stringify({ nickname: '', socialEnabled: true }))
    const settings = useSettingsStore()
    expect(settings.socialEnabled).toBe(false)
    expect(stored().socialEnabled).toBe(false)
  })

  it('does not rewrite a record that already has a nickname until something changes', async () => {
    const text = JSON.stringify({ nickname: 'Neo', socialEnabled: true })
    localStorage.setItem('orvika-settings', text)
    const settings = useSettingsStore()
    expect(localStorage.getItem('orvika-settings')).toBe(text)
    settings.applyWorkspaceMode('focus')
    await Promise.resolve()
    expect(stored()).toMatchObject({ nickname: 'Neo', socialEnabled: false, workspaceMode: 'focus', monitorPrivacy: { process: false } })
    settings.setMonitorSourceEnabled('process', true)
    await Promise.resolve()
    expect(stored().monitorPrivacy).toEqual({ ai: true, git: true, process: true })
  })

  it('takes skin and theme from their key pairs and writes both keys on change', () => {
    localStorage.setItem('orvika-skin', '')
    localStorage.setItem('kestro-skin', 'nebula')
    localStorage.setItem('orvika-theme', 'sepia')
    const settings = useSettingsStore()
    expect(settings.currentSkinId).toBe('nebula')
    expect(settings.theme).toBe('dark')
    settings.syncSkinId('')
    settings.syncSkinId('vita')
    settings.theme = 'light'
    expect([localStorage.getItem('orvika-skin'), localStorage.getItem('kestro-skin')]).toEqual(['vita', 'vita'])
    expect([localStorage.getItem('orvika-theme'), localStorage.getItem('kestro-theme')]).toEqual(['light', 'light'])
  })
})

describe('settings written by another window', () => {
  it('apply here without being written back, and a missing record changes nothing', async () => {
    const settings = useSettingsStore()
    const mine = localStorage.getItem('orvika-settings')
    const theirs = { ...stored(), workspaceMode: 'focus', monitorPrivacy: { ai: false, git: true, process: false }, nickname: 'Ada' }
    settings.syncFromStorage(JSON.stringify(theirs))
    await Promise.resolve()
    expect([settings.workspaceMode, settings.monitorPrivacy, settings.nickname]).toEqual(['focus', { ai: false, git: true, process: false }, 'Ada'])
    expect(localStorage.getItem('orvika-settings')).toBe(mine)
    settings.syncFromStorage(null)
    expect(settings.workspaceMode).toBe('focus')
  })
})
