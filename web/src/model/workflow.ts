// What the pet expresses about the developer's workflow: semantic state, expression, bubble words and tone.
import { BRAND } from '@/brand'
import { asText, finiteNumber, isRecord, type Rec } from '@/util/values'

import type { Movement } from '@/model/update'
import { isTaskStatus, type TaskStatus } from './wire'

export type { Movement }
export type Mood = 'normal' | 'sleepy' | 'excited'
export type Interaction = 'pat' | 'poke'
export type SemanticState =
  | 'blocked'
  | 'needs_intervention'
  | 'waiting_user'
  | 'at_risk'
  | 'waiting_external'
  | 'completed_recently'
  | 'active'
  | 'idle'
export type BubblePriority = 'urgent' | 'prompt' | 'hint' | 'ambient' | 'silent'
export type MiniMode = 'alert' | 'watch' | 'focus' | 'compact'

export const MOVEMENTS: readonly Movement[] = ['idle', 'walk', 'run', 'sprint']
export const INTERACTION_MS: Record<Interaction, number> = { pat: 1500, poke: 1000 }
export const JUST_COMPLETED_MS = 7000
export const HINT_WINDOW_MS = 3200
export const AMBIENT_WINDOW_MS = 2200

export interface RiskInput {
  level: string
  title: string
  detail: string
  source: string
}

export interface WorkflowInput {
  workflowState: string
  workflowMessage: string
  developerSummary: string
  reminderNeeded: boolean
  activeProviderCount: number
  focusTask: PetFocus | null
  nextAction: string
  riskItems: RiskInput[]
  interventionTask: PetTask | null
  monitorMuted: boolean
  monitorIssueSummary: string
  healthSummary: string
  pendingDecisionCount: number
}

/** What the pet reads of the focus. */
export interface PetFocus {
  title: string | null
  detail: string | null
  status: TaskStatus | null
  waitingFor: string | null
}

/** What the pet reads of the task it may have to ask the user about. */
export interface PetTask {
  status: TaskStatus | null
  waitingFor: string | null
  recommendedAction: string | null
  interventionHint: string | null
  interventionReason: string | null
  suggestedActions: string[]
}

const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null)
const statusOrNull = (value: unknown): TaskStatus | null => (isTaskStatus(value) ? value : null)

export function petFocusOf(raw: unknown): PetFocus | null {
  if (!isRecord(raw)) return null
  return { title: textOrNull(raw.title), detail: textOrNull(raw.detail), status: statusOrNull(raw.status), waitingFor: textOrNull(raw.waitingFor) }
}

export function petTaskOf(raw: unknown): PetTask | null {
  if (!isRecord(raw)) return null
  return {
    status: statusOrNull(raw.status),
    waitingFor: textOrNull(raw.waitingFor),
    recommendedAction: textOrNull(raw.recommendedAction),
    interventionHint: textOrNull(raw.interventionHint),
    interventionReason: textOrNull(raw.interventionReason),
    suggestedActions: Array.isArray(raw.suggestedActions) ? raw.suggestedActions.filter(present) : [],
  }
}

export interface BubbleDetail {
  icon: string
  label: string
  emphasis?: 'strong'
}

export interface BubbleContent {
  title: string
  text: string
  detail: BubbleDetail | null
  chips: string[]
}

export interface StateLook {
  expression: string
  priority: BubblePriority | null
  tone: string
  miniMode: MiniMode
  miniPulse: string
  pulseCycleMs: number
  attentionLevel: number
}

// The idle row's priority depends on the inputs and is filled in by `bubblePriorityOf`.
export const SEMANTIC_TABLE: Record<SemanticState, StateLook> = {
  blocked: { expression: 'blocked', priority: 'urgent', tone: 'blocked', miniMode: 'alert', miniPulse: 'urgent', pulseCycleMs: 1150, attentionLevel: 3 },
  needs_intervention: { expression: 'intervention', priority: 'prompt', tone: 'intervention', miniMode: 'alert', miniPulse: 'prompt', pulseCycleMs: 1800, attentionLevel: 2 },
  waiting_user: { expression: 'waiting', priority: 'prompt', tone: 'waiting', miniMode: 'alert', miniPulse: 'prompt', pulseCycleMs: 1800, attentionLevel: 2 },
  at_risk: { expression: 'cautious', priority: 'hint', tone: 'warning', miniMode: 'watch', miniPulse: 'watch', pulseCycleMs: 3200, attentionLevel: 2 },
  waiting_external: { expression: 'busy', priority: 'silent', tone: 'working', miniMode: 'focus', miniPulse: 'active', pulseCycleMs: 0, attentionLevel: 1 },
  completed_recently: { expression: 'celebrating', priority: 'hint', tone: 'success', miniMode: 'compact', miniPulse: 'success', pulseCycleMs: 0, attentionLevel: 0 },
  active: { expression: 'busy', priority: 'ambient', tone: 'working', miniMode: 'focus', miniPulse: 'active', pulseCycleMs: 0, attentionLevel: 1 },
  idle: { expression: 'idle', priority: null, tone: 'calm', miniMode: 'compact', miniPulse: 'idle', pulseCycleMs: 0, attentionLevel: 0 },
}

