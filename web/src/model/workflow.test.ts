import { describe, expect, it } from 'vitest'
import {
  bubbleContentOf,
  bubblePriorityOf,
  normalizeWorkflowInput,
  resolveAnimationState,
  semanticStateOf,
  type WorkflowInput,
} from './workflow'

const input = (over: Partial<Record<keyof WorkflowInput, unknown>> = {}) => normalizeWorkflowInput(over)

describe('semantic state', () => {
  const cases: [string, Partial<Record<keyof WorkflowInput, unknown>>, string, boolean?][] = [
    ['working with two tools and nothing else waits in the background', { workflowState: 'working', activeProviderCount: 2 }, 'waiting_external'],
    ['working without an active tool is active', { workflowState: 'working' }, 'active'],
    ['an active tool alone is active', { activeProviderCount: 1 }, 'active'],
    ['nothing is idle', {}, 'idle'],
    ['a failing intervention task blocks even an idle workflow', { interventionTask: { status: 'error' } }, 'blocked'],
    ['a blocked workflow', { workflowState: 'blocked', reminderNeeded: true }, 'blocked'],
    ['a focus waiting on review waits for the user', { focusTask: { waitingFor: 'code review' } }, 'waiting_user'],
    ['a focus waiting on deploy waits outside', { focusTask: { waitingFor: 'deploy to staging' } }, 'waiting_external'],
    // "ci" matches inside "decision" too, but the user rule comes first.
    ['a text holding decision waits for the user', { focusTask: { waitingFor: 'a decision' } }, 'waiting_user'],
    ['a suggestion without a user word needs an intervention', { interventionTask: { status: 'running', suggestedActions: ['Rerun'] } }, 'needs_intervention'],
    ['a suggestion with a reminder waits for the user', { reminderNeeded: true, interventionTask: { suggestedActions: ['Rerun'] } }, 'waiting_user'],
    ['a pending decision waits for the user', { pendingDecisionCount: 1 }, 'waiting_user'],
    ['a medium risk is at risk', { riskItems: [{ level: 'medium', title: 'x', detail: '', source: '' }] }, 'at_risk'],
    ['a low risk alone is not', { riskItems: [{ level: 'low', title: 'x', detail: '', source: '' }] }, 'idle'],
    ['review just now has completed', { workflowState: 'review' }, 'completed_recently', true],
    ['review long ago is idle', { workflowState: 'review' }, 'idle', false],
    ['a blank waitingFor never matches', { focusTask: { waitingFor: '   ' } }, 'idle'],
  ]
  it.each(cases)('%s', (_name, over, expected, justCompleted = false) => {
    expect(semanticStateOf(input(over), justCompleted)).toBe(expected)
  })

  it('an idle bubble is silent when anything asks for attention or there is nothing to say', () => {
    expect(bubblePriorityOf('idle', input({ workflowMessage: 'hi' }))).toBe('ambient')
    expect(bubblePriorityOf('idle', input({ workflowMessage: '  ' }))).toBe('silent')
    expect(bubblePriorityOf('idle', input({ workflowMessage: 'hi', focusTask: { title: 'x' } }))).toBe('silent')
    expect(bubblePriorityOf('idle', input({ workflowMessage: 'hi', riskItems: [{ level: 'low' }] }))).toBe('silent')
    expect(bubblePriorityOf('waiting_external', input({ workflowMessage: 'hi' }))).toBe('silent')
  })
})

describe('animation state', () => {
  const cases: [Parameters<typeof resolveAnimationState>, string][] = [
    [['pat', 'celebrating', 'run', 'normal'], 'pat'],
    [[null, 'celebrating', 'run', 'normal'], 'celebrate'],
    [[null, 'intervention', 'idle', 'normal'], 'wave'],
    [[null, 'waiting', 'walk', 'normal'], 'wave'],
    [[null, 'blocked', 'sprint', 'excited'], 'sleepy'],
    [[null, 'busy', 'idle', 'normal'], 'excited'],
    [[null, 'busy', 'walk', 'normal'], 'walk'],
    [[null, 'idle', 'idle', 'sleepy'], 'sleepy'],
    [[null, 'idle', 'idle', 'normal'], 'idle'],
    [[null, 'cautious', 'idle', 'sleepy'], 'idle'],
  ]
  it.each(cases)('%j gives %s', (args, expected) => {
    expect(resolveAnimationState(...args)).toBe(expected)
  })
})

