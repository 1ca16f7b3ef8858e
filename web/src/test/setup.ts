// Every test starts from a fresh page: empty storage, fresh stores, a Chinese browser, UTC.
import { beforeEach } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { resetLangForTest } from '@/i18n'
import { resetMirroredStorageForTest } from '@/storage/mirror'

Object.defineProperty(window.navigator, 'language', { value: 'zh-CN', configurable: true })

beforeEach(() => {
  localStorage.clear()
  delete (window as { __KESTRO_WINDOW_LABEL__?: string }).__KESTRO_WINDOW_LABEL__
  delete (window as { __KESTRO_UPDATES_OFF__?: boolean }).__KESTRO_UPDATES_OFF__
  delete (window as { __KESTRO_UPDATES_BY_SYSTEM__?: boolean }).__KESTRO_UPDATES_BY_SYSTEM__
  resetMirroredStorageForTest()
  resetLangForTest()
  setActivePinia(createPinia())
})