const USER_PATTERN = /user|you|approve|approval|confirm|decision|reply|input|review|choose|select/i
const EXTERNAL_PATTERN = /ci|build|deploy|network|provider|tool|external|third[- ]party|sync|fetch|run|running|background/i

const present = (value: unknown): value is string => typeof value === 'string' && value.trim() !== ''
const matches = (pattern: RegExp, value: unknown): boolean => present(value) && pattern.test(value)

/** The first text that is non-empty after trimming, trimmed; empty when none. */
export function firstOf(...values: unknown[]): string {
  for (const value of values) if (present(value)) return value.trim()
  return ''
}

// Labels and chips keep the text as given; only the choice looks at the trimmed form.
function firstRaw(...values: unknown[]): string {
  for (const value of values) if (present(value)) return value
  return ''
}

const suggestedOf = (task: PetTask | null): string[] => task?.suggestedActions ?? []

function riskOf(raw: unknown): RiskInput | null {
  if (!isRecord(raw)) return null
  return { level: asText(raw.level), title: asText(raw.title), detail: asText(raw.detail), source: asText(raw.source) }
}

export function defaultWorkflowInput(): WorkflowInput {
  return normalizeWorkflowInput({})
}

/** Missing or mistyped keys take their defaults. */
export function normalizeWorkflowInput(record: Partial<Record<keyof WorkflowInput, unknown>>): WorkflowInput {
  const r = isRecord(record) ? (record as Rec) : {}
  return {
    workflowState: present(r.workflowState) ? r.workflowState : 'idle',
    workflowMessage: asText(r.workflowMessage),
    developerSummary: asText(r.developerSummary),
    reminderNeeded: r.reminderNeeded === true,
    activeProviderCount: finiteNumber(r.activeProviderCount) ?? 0,
    focusTask: petFocusOf(r.focusTask),
    nextAction: asText(r.nextAction),
    riskItems: Array.isArray(r.riskItems) ? r.riskItems.map(riskOf).filter((x): x is RiskInput => x !== null) : [],
    interventionTask: petTaskOf(r.interventionTask),
    monitorMuted: r.monitorMuted === true,
    monitorIssueSummary: asText(r.monitorIssueSummary),
    healthSummary: asText(r.healthSummary),
    pendingDecisionCount: finiteNumber(r.pendingDecisionCount) ?? 0,
  }
}

export function highestRiskLevel(risks: readonly RiskInput[]): 'high' | 'medium' | 'low' | 'none' {
  if (risks.some((r) => r.level === 'high')) return 'high'
  if (risks.some((r) => r.level === 'medium')) return 'medium'
  return risks.length > 0 ? 'low' : 'none'
}

/** The monitor's waiting status means the user: the agent asked something and holds until answered. */
const waitsOnUser = (task: PetFocus | PetTask | null): boolean => task?.status === 'waiting'

export function isWaitingOnUser(w: WorkflowInput): boolean {
  const iv = w.interventionTask
  return (
    w.reminderNeeded ||
    waitsOnUser(w.focusTask) ||
    waitsOnUser(iv) ||
    w.pendingDecisionCount > 0 ||
    w.workflowState === 'waiting_input' ||
    matches(USER_PATTERN, w.focusTask?.waitingFor) ||
    matches(USER_PATTERN, iv?.waitingFor) ||
    matches(USER_PATTERN, iv?.recommendedAction) ||
    matches(USER_PATTERN, w.nextAction)
  )
}

export function needsDecision(w: WorkflowInput): boolean {
  const iv = w.interventionTask
  const byTask = iv !== null && (iv.status === 'error' || suggestedOf(iv).length > 0 || present(iv.recommendedAction))
  return byTask || w.pendingDecisionCount > 0
}

export function isWaitingExternal(w: WorkflowInput): boolean {
  const focus = w.focusTask
  const iv = w.interventionTask
  return (
    matches(EXTERNAL_PATTERN, focus?.waitingFor) ||
    matches(EXTERNAL_PATTERN, iv?.waitingFor) ||
    (w.workflowState === 'working' && w.activeProviderCount > 0)
  )
}

export function semanticStateOf(w: WorkflowInput, justCompleted: boolean): SemanticState {
  const level = highestRiskLevel(w.riskItems)
  const waitingOnUser = isWaitingOnUser(w)
  if (w.workflowState === 'blocked' || w.interventionTask?.status === 'error') return 'blocked'
  if (needsDecision(w) && !waitingOnUser) return 'needs_intervention'
  if (waitingOnUser) return 'waiting_user'
  if (level === 'high' || level === 'medium') return 'at_risk'
  if (isWaitingExternal(w)) return 'waiting_external'
  if (w.workflowState === 'review' && justCompleted) return 'completed_recently'
  if (w.workflowState === 'working' || w.workflowState === 'multi_tool' || w.activeProviderCount > 0) return 'active'
  return 'idle'
}

