// What another window wrote to local storage and this page follows: language, skin, settings, theme
// and the intervention decisions. Each store takes the value without writing it back, so a change
// settles after one write and one adoption per other window.
import { onLangStorage } from '@/i18n'
import { isPairedKey } from '@/storage/local'
import { SNAPSHOT_KEYS } from '@/storage/snapshot'
import type { useInterventionStore } from '@/stores/intervention'
import type { useSettingsStore } from '@/stores/settings'

export interface SyncedStores {
  settings: Pick<ReturnType<typeof useSettingsStore>, 'syncSkinId' | 'syncFromStorage' | 'syncTheme'>
  intervention?: Pick<ReturnType<typeof useInterventionStore>, 'syncFromStorage'>
}

export function applyStorageEvent(event: Pick<StorageEvent, 'key' | 'newValue'>, stores: SyncedStores): void {
  onLangStorage(event)
  if (isPairedKey('skin', event.key) && event.newValue) stores.settings.syncSkinId(event.newValue)
  else if (isPairedKey('settings', event.key)) stores.settings.syncFromStorage(event.newValue)
  else if (isPairedKey('theme', event.key)) stores.settings.syncTheme(event.newValue)
  else if (event.key === SNAPSHOT_KEYS.intervention) stores.intervention?.syncFromStorage(event.newValue)
}
