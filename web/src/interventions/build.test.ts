import { describe, expect, it } from 'vitest'
import { buildInterventionItem, buildSourceItem } from './build'
import { enrichTask } from '@/tasks/model'
import { parseFocus } from '@/model/update'
import { setLang } from '@/i18n'
import { wireTask } from '@/test/fixtures'

const T0 = 1_800_000_000_000
const update = { timestamp: T0, riskItems: [], focusTask: null, workflowConfidence: 70, monitorHealth: { sourceStates: [] } }
const task = (over: Record<string, unknown> = {}) => enrichTask(wireTask({ status: 'waiting', ...over }), update)
const shape = (item: ReturnType<typeof buildInterventionItem>) =>
  item!.actions.map((a) => `${a.kind}/${a.style}/${a.executionMode}`)

describe('actions of an item', () => {
  it.each([
    [
      'waiting, no suggestions',
      { status: 'waiting' },
      ['approve/primary/local_only', 'hold/secondary/local_only', 'open_details/ghost/open_panel', 'dismiss/ghost/local_only'],
    ],
    [
      'waiting, one suggestion',
      { status: 'waiting', suggestedActions: ['先跑测试'] },
      [
        'approve/primary/local_only',
        'hold/secondary/local_only',
        'continue/secondary/local_only',
        'open_details/ghost/open_panel',
        'dismiss/ghost/local_only',
      ],
    ],
    [
      'waiting, two suggestions (dismiss is cut)',
      { status: 'waiting', suggestedActions: ['先跑测试', '改小一点'] },
      [
        'approve/primary/local_only',
        'hold/secondary/local_only',
        'continue/secondary/local_only',
        'choose_option/secondary/local_only',
        'open_details/ghost/open_panel',
      ],
    ],
    ['error with a tool', { status: 'error' }, ['retry/primary/tool_call', 'open_details/ghost/open_panel', 'dismiss/ghost/local_only']],
    ['error without a tool', { status: 'error', tool: '' }, ['retry/primary/local_only', 'open_details/ghost/open_panel', 'dismiss/ghost/local_only']],
    [
      'error, two suggestions',
      { status: 'error', suggestedActions: ['看日志', '回滚'] },
      ['continue/primary/local_only', 'choose_option/secondary/local_only', 'retry/secondary/tool_call', 'open_details/ghost/open_panel', 'dismiss/ghost/local_only'],
    ],
  ])('%s', (_name, over, expected) => {
    expect(shape(buildInterventionItem(task(over), T0))).toEqual(expected)
  })

  it('gives a failing task an urgent error item with an authorized policy', () => {
    const item = buildInterventionItem(task({ status: 'error', errorMessage: 'exit 1' }), T0)!
    expect(item).toMatchObject({
      id: 'monitor:codex:Codex',
      kind: 'error',
      priority: 'urgent',
      sourceType: 'monitor',
      sourceRef: 'codex',
      policy: { mode: 'authorized', requiresHumanConfirm: true, autoExecutable: false },
      summary: 'exit 1',
      detail: 'exit 1',
      dedupeKey: 'monitor:codex:Codex:error:high',
      expiresAt: null,
    })
    expect(item.actions[0].payload).toMatchObject({ toolName: 'codex', operation: 'retry_task', actionId: 'Codex:retry' })
    expect(item.actions[1].payload).toMatchObject({ panelKind: 'logs', focusTab: 'logs' })
  })

  it('offers details first for a focused running task with a hint', () => {
    const item = buildInterventionItem(task({ status: 'running', focusMatched: true, interventionHint: 'look' }), T0)
    expect(item).toBeNull() // enrichment decides focusMatched, a raw flag alone is recomputed
    const focused = enrichTask(
      { tool: 'codex', name: 'Codex', status: 'running', description: 'refactor' },
      { ...update, focusTask: parseFocus({ title: 'Codex', detail: '', source: 'codex', status: 'running' }) },
    )
    const built = buildInterventionItem(focused, T0)!
    expect(built.kind).toBe('suggestion')
    expect(shape(built)).toEqual(['open_details/primary/open_panel', 'dismiss/ghost/local_only'])
  })

  it('prepares provider replies for tasks of a reply-capable source', () => {
    const item = buildInterventionItem(task({ taskId: 'oc-7', sourceType: 'openclaw', suggestedActions: ['继续'] }), T0)!
    expect(item.actions[0]).toMatchObject({ executionMode: 'provider_reply', adapterKey: 'provider-reply.default' })
    expect(item.actions[0].payload).toMatchObject({
      sessionKey: 'oc-7',
      providerId: 'oc-7',
      providerName: 'codex',
      userDecision: 'approved',
      requestNonce: 'oc-7:approve',
      idempotencyKey: 'provider-reply:oc-7:approve',
    })
    expect(item.actions[2].payload).toMatchObject({ userDecision: 'continued', requestNonce: 'oc-7:continue:0', messageTemplate: '继续' })
  })

  it('carries no item for a plain running task', () => {
    expect(buildInterventionItem(task({ status: 'running' }), T0)).toBeNull()
  })
})

describe('source items', () => {
  it('titles an unavailable source in the page language and expires it after 20 minutes', () => {
    const item = buildSourceItem({ sourceId: 'cursor', sourceName: 'Cursor', state: 'unavailable', message: '' }, T0)!
    expect(item).toMatchObject({
      id: 'monitor:source:cursor',
      title: 'Cursor 监控不可用',
      priority: 'urgent',
      riskLevel: 'high',
      summary: '该监控源已失联，建议人工确认当前工作状态。',
      expiresAt: T0 + 1_200_000,
      dedupeKey: 'monitor-health:cursor:unavailable',
      recommendedActionId: 'monitor:source:cursor:review',
    })
    expect(item.detail).toBeUndefined()
    setLang('en')
    expect(buildSourceItem({ sourceId: 'cursor', sourceName: 'Cursor', state: 'degraded', message: 'slow' }, T0)).toMatchObject({
      title: 'Cursor monitor degraded',
      priority: 'high',
      summary: 'slow',
      detail: 'slow',
    })
    expect(buildSourceItem({ sourceId: 'x', state: 'active' }, T0)).toBeNull()
  })
})