export function bubblePriorityOf(state: SemanticState, w: WorkflowInput): BubblePriority {
  const fixed = SEMANTIC_TABLE[state].priority
  if (fixed !== null) return fixed
  const busy = w.focusTask !== null || w.interventionTask !== null || w.riskItems.length > 0 || w.pendingDecisionCount > 0
  return busy || !present(w.workflowMessage) ? 'silent' : 'ambient'
}

export function resolveAnimationState(
  interaction: Interaction | null,
  expression: string,
  movement: Movement,
  mood: Mood,
): string {
  if (interaction) return interaction
  if (expression === 'celebrating') return 'celebrate'
  if (expression === 'waiting' || expression === 'intervention') return 'wave'
  if (expression === 'blocked') return 'sleepy'
  if (expression === 'busy' && movement === 'idle') return 'excited'
  if (expression === 'idle' && movement === 'idle' && mood !== 'normal') return mood
  return movement
}

const detailOf = (icon: string, label: string, strong = false): BubbleDetail =>
  strong ? { icon, label, emphasis: 'strong' } : { icon, label }

const chipsOf = (...values: string[]): string[] => values.filter((v) => v !== '')

export function bubbleContentOf(state: SemanticState, w: WorkflowInput): BubbleContent {
  const iv = w.interventionTask
  const focus = w.focusTask
  const risk = w.riskItems[0] ?? null
  switch (state) {
    case 'blocked':
      return {
        title: 'Blocked',
        text: firstOf(iv?.interventionReason, w.workflowMessage, w.developerSummary, 'Need help to continue'),
        detail: present(w.nextAction)
          ? detailOf('🛠️', w.nextAction, true)
          : present(iv?.waitingFor)
            ? detailOf('⏳', iv.waitingFor, true)
            : null,
        chips: chipsOf(firstRaw(iv?.recommendedAction, w.nextAction)),
      }
    case 'needs_intervention':
      return {
        title: 'Need a quick decision',
        text: firstOf(iv?.recommendedAction, iv?.interventionHint, w.workflowMessage, 'A quick call will unblock the next step'),
        detail: present(iv?.interventionReason) ? detailOf('⚠️', iv.interventionReason) : null,
        chips: suggestedOf(iv).slice(0, 2),
      }
    case 'waiting_user':
      return {
        title: 'Waiting for you',
        text: firstOf(iv?.recommendedAction, w.nextAction, w.workflowMessage, focus?.detail, 'Need your input to continue'),
        detail: present(iv?.waitingFor)
          ? detailOf('⏳', iv.waitingFor, true)
          : present(focus?.waitingFor)
            ? detailOf('⏳', focus.waitingFor, true)
            : null,
        chips: chipsOf(firstRaw(w.nextAction, iv?.recommendedAction)),
      }
    case 'at_risk':
      return {
        title: 'Keeping an eye on this',
        text: firstOf(risk?.title, w.workflowMessage, w.developerSummary, 'Something may need attention soon'),
        detail: risk && present(risk.detail) ? detailOf(risk.level === 'high' ? '⚠️' : '•', risk.detail) : null,
        chips: chipsOf(risk && present(risk.title) ? risk.title : ''),
      }
    case 'waiting_external':
      return {
        title: 'Working in background',
        text: firstOf(focus?.detail, w.workflowMessage, w.developerSummary, 'Still making progress'),
        detail: present(focus?.waitingFor)
          ? detailOf('⏳', focus.waitingFor)
          : present(iv?.waitingFor)
            ? detailOf('⏳', iv.waitingFor)
            : null,
        chips: chipsOf(firstRaw(focus?.title, w.monitorIssueSummary)),
      }
    case 'completed_recently':
      return {
        title: 'Done',
        text: firstOf(w.workflowMessage, w.developerSummary, focus?.detail, 'Wrapped up that step'),
        detail: present(w.nextAction) ? detailOf('✅', w.nextAction) : null,
        chips: [],
      }
    case 'active':
      return {
        title: 'On it',
        text: firstOf(w.workflowMessage, focus?.detail, w.developerSummary, 'Working through it'),
        detail: present(w.monitorIssueSummary) ? detailOf(w.monitorMuted ? '🔕' : '📡', w.monitorIssueSummary) : null,
        chips: chipsOf(firstRaw(focus?.title, w.nextAction)),
      }
    case 'idle':
      return {
        title: present(focus?.title) ? focus.title : BRAND.en,
        text: firstOf(w.workflowMessage, w.developerSummary),
        detail: present(w.healthSummary) ? detailOf('🩺', w.healthSummary) : null,
        chips: [],
      }
  }
}
