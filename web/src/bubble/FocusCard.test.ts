import { describe, expect, it } from 'vitest'
import { feedMonitor, mountOnStores } from './testBubble'
import FocusCard from './FocusCard.vue'

describe('the focus card', () => {
  it('states the confidence of the focus', () => {
    feedMonitor({ focusTask: { title: 'Ship it', detail: 'tests green', source: 'claude', status: 'running', taskId: 't' }, workflowConfidence: 74 })
    const focus = mountOnStores(FocusCard).find('[data-card="focus"]')
    expect(focus.find('[data-confidence]').text()).toBe('判断较稳（74%）')
    expect(focus.text()).toContain('CL')
  })
})
