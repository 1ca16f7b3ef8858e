// What the pet is doing and what it should say about the developer's workflow.
import { defineStore } from 'pinia'
import { computed, readonly, ref, shallowRef } from 'vue'
import {
  AMBIENT_WINDOW_MS,
  bubbleContentOf,
  bubblePriorityOf,
  defaultWorkflowInput,
  HINT_WINDOW_MS,
  highestRiskLevel as highestRiskLevelOf,
  INTERACTION_MS,
  JUST_COMPLETED_MS,
  MOVEMENTS,
  normalizeWorkflowInput,
  resolveAnimationState,
  SEMANTIC_TABLE,
  semanticStateOf,
  type Interaction,
  type Mood,
  type Movement,
  type WorkflowInput,
} from '@/model/workflow'

type Stamp = 'review' | 'ambient' | 'hint'

const WINDOW_MS: Record<Stamp, number> = { review: JUST_COMPLETED_MS, ambient: AMBIENT_WINDOW_MS, hint: HINT_WINDOW_MS }

/** A score as the pet shows it: an integer from 0 to 100, 0 when it is not a number. */
export function roundScore(score: unknown): number {
  if (typeof score !== 'number' || !Number.isFinite(score)) return 0
  return Math.min(100, Math.max(0, Math.round(score)))
}

const within = (stamp: number | null, now: number, windowMs: number) => stamp !== null && now - stamp <= windowMs

export const usePetStore = defineStore('pet', () => {
  const movementState = ref<Movement>('idle')
  const activityScore = ref(0)
  const dailySteps = ref(0)
  const moodState = ref<Mood>('normal')
  const interactionState = ref<Interaction | null>(null)
  const interactionTick = ref(0)
  const workflow = shallowRef<WorkflowInput>(defaultWorkflowInput())
  const stamps = ref<Record<Stamp, number | null>>({ review: null, ambient: null, hint: null })
  // The time the windows are judged against; it moves at every sync and when a window ends,
  // so the views follow a window's end without waiting for the next update.
  const clock = ref(Date.now())

  let interactionTimer: ReturnType<typeof setTimeout> | null = null
  const windowTimers: Partial<Record<Stamp, ReturnType<typeof setTimeout>>> = {}

  const justCompleted = computed(() => within(stamps.value.review, clock.value, JUST_COMPLETED_MS))
  const highestRiskLevel = computed(() => highestRiskLevelOf(workflow.value.riskItems))
  const workflowSemanticState = computed(() => semanticStateOf(workflow.value, justCompleted.value))
  const look = computed(() => SEMANTIC_TABLE[workflowSemanticState.value])
  const workflowExpression = computed(() => look.value.expression)
  const bubblePriority = computed(() => bubblePriorityOf(workflowSemanticState.value, workflow.value))
  const bubbleTone = computed(() => look.value.tone)
  const miniMode = computed(() => look.value.miniMode)
  const miniPulse = computed(() => look.value.miniPulse)
  const pulseCycleMs = computed(() => look.value.pulseCycleMs)
  const attentionLevel = computed(() => look.value.attentionLevel)
  const resolvedAnimationState = computed(() =>
    resolveAnimationState(interactionState.value, workflowExpression.value, movementState.value, moodState.value),
  )
  const bubbleContent = computed(() => bubbleContentOf(workflowSemanticState.value, workflow.value))
  const statusBubbleTitle = computed(() => bubbleContent.value.title)
  const statusBubbleText = computed(() => bubbleContent.value.text)
  const statusBubbleDetail = computed(() => bubbleContent.value.detail)
  const statusChips = computed(() => bubbleContent.value.chips)
  const bubbleVisible = computed(() => {
    switch (bubblePriority.value) {
      case 'urgent':
      case 'prompt':
        return true
      case 'hint':
        return within(stamps.value.hint, clock.value, HINT_WINDOW_MS)
      case 'ambient':
        return within(stamps.value.ambient, clock.value, AMBIENT_WINDOW_MS)
      default:
        return false
    }
  })

  function setMovement(state: Movement, score: number): void {
    movementState.value = MOVEMENTS.includes(state) ? state : 'idle'
    activityScore.value = roundScore(score)
  }

  function setMood(mood: Mood): void {
    moodState.value = mood
  }

  function playInteraction(kind: Interaction): void {
    if (interactionTimer !== null) clearTimeout(interactionTimer)
    interactionState.value = kind
    interactionTick.value += 1
    interactionTimer = setTimeout(() => {
      interactionTimer = null
      interactionState.value = null
    }, INTERACTION_MS[kind])
  }

  function addSteps(count: number): void {
    if (Number.isFinite(count)) dailySteps.value += count
  }

  function resetDailySteps(): void {
    dailySteps.value = 0
  }

  function stamp(kind: Stamp, now: number): void {
    stamps.value = { ...stamps.value, [kind]: now }
    const pending = windowTimers[kind]
    if (pending !== undefined) clearTimeout(pending)
    // One past the window's last millisecond: the window still holds at exactly its length.
    windowTimers[kind] = setTimeout(() => {
      delete windowTimers[kind]
      clock.value = Date.now()
    }, WINDOW_MS[kind] + 1)
  }

  function syncWorkflow(record: Partial<Record<keyof WorkflowInput, unknown>>): void {
    const now = Date.now()
    clock.value = now
    const before = {
      state: workflow.value.workflowState,
      priority: bubblePriority.value,
      text: statusBubbleText.value,
      title: statusBubbleTitle.value,
    }
    workflow.value = normalizeWorkflowInput(record)
    if (workflow.value.workflowState === 'review' && before.state !== 'review') stamp('review', now)
    const wordsChanged = statusBubbleText.value !== before.text || statusBubbleTitle.value !== before.title
    const priority = bubblePriority.value
    if ((priority === 'ambient' && before.priority !== 'ambient') || wordsChanged) stamp('ambient', now)
    if ((priority === 'hint' && before.priority !== 'hint') || wordsChanged) stamp('hint', now)
  }

  return {
    movementState: readonly(movementState),
    activityScore: readonly(activityScore),
    dailySteps: readonly(dailySteps),
    moodState: readonly(moodState),
    interactionState: readonly(interactionState),
    interactionTick: readonly(interactionTick),
    workflow: computed(() => workflow.value),
    highestRiskLevel,
    workflowSemanticState,
    workflowExpression,
    resolvedAnimationState,
    bubblePriority,
    bubbleContent,
    statusBubbleTitle,
    statusBubbleText,
    statusBubbleDetail,
    statusChips,
    bubbleTone,
    miniMode,
    miniPulse,
    pulseCycleMs,
    attentionLevel,
    bubbleVisible,
    setMovement,
    setMood,
    playInteraction,
    addSteps,
    resetDailySteps,
    syncWorkflow,
  }
})
