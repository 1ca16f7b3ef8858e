// User settings of this page: read once, written on every change, and followed when another window writes them.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { getLang, isLang, type Lang } from '@/i18n'
import { defaultNickname } from '@/i18n/nicknames'
import { readPaired, writePaired } from '@/storage/local'

export type WorkspaceMode = 'developer' | 'focus' | 'quiet'
export type ThemeSetting = 'light' | 'dark' | 'system'
export type MonitorClass = 'ai' | 'git' | 'process'
export interface MonitorPrivacy {
  ai: boolean
  git: boolean
  process: boolean
}

export const DEFAULT_SKIN_ID = 'vita'
export const DEFAULT_THEME: ThemeSetting = 'dark'

const MODE_PRIVACY: Record<WorkspaceMode, MonitorPrivacy> = {
  developer: { ai: true, git: true, process: true },
  focus: { ai: true, git: true, process: false },
  quiet: { ai: false, git: false, process: false },
}

export function isWorkspaceMode(value: unknown): value is WorkspaceMode {
  return value === 'developer' || value === 'focus' || value === 'quiet'
}

export function isTheme(value: unknown): value is ThemeSetting {
  return value === 'light' || value === 'dark' || value === 'system'
}

export function privacyForMode(mode: string): MonitorPrivacy {
  return { ...(isWorkspaceMode(mode) ? MODE_PRIVACY[mode] : MODE_PRIVACY.developer) }
}

export interface SettingsRecord {
  nickname: string
  showOverFullscreen: boolean
  socialEnabled: boolean
  monitorPrivacy: MonitorPrivacy
  preferredLang: Lang
  initialSetupCompleted: boolean
  workspaceMode: WorkspaceMode
}

