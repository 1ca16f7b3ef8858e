import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { usePetStore } from './pet'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)

beforeEach(() => vi.useFakeTimers({ now: NOW }))
afterEach(() => vi.useRealTimers())

describe('pet store time windows', () => {
  it('a turn to review celebrates for 7 s with a 3.2 s hint, then ends without a new sync', async () => {
    const pet = usePetStore()
    pet.syncWorkflow({ workflowState: 'working' })
    pet.syncWorkflow({ workflowState: 'review', workflowMessage: 'Tests pass' })
    expect(pet.workflowSemanticState).toBe('completed_recently')
    expect(pet.resolvedAnimationState).toBe('celebrate')
    expect(pet.statusBubbleTitle).toBe('Done')
    expect(pet.bubbleVisible).toBe(true)

    vi.advanceTimersByTime(3200)
    expect(pet.bubbleVisible).toBe(true)
    vi.advanceTimersByTime(1)
    expect(pet.bubbleVisible).toBe(false)
    expect(pet.workflowSemanticState).toBe('completed_recently')

    vi.advanceTimersByTime(7000 - 3201)
    expect(pet.workflowSemanticState).toBe('completed_recently')
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(pet.workflowSemanticState).toBe('idle')
    // the end of a window sets no stamp, so the idle words stay hidden
    expect(pet.bubblePriority).toBe('ambient')
    expect(pet.bubbleVisible).toBe(false)
  })

  it('the idle bubble shows for 2.2 s after entering idle or a new message, and not on a same-words sync', () => {
    const pet = usePetStore()
    pet.syncWorkflow({ workflowMessage: 'All quiet' })
    expect([pet.statusBubbleTitle, pet.statusBubbleText, pet.bubbleVisible]).toEqual(['Orvika', 'All quiet', true])
    vi.advanceTimersByTime(2201)
    expect(pet.bubbleVisible).toBe(false)

    pet.syncWorkflow({ workflowMessage: 'All quiet' })
    expect(pet.bubbleVisible).toBe(false)

    vi.advanceTimersByTime(500)
    pet.syncWorkflow({ workflowMessage: 'Still quiet' })
    expect(pet.bubbleVisible).toBe(true)
    vi.advanceTimersByTime(2000)
    // a sync with the same words keeps the running window
    pet.syncWorkflow({ workflowMessage: 'Still quiet' })
    vi.advanceTimersByTime(201)
    expect(pet.bubbleVisible).toBe(false)
  })

  it('urgent and prompt bubbles stay and silent ones never show', () => {
    const pet = usePetStore()
    pet.syncWorkflow({ workflowState: 'blocked' })
    vi.advanceTimersByTime(60_000)
    expect([pet.bubblePriority, pet.bubbleVisible, pet.bubbleTone, pet.miniMode]).toEqual(['urgent', true, 'blocked', 'alert'])
    pet.syncWorkflow({ workflowState: 'working', activeProviderCount: 2, workflowMessage: 'Busy' })
    expect([pet.workflowSemanticState, pet.bubblePriority, pet.bubbleVisible]).toEqual(['waiting_external', 'silent', false])
  })
})

describe('pet interactions and movement', () => {
  it('a new interaction restarts the duration of the previous one', () => {
    const pet = usePetStore()
    pet.playInteraction('pat')
    vi.advanceTimersByTime(1000)
    pet.playInteraction('poke')
    vi.advanceTimersByTime(999)
    expect([pet.interactionState, pet.resolvedAnimationState, pet.interactionTick]).toEqual(['poke', 'poke', 2])
    vi.advanceTimersByTime(1)
    expect(pet.interactionState).toBeNull()
  })

  it.each([
    [37.6, 38],
    [140, 100],
    [-3, 0],
    [Number.NaN, 0],
    [null, 0],
  ])('score %s is kept as %s', (score, expected) => {
    const pet = usePetStore()
    pet.setMovement('walk', score as number)
    expect(pet.activityScore).toBe(expected)
  })
})
