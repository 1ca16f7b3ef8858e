// Set-up of the root view, in the order the page's stores depend on one another.
import { onMounted, onUnmounted, provide } from 'vue'
import { getCurrentWindow, type UnlistenFn } from '@/platform'
import { useLang } from '@/i18n'
import { useMonitorStore } from '@/stores/monitor'
import { useTasksStore } from '@/stores/tasks'
import { useInterventionStore } from '@/stores/intervention'
import { useSettingsStore } from '@/stores/settings'
import { useSkinStore } from '@/stores/skin'
import { usePetStore } from '@/stores/pet'
import { INTAKE_KEY, monitorIntake } from '@/monitor/intake'
import { useMoodDriver } from '@/pet/mood'
import { usePetFeed } from '@/pet/feed'
import { useStepCounter } from '@/pet/stepCounter'
import { useUpdater } from '@/panel/updater'
import { applyStorageEvent } from './windowSync'

export function useAppShell() {
  // Snapshot-backed stores first, so their restored state feeds everything after them;
  // the monitor's snapshot is the page's first load, which starts the store-file restore.
  const monitor = useMonitorStore()
  const tasks = useTasksStore()
  const intervention = useInterventionStore()
  // The page language, before anything shows a text.
  const language = useLang()
  // The monitor intake; it subscribes when the view is mounted.
  const intake = monitorIntake()
  provide(INTAKE_KEY, intake)
  // The mood driver; its tick starts when the view is mounted.
  useMoodDriver()
  // The settings store, which the views below read.
  const settings = useSettingsStore()
  // The skin store starts loading the current manifest on creation; the catalogue follows.
  const skin = useSkinStore()
  void skin.loadCatalog()
  const pet = usePetStore()
  // The window this page runs in.
  const appWindow = getCurrentWindow()
  const label = appWindow.label

  // The pet follows the monitor, the tasks and the interventions from now on.
  usePetFeed()
  // Steps and the day's activity, counted in every page; the midnight timer lives with the view.
  useStepCounter()

  const unlisteners: UnlistenFn[] = []
  let unmounted = false
  const keep = (pending: Promise<UnlistenFn>) => {
    pending
      .then((unlisten) => (unmounted ? unlisten() : unlisteners.push(unlisten)))
      .catch(() => undefined)
  }

  // Only the pet window looks for updates on its own, and never shows what a silent check met.
  if (label === 'pet') {
    const updater = useUpdater()
    onMounted(() => {
      void updater.checkForUpdate(true)
      updater.startPeriodicCheck()
    })
  }

  // The framed windows hide instead of closing; their pages live as long as the process.
  if (label === 'social' || label === 'tasks') {
    onMounted(() => {
      keep(
        appWindow.onCloseRequested(async (event) => {
          event.preventDefault()
          await appWindow.hide().catch(() => undefined)
        }),
      )
    })
  }

  // Every setting another window writes applies here at once; the intake re-filters on privacy changes.
  const onStorage = (event: StorageEvent) => applyStorageEvent(event, { settings, intervention })
  onMounted(() => window.addEventListener('storage', onStorage))
  onUnmounted(() => {
    unmounted = true
    window.removeEventListener('storage', onStorage)
    for (const unlisten of unlisteners.splice(0)) unlisten()
  })

  return { label, appWindow, monitor, tasks, intervention, settings, skin, pet, language, intake }
}