export interface ParsedSettings {
  record: SettingsRecord
  /** The stored nickname was absent or empty, so a fresh one was picked and must be written. */
  nicknamePicked: boolean
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** Field by field: a field of the wrong type counts as absent. */
export function parseSettings(text: string | null, currentLang: Lang, random: () => number = Math.random): ParsedSettings {
  let raw: Record<string, unknown> = {}
  if (text !== null) {
    try {
      const parsed: unknown = JSON.parse(text)
      if (isPlainObject(parsed)) raw = parsed
    } catch {
      /* unreadable record: every field at its default */
    }
  }
  const workspaceMode = isWorkspaceMode(raw.workspaceMode) ? raw.workspaceMode : 'developer'
  const readLangValue = isLang(raw.preferredLang) ? raw.preferredLang : null
  const preferredLang = readLangValue ?? currentLang
  const modeSet = privacyForMode(workspaceMode)
  const storedPrivacy = isPlainObject(raw.monitorPrivacy) ? raw.monitorPrivacy : {}
  const monitorPrivacy: MonitorPrivacy = { ...modeSet }
  for (const member of ['ai', 'git', 'process'] as const) {
    if (typeof storedPrivacy[member] === 'boolean') monitorPrivacy[member] = storedPrivacy[member] as boolean
  }
  const storedNickname = typeof raw.nickname === 'string' && raw.nickname !== '' ? raw.nickname : null
  return {
    record: {
      nickname: storedNickname ?? defaultNickname(preferredLang, random),
      showOverFullscreen: typeof raw.showOverFullscreen === 'boolean' ? raw.showOverFullscreen : true,
      // Social presence stays off until the user can turn it on from a later build.
      socialEnabled: false,
      monitorPrivacy,
      preferredLang,
      initialSetupCompleted: typeof raw.initialSetupCompleted === 'boolean' ? raw.initialSetupCompleted : false,
      workspaceMode,
    },
    nicknamePicked: storedNickname === null,
  }
}

export function serializeSettings(record: SettingsRecord): string {
  return JSON.stringify({
    nickname: record.nickname,
    showOverFullscreen: record.showOverFullscreen,
    socialEnabled: record.socialEnabled,
    monitorPrivacy: { ai: record.monitorPrivacy.ai, git: record.monitorPrivacy.git, process: record.monitorPrivacy.process },
    preferredLang: record.preferredLang,
    initialSetupCompleted: record.initialSetupCompleted,
    workspaceMode: record.workspaceMode,
  })
}

export const useSettingsStore = defineStore('settings', () => {
  const parsed = parseSettings(readPaired('settings'), getLang())
  const storedSkin = readPaired('skin')
  const storedTheme = readPaired('theme')

  const currentSkinId = ref(storedSkin !== null && storedSkin !== '' ? storedSkin : DEFAULT_SKIN_ID)
  const theme = ref<ThemeSetting>(isTheme(storedTheme) ? storedTheme : DEFAULT_THEME)
  const nickname = ref(parsed.record.nickname)
  const showOverFullscreen = ref(parsed.record.showOverFullscreen)
  const socialEnabled = ref(parsed.record.socialEnabled)
  const monitorPrivacy = ref<MonitorPrivacy>(parsed.record.monitorPrivacy)
  const preferredLang = ref<Lang>(parsed.record.preferredLang)
  const initialSetupCompleted = ref(parsed.record.initialSetupCompleted)
  const workspaceMode = ref<WorkspaceMode>(parsed.record.workspaceMode)

  const record = (): SettingsRecord => ({
    nickname: nickname.value,
    showOverFullscreen: showOverFullscreen.value,
    socialEnabled: socialEnabled.value,
    monitorPrivacy: monitorPrivacy.value,
    preferredLang: preferredLang.value,
    initialSetupCompleted: initialSetupCompleted.value,
    workspaceMode: workspaceMode.value,
  })
  // The record as this page last wrote or took it: what is already stored is never written again, so a
  // value taken from another window goes back to nobody.
  let settled = parsed.nicknamePicked ? '' : serializeSettings(record())

  function persistUserFields(): void {
    const text = serializeSettings(record())
    if (text === settled) return
    settled = text
    writePaired('settings', text)
  }

  if (parsed.nicknamePicked) persistUserFields()

  // Several fields set in one go (a mode with its privacy set, the wizard's finish) make one write.
  let persistQueued = false
  const queuePersist = () => {
    if (persistQueued) return
    persistQueued = true
    queueMicrotask(() => {
      persistQueued = false
      persistUserFields()
    })
  }
  watch(currentSkinId, (id) => writePaired('skin', id), { flush: 'sync' })
  watch(theme, (value) => writePaired('theme', value), { flush: 'sync' })
  watch(
    [nickname, showOverFullscreen, socialEnabled, monitorPrivacy, preferredLang, initialSetupCompleted, workspaceMode],
    queuePersist,
    { flush: 'sync' },
  )

  function syncSkinId(id: string): void {
    if (typeof id === 'string' && id !== '' && id !== currentSkinId.value) currentSkinId.value = id
  }

  /**
   * Takes the record another window wrote. Only fields that differ change, and nothing is written back;
   * a record without a nickname (the other window's field was just cleared) leaves this page's own.
   */
  function syncFromStorage(text: string | null): void {
    if (text === null || text === '') return
    const { record: theirs, nicknamePicked } = parseSettings(text, preferredLang.value)
    if (!nicknamePicked && theirs.nickname !== nickname.value) nickname.value = theirs.nickname
    if (theirs.showOverFullscreen !== showOverFullscreen.value) showOverFullscreen.value = theirs.showOverFullscreen
    if (theirs.preferredLang !== preferredLang.value) preferredLang.value = theirs.preferredLang
    if (theirs.initialSetupCompleted !== initialSetupCompleted.value) initialSetupCompleted.value = theirs.initialSetupCompleted
    if (theirs.workspaceMode !== workspaceMode.value) workspaceMode.value = theirs.workspaceMode
    const p = monitorPrivacy.value
    const q = theirs.monitorPrivacy
    if (p.ai !== q.ai || p.git !== q.git || p.process !== q.process) monitorPrivacy.value = q
    settled = serializeSettings(record())
  }

  function syncTheme(value: string | null): void {
    if (isTheme(value) && value !== theme.value) theme.value = value
  }

  function setMonitorSourceEnabled(member: MonitorClass, enabled: boolean): void {
    monitorPrivacy.value = { ...monitorPrivacy.value, [member]: enabled }
  }

  function applyWorkspaceMode(mode: WorkspaceMode): void {
    workspaceMode.value = mode
    monitorPrivacy.value = privacyForMode(mode)
  }

  function setPreferredLang(value: Lang): void {
    preferredLang.value = value
  }

  function completeInitialSetup(): void {
    initialSetupCompleted.value = true
  }

  function resetInitialSetup(): void {
    initialSetupCompleted.value = false
  }

  return {
    currentSkinId,
    nickname,
    showOverFullscreen,
    socialEnabled,
    theme,
    preferredLang,
    initialSetupCompleted,
    workspaceMode,
    monitorPrivacy,
    syncSkinId,
    syncFromStorage,
    syncTheme,
    setMonitorSourceEnabled,
    applyWorkspaceMode,
    setPreferredLang,
    completeInitialSetup,
    resetInitialSetup,
    persistUserFields,
  }
})
