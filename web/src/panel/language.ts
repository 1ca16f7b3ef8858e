// Choosing a language in the panel sets both the stored preference and this page's language.
import { setLang, type Lang } from '@/i18n'
import { useSettingsStore } from '@/stores/settings'

export const LANGUAGE_CHOICES: ReadonlyArray<{ id: Lang; label: string }> = [
  { id: 'zh', label: '中文' },
  { id: 'en', label: 'English' },
]

export function chooseLanguage(next: Lang): void {
  useSettingsStore().setPreferredLang(next)
  setLang(next)
}