describe('bubble content', () => {
  it('blocked: the intervention reason, the next step as a strong detail, the recommended action as chip', () => {
    const w = input({
      workflowState: 'blocked',
      workflowMessage: 'stuck',
      nextAction: 'Check the logs',
      interventionTask: { status: 'error', interventionReason: '  build failed ', recommendedAction: 'Retry' },
    })
    expect(bubbleContentOf('blocked', w)).toEqual({
      title: 'Blocked',
      text: 'build failed',
      detail: { icon: '🛠️', label: 'Check the logs', emphasis: 'strong' },
      chips: ['Retry'],
    })
  })

  it('blocked without texts falls back to the fixed words and the waiting reason', () => {
    const w = input({ workflowState: 'blocked', interventionTask: { waitingFor: 'a token' } })
    expect(bubbleContentOf('blocked', w)).toEqual({
      title: 'Blocked',
      text: 'Need help to continue',
      detail: { icon: '⏳', label: 'a token', emphasis: 'strong' },
      chips: [],
    })
  })

  it('needs_intervention shows at most two suggestions and skips empty ones', () => {
    const w = input({ interventionTask: { suggestedActions: ['', 'A', 'B', 'C'], interventionHint: 'hint', interventionReason: 'why' } })
    expect(bubbleContentOf('needs_intervention', w)).toEqual({
      title: 'Need a quick decision',
      text: 'hint',
      detail: { icon: '⚠️', label: 'why' },
      chips: ['A', 'B'],
    })
  })

  it('waiting_user prefers the intervention waiting reason, then the focus one', () => {
    const focusOnly = input({ reminderNeeded: true, focusTask: { detail: 'focus detail', waitingFor: 'your reply' } })
    expect(bubbleContentOf('waiting_user', focusOnly)).toEqual({
      title: 'Waiting for you',
      text: 'focus detail',
      detail: { icon: '⏳', label: 'your reply', emphasis: 'strong' },
      chips: [],
    })
    const both = input({ nextAction: 'Approve', interventionTask: { waitingFor: 'approval' }, focusTask: { waitingFor: 'other' } })
    expect(bubbleContentOf('waiting_user', both)).toMatchObject({ text: 'Approve', detail: { label: 'approval' }, chips: ['Approve'] })
  })

  it('at_risk reads the first risk in the order received, not the worst one', () => {
    const w = input({
      riskItems: [
        { level: 'medium', title: 'Slow build', detail: 'ten minutes', source: 'ci' },
        { level: 'high', title: 'Broken', detail: 'bad', source: 'x' },
      ],
    })
    expect(bubbleContentOf('at_risk', w)).toEqual({
      title: 'Keeping an eye on this',
      text: 'Slow build',
      detail: { icon: '•', label: 'ten minutes' },
      chips: ['Slow build'],
    })
  })

  it('active marks a muted monitor and idle names the focus task', () => {
    const active = input({ workflowState: 'working', monitorMuted: true, monitorIssueSummary: 'Disabled AI tools' })
    expect(bubbleContentOf('active', active)).toEqual({
      title: 'On it',
      text: 'Working through it',
      detail: { icon: '🔕', label: 'Disabled AI tools' },
      chips: [],
    })
    expect(bubbleContentOf('idle', input({ healthSummary: 'all fine' }))).toEqual({
      title: 'Orvika',
      text: '',
      detail: { icon: '🩺', label: 'all fine' },
      chips: [],
    })
    expect(bubbleContentOf('idle', input({ focusTask: { title: 'Codex' }, developerSummary: 'quiet' }))).toMatchObject({
      title: 'Codex',
      text: 'quiet',
    })
  })

  it('waiting_external and completed_recently', () => {
    const w = input({ focusTask: { title: 'Deploy', detail: 'rolling out', waitingFor: 'ci' }, nextAction: 'Check it' })
    expect(bubbleContentOf('waiting_external', w)).toEqual({
      title: 'Working in background',
      text: 'rolling out',
      detail: { icon: '⏳', label: 'ci' },
      chips: ['Deploy'],
    })
    expect(bubbleContentOf('completed_recently', w)).toEqual({
      title: 'Done',
      text: 'rolling out',
      detail: { icon: '✅', label: 'Check it' },
      chips: [],
    })
  })
})
