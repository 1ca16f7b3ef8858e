// What the bubble's tests share: a card mounted on the test's stores, and a monitor update fed through intake's parser.
import { mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import type { Component } from 'vue'
import { emptyHealth } from '@/model/health'
import { parseMonitorUpdate } from '@/model/update'
import { useMonitorStore } from '@/stores/monitor'

export const NOW = Date.now()

export const mountOnStores = (component: Component, props: Record<string, unknown> = {}) =>
  mount(component, { props, global: { plugins: [getActivePinia()!] } })

/** A quiet update with four healthy adapters, the given fields changed. */
export function feedMonitor(over: Record<string, unknown> = {}): void {
  useMonitorStore().updateFromEvent(
    parseMonitorUpdate({
      providers: [],
      score: 0,
      activeProviderCount: 0,
      timestamp: NOW,
      activeTasks: [],
      workflowMessage: '',
      monitorHealth: { ...emptyHealth(), expectedAdapters: 4, respondingAdapters: 4 },
      ...over,
    }),
  )
}
