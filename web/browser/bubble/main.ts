// A pet window stand-in with the speech bubble, the reminder pill and the developer strip, driven through window.__bubble.
import { createApp, h, nextTick } from 'vue'
import { createPinia } from 'pinia'
import StatusBubble from '@/pet/StatusBubble.vue'
import ReminderPill from '@/pet/ReminderPill.vue'
import DevStrip from '@/pet/DevStrip.vue'
import { usePetStore } from '@/stores/pet'
import { useMonitorStore } from '@/stores/monitor'
import { applyMonitorPrivacy } from '@/monitor/privacy'
import '@/style.css'

const pinia = createPinia()
const Stage = {
  setup() {
    const pet = usePetStore()
    return () =>
      h('div', { class: 'stage', style: 'position:relative;width:260px;height:230px;display:flex;align-items:flex-end;justify-content:center;padding-bottom:4px' }, [
        h(ReminderPill),
        h(DevStrip),
        h('div', { class: ['pet-canvas', `mini-${pet.miniMode}`], style: 'position:relative;padding:2px' }, [
          h(StatusBubble),
          h('div', { class: 'pet-box', style: 'width:64px;height:64px;border-radius:16px;background:#94a3b8' }),
        ]),
      ])
  },
}
createApp(Stage).use(pinia).mount('#app')

const pet = usePetStore()
const monitor = useMonitorStore()

Object.assign(window, {
  __bubble: {
    async sync(records: Record<string, unknown>[]): Promise<void> {
      for (const record of records) pet.syncWorkflow(record)
      await nextTick()
    },
    async monitor(update: Record<string, unknown>): Promise<void> {
      monitor.updateFromEvent(applyMonitorPrivacy(update, { monitorPrivacy: { ai: true, git: true, process: true } }))
      await nextTick()
    },
    state: () => ({ tone: pet.bubbleTone, visible: pet.bubbleVisible, semantic: pet.workflowSemanticState }),
  },
})
