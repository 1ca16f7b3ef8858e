// Whether what the program keeps reaches the disk: the shell says when a store file could not be
// saved and when it could again, and the control panel shows one notice while any is failing.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { listen } from '@/platform'

export const SAVE_FAILED_EVENT = 'store-save-failed'
export const SAVED_EVENT = 'store-saved'

interface SaveReport {
  file?: unknown
  error?: unknown
}

export const useSavingStore = defineStore('saving', () => {
  // File name to the shell's text of its last failure.
  const failures = ref<Readonly<Record<string, string>>>({})
  const dismissed = ref(false)

  const failing = computed(() => Object.keys(failures.value).length > 0)
  const noticeShown = computed(() => failing.value && !dismissed.value)
  const detail = computed(() => Object.values(failures.value).join('\n'))

  function noteFailed(file: string, error: string): void {
    if (failures.value[file] === error) return
    failures.value = { ...failures.value, [file]: error }
  }

  function noteSaved(file: string): void {
    if (!(file in failures.value)) return
    const rest = { ...failures.value }
    delete rest[file]
    failures.value = rest
    // Saving works again: a later failure is news once more.
    if (Object.keys(rest).length === 0) dismissed.value = false
  }

  function dismiss(): void {
    dismissed.value = true
  }

  let listening: Promise<void> | null = null
  /** Follows the shell's reports from now on; later calls share the first. */
  function follow(): Promise<void> {
    listening ??= Promise.all([
      listen<SaveReport>(SAVE_FAILED_EVENT, ({ payload }) => {
        if (typeof payload?.file === 'string') noteFailed(payload.file, typeof payload.error === 'string' ? payload.error : '')
      }),
      listen<SaveReport>(SAVED_EVENT, ({ payload }) => {
        if (typeof payload?.file === 'string') noteSaved(payload.file)
      }),
    ])
      .then(() => undefined)
      .catch(() => undefined)
    return listening
  }

  return { failures, failing, noticeShown, detail, noteFailed, noteSaved, dismiss, follow }
})
