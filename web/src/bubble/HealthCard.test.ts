import { describe, expect, it } from 'vitest'
import { emptyHealth } from '@/model/health'
import { feedMonitor, mountOnStores } from './testBubble'
import HealthCard from './HealthCard.vue'

describe('the health card', () => {
  it.each([
    ['muted', 2, true],
    ['ok', 0, true],
    ['ok', 3, false],
    ['warn', 3, true],
  ])('health level %s with %i expected adapters shows the card: %s', (level, expected, shown) => {
    feedMonitor({ monitorHealth: { ...emptyHealth(), level, message: 'all signal classes are off', expectedAdapters: expected } })
    const card = mountOnStores(HealthCard).find('[data-card="health"]')
    expect(card.exists()).toBe(shown)
    if (shown) expect(card.classes()).toContain(`health-${level}`)
  })

  it('lists at most three problem sources and counts sources by state', () => {
    const state = (id: string, s: string) => ({ sourceId: id, sourceName: id, state: s, message: `${id} ${s}`, expectedAdapters: 1, respondingAdapters: 0 })
    feedMonitor({
      monitorHealth: {
        ...emptyHealth(),
        level: 'warn',
        expectedAdapters: 5,
        respondingAdapters: 1,
        sourceStates: [state('a', 'active'), state('b', 'degraded'), state('c', 'unavailable'), state('d', 'skipped'), state('e', 'degraded')],
      },
    })
    const card = mountOnStores(HealthCard).find('[data-card="health"]')
    expect(card.text()).toContain('1/5')
    expect(card.text()).toContain('监控源：活跃 1 / 空闲 0 / 降级 2 / 失联 1 / 跳过 1')
    expect(card.findAll('li').map((li) => li.text())).toEqual(['b b degraded', 'c c unavailable', 'd d skipped'])
  })
})
