// Self-update of this page: check, download and install, relaunch; each step only when asked to.
import { readonly, ref, shallowRef } from 'vue'
import {
  checkForUpdate as platformCheck,
  relaunch as platformRelaunch,
  updatesBySystem,
  updatesSetUp,
  type DownloadEvent,
  type Update,
} from '@/platform'

export type UpdaterStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'up-to-date' | 'error'

export const UP_TO_DATE_SHOWN_MS = 3000
export const PERIODIC_CHECK_MS = 21_600_000

export interface UpdaterDeps {
  check: () => Promise<Update | null>
  relaunch: () => Promise<void>
  /** False when this build has no update feed: nothing is ever asked of the network. */
  setUp?: () => boolean
  /** True when the system's package manager updates this copy: nothing is asked of the network either. */
  bySystem?: () => boolean
}

const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err))

export function createUpdater(
  deps: UpdaterDeps = { check: platformCheck, relaunch: platformRelaunch, setUp: updatesSetUp, bySystem: updatesBySystem },
) {
  const setUp = deps.setUp?.() ?? true
  const bySystem = deps.bySystem?.() ?? false
  const status = ref<UpdaterStatus>('idle')
  const newVersion = ref('')
  const errorMessage = ref('')
  const downloadProgress = ref(0)
  const pending = shallowRef<Update | null>(null)
  let contentLength = 0
  let received = 0
  let periodic: ReturnType<typeof setInterval> | null = null
  let upToDateTimer: ReturnType<typeof setTimeout> | null = null

  async function checkForUpdate(silent = true): Promise<void> {
    if (!setUp || bySystem) return
    if (status.value === 'checking' || status.value === 'downloading') return
    if (silent && (status.value === 'available' || status.value === 'ready')) return
    status.value = 'checking'
    errorMessage.value = ''
    pending.value = null
    try {
      const update = await deps.check()
      if (update) {
        pending.value = update
        newVersion.value = typeof update.version === 'string' ? update.version : ''
        status.value = 'available'
      } else if (silent) {
        status.value = 'idle'
      } else {
        status.value = 'up-to-date'
        if (upToDateTimer) clearTimeout(upToDateTimer)
        upToDateTimer = setTimeout(() => {
          upToDateTimer = null
          if (status.value === 'up-to-date') status.value = 'idle'
        }, UP_TO_DATE_SHOWN_MS)
      }
    } catch (err) {
      pending.value = null
      if (silent) {
        status.value = 'idle'
      } else {
        errorMessage.value = errorText(err)
        status.value = 'error'
      }
    }
  }

  function onDownloadEvent(event: DownloadEvent): void {
    switch (event?.event) {
      case 'Started': {
        const length = Number(event.data?.contentLength)
        contentLength = Number.isFinite(length) && length > 0 ? length : 0
        received = 0
        downloadProgress.value = 0
        break
      }
      case 'Progress': {
        const chunk = Number(event.data?.chunkLength)
        received += Number.isFinite(chunk) && chunk > 0 ? chunk : 0
        downloadProgress.value =
          contentLength > 0
            ? Math.min(99, Math.round((received / contentLength) * 100))
            : Math.min(90, downloadProgress.value + 1)
        break
      }
      case 'Finished':
        downloadProgress.value = 100
        break
    }
  }

  async function downloadAndInstall(): Promise<void> {
    const update = pending.value
    if (!update || status.value === 'downloading') return
    status.value = 'downloading'
    downloadProgress.value = 0
    contentLength = 0
    received = 0
    try {
      await update.downloadAndInstall(onDownloadEvent)
      status.value = 'ready'
    } catch (err) {
      errorMessage.value = errorText(err)
      status.value = 'error'
    }
  }

  /** The update is already installed by the download step; this only restarts into it. */
  async function installAndRelaunch(): Promise<void> {
    try {
      await deps.relaunch()
    } catch (err) {
      // A restart that did not happen must not leave the restart button looking as if it worked.
      errorMessage.value = errorText(err)
      status.value = 'error'
    }
  }

  function startPeriodicCheck(): void {
    if (periodic) return
    periodic = setInterval(() => void checkForUpdate(true), PERIODIC_CHECK_MS)
  }

  function stopPeriodicCheck(): void {
    if (!periodic) return
    clearInterval(periodic)
    periodic = null
  }

  return {
    status: readonly(status),
    newVersion: readonly(newVersion),
    errorMessage: readonly(errorMessage),
    downloadProgress: readonly(downloadProgress),
    setUp,
    bySystem,
    checkForUpdate,
    downloadAndInstall,
    installAndRelaunch,
    startPeriodicCheck,
    stopPeriodicCheck,
  }
}

export type Updater = ReturnType<typeof createUpdater>

let shared: Updater | null = null

/** One updater per page: every window runs its own copy of this module, so nothing crosses windows. */
export function useUpdater(): Updater {
  if (!shared) shared = createUpdater()
  return shared
}

export function resetUpdaterForTest(): void {
  shared?.stopPeriodicCheck()
  shared = null
}
