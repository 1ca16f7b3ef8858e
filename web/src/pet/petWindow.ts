// What only the pet window does with its page: start-up visibility, the overlay setting, the tasks bubble
// following the pet, the "t" key and the secondary click on the control panel.
import { onMounted, onUnmounted, watch } from 'vue'
import { getCurrentWindow, invoke, windowByLabel, type UnlistenFn } from '@/platform'
import { useSettingsStore } from '@/stores/settings'
import { toggleTasksWindow } from './toggleTasks'

const ignore = () => undefined

/** Runs a window call whose failure, thrown or rejected, changes nothing here. */
export function quietly<T>(call: () => Promise<T>): Promise<T | undefined> {
  try {
    return call().catch(ignore)
  } catch {
    return Promise.resolve(undefined)
  }
}

/** A bare "t" (Shift allowed) toggles the tasks bubble; Command, Control or Option make it someone else's key. */
export function isTasksKey(event: Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'altKey'>): boolean {
  return !event.metaKey && !event.ctrlKey && !event.altKey && typeof event.key === 'string' && event.key.toLowerCase() === 't'
}

/** Hides the control panel when it shows, otherwise shows and focuses it. */
export async function toggleSocialWindow(): Promise<void> {
  const social = windowByLabel('social')
  try {
    if (await social.isVisible()) await social.hide()
    else {
      await social.show()
      await social.setFocus()
    }
  } catch {
    // no control panel: the click does nothing
  }
}

export function onPetContextMenu(event: Event): void {
  event.preventDefault()
  void toggleSocialWindow()
}

function setShowOverFullscreen(visible: boolean): void {
  invoke('set_show_over_fullscreen', { visible }).catch(ignore)
}

export function usePetWindow(): void {
  const settings = useSettingsStore()
  const own = getCurrentWindow()
  const unlisteners: UnlistenFn[] = []
  let unmounted = false

  const onKeyDown = (event: KeyboardEvent) => {
    if (isTasksKey(event)) toggleTasksWindow()
  }

  onMounted(async () => {
    window.addEventListener('keydown', onKeyDown)
    if (settings.initialSetupCompleted) {
      await quietly(() => own.show())
    } else {
      // First run: the wizard in the control panel comes first.
      await quietly(() => own.hide())
      await quietly(() => windowByLabel('social').show())
      await quietly(() => windowByLabel('social').setFocus())
    }
    setShowOverFullscreen(settings.showOverFullscreen)
    const follow = () => invoke('sync_tasks_window_position').catch(ignore)
    for (const pending of [quietly(() => own.onMoved(follow)), quietly(() => own.onResized(follow))]) {
      void pending.then((unlisten) => unlisten && (unmounted ? unlisten() : unlisteners.push(unlisten)))
    }
  })
  watch(
    () => settings.showOverFullscreen,
    (visible) => setShowOverFullscreen(visible),
  )
  onUnmounted(() => {
    unmounted = true
    window.removeEventListener('keydown', onKeyDown)
    for (const unlisten of unlisteners.splice(0)) unlisten()
  })
}
