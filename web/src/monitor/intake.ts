// Every window's intake of `monitor-update`: filter, store, then hand on to the task and intervention stores.
import { onMounted, onUnmounted, watch, type InjectionKey } from 'vue'
import { listen, type UnlistenFn } from '@/platform'
import { applyProviderReplyCompletionPatch, respondToDispatch } from '@/adapters/completion'
import { COMPLETION_EVENT, DISPATCH_EVENT } from '@/adapters/providerReply'
import type { ProviderReplyCompletion } from '@/adapters/mockBridge'
import { buildInterventionItem, buildSourceItem, taskItemId } from '@/interventions/build'
import { handleInterventionAction, presentInterventions } from '@/adapters/handle'
import type { InterventionItem } from '@/interventions/types'
import { useInterventionStore } from '@/stores/intervention'
import { useMonitorStore } from '@/stores/monitor'
import { useSettingsStore } from '@/stores/settings'
import { useTasksStore } from '@/stores/tasks'
import { checkMonitorUpdate } from '@/model/wire'
import { applyMonitorPrivacy } from './privacy'

export const MONITOR_UPDATE_EVENT = 'monitor-update'

export interface IntakeOperations {
  presentInterventions: typeof presentInterventions
  handleInterventionAction: typeof handleInterventionAction
  applyProviderReplyCompletionPatch: typeof applyProviderReplyCompletionPatch
}

/** How the views below the root reach this window's intake operations. */
export const INTAKE_KEY: InjectionKey<IntakeOperations> = Symbol('monitor-intake')

/** Runs inside the root view's setup; the subscriptions live as long as that view. */
export function monitorIntake(): IntakeOperations {
  const settings = useSettingsStore()
  const monitor = useMonitorStore()
  const tasks = useTasksStore()
  const intervention = useInterventionStore()
  let lastRaw: { payload: unknown } | null = null

  function apply(payload: unknown): void {
    const update = applyMonitorPrivacy(payload, settings)
    monitor.updateFromEvent(update)
    tasks.updateTasks(update.activeTasks, update.timestamp)
    // Items come from the tasks as the filter enriched them, not from the task store's records.
    const items: InterventionItem[] = []
    for (const task of update.activeTasks) {
      const item = buildInterventionItem(task, update.timestamp)
      if (item) items.push(item)
    }
    for (const state of update.monitorHealth.sourceStates) {
      const item = buildSourceItem(state, update.timestamp)
      if (item) items.push(item)
    }
    intervention.takeUpdate(items, new Set(update.activeTasks.map(taskItemId)), update.timestamp)
  }

  let departed = false
  function intake(payload: unknown): void {
    lastRaw = { payload }
    // Checked once here against the declared update; the reading below still takes defaults for what is off.
    const problems = departed ? [] : checkMonitorUpdate(payload)
    if (problems.length > 0) {
      departed = true
      console.warn(`monitor-update: ${problems.slice(0, 3).join('; ')}`)
    }
    apply(payload)
  }

  // Turning a class back on brings its signals back now, not at the next update.
  watch(
    () => settings.monitorPrivacy,
    () => {
      if (lastRaw) apply(lastRaw.payload)
    },
    { deep: true },
  )

  const onCompletion = (event: Event) => {
    applyProviderReplyCompletionPatch((event as CustomEvent<ProviderReplyCompletion>).detail)
  }
  let unlisten: UnlistenFn | null = null
  let unmounted = false

  onMounted(() => {
    window.addEventListener(COMPLETION_EVENT, onCompletion)
    window.addEventListener(DISPATCH_EVENT, respondToDispatch)
    listen(MONITOR_UPDATE_EVENT, (event) => intake(event.payload))
      .then((release) => {
        if (unmounted) release()
        else unlisten = release
      })
      // Without the subscription the stores keep what their snapshots restored.
      .catch(() => undefined)
  })
  onUnmounted(() => {
    unmounted = true
    unlisten?.()
    unlisten = null
    window.removeEventListener(COMPLETION_EVENT, onCompletion)
    window.removeEventListener(DISPATCH_EVENT, respondToDispatch)
  })

  return { presentInterventions, handleInterventionAction, applyProviderReplyCompletionPatch }
}
