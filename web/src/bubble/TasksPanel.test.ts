import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount } from '@vue/test-utils'
import { setLang } from '@/i18n'
import type { InterventionAction, InterventionItem } from '@/interventions/types'
import { defaultExecution } from '@/interventions/types'
import { buildInterventionItem, buildSourceItem } from '@/interventions/build'
import { enrichTask } from '@/tasks/model'
import { useInterventionStore } from '@/stores/intervention'
import { useTasksStore } from '@/stores/tasks'
import { wireTask } from '@/test/fixtures'
import { settle } from '@/panel/testPlatform'
import { mountOnStores, NOW } from './testBubble'

const fake = await vi.hoisted(async () => (await import('@/panel/testPlatform')).createFakePlatform())
const anchors = vi.hoisted(() => ({ handlers: [] as Array<(e: { payload: unknown }) => void> }))
vi.mock('@/platform', async (original) => ({
  ...(await original<typeof import('@/platform')>()),
  ...fake,
  listen: vi.fn(async (event: string, handler: (e: { payload: unknown }) => void) => {
    if (event === 'tasks-anchor-updated') anchors.handlers.push(handler)
    return () => anchors.handlers.splice(anchors.handlers.indexOf(handler), 1)
  }),
}))

const handle = vi.hoisted(() => ({ calls: [] as unknown[][] }))
vi.mock('@/adapters/handle', async (original) => ({
  ...(await original<typeof import('@/adapters/handle')>()),
  handleInterventionAction: vi.fn(async (...args: unknown[]) => {
    handle.calls.push(args)
    return null
  }),
}))

const TasksPanel = (await import('./TasksPanel.vue')).default

// A bubble left mounted would take its stores into the next case.
enableAutoUnmount(afterEach)
const mountBubble = () => mountOnStores(TasksPanel)

function action(id: string, over: Partial<InterventionAction> = {}): InterventionAction {
  return {
    id,
    label: `label ${id}`,
    kind: 'approve',
    style: 'secondary',
    requiresConfirmation: false,
    executionMode: 'local_only',
    payload: {},
    execution: defaultExecution(),
    ...over,
  }
}

function item(actions: InterventionAction[], over: Partial<InterventionItem> = {}): InterventionItem {
  return {
    id: 'item-1',
    sourceType: 'ai',
    sourceRef: 'codex',
    status: 'pending',
    kind: 'approval',
    priority: 'high',
    title: 'Codex wants to run migrations',
    summary: 'needs a yes',
    waitingFor: 'approval from you',
    actions,
    policy: { mode: 'suggest', autoExecutable: false, requiresHumanConfirm: true, allowedExecutor: 'human' },
    createdAt: NOW,
    updatedAt: NOW,
    expiresAt: null,
    dedupeKey: 'item-1',
    actionLog: [],
    lastDecision: null,
    lastDecisionAt: null,
    resolutionNote: null,
    ...over,
  }
}

beforeEach(() => {
  fake.reset()
  anchors.handlers.length = 0
  handle.calls.length = 0
})

describe('tasks bubble', () => {
  it('asks the shell for its place once mounted and follows only well-formed anchors', async () => {
    const bubble = mountBubble()
    await settle()
    expect(fake.commands.filter((c) => c.cmd === 'sync_tasks_window_position')).toHaveLength(1)
    const tail = () => bubble.find('[data-tail]')
    expect(tail().attributes('style')).toContain('left: 118px')
    expect(tail().classes()).toContain('tail-bottom')

    anchors.handlers[0]({ payload: { side: 'left', tailLeft: 64, placement: 'top' } })
    await settle()
    expect(tail().attributes('style')).toContain('left: 64px')
    expect(tail().classes()).toContain('tail-top')

    anchors.handlers[0]({ payload: { tailLeft: '90', placement: 'left' } })
    await settle()
    expect(tail().attributes('style')).toContain('left: 64px')
    expect(tail().classes()).toContain('tail-top')

    bubble.unmount()
    expect(anchors.handlers).toHaveLength(0)
  })

  it('the close button toggles the window and a refused command changes nothing', async () => {
    fake.answers.set('toggle_tasks_window', () => {
      throw 'tasks window not found'
    })
    const bubble = mountBubble()
    await bubble.find('[data-action="close"]').trigger('click')
    await settle()
    expect(fake.commands.some((c) => c.cmd === 'toggle_tasks_window')).toBe(true)
  })

  it('shows three of four tasks and the hidden count instead of the time', () => {
    const tasks = ['a', 'b', 'c', 'd'].map((id) => wireTask({ taskId: id, name: `task ${id}`, status: 'running' }))
    useTasksStore().updateTasks(tasks, NOW)
    const bubble = mountBubble()
    expect(bubble.findAll('[data-task]')).toHaveLength(3)
    expect(bubble.find('[data-footer-right]').text()).toBe('还有 1 条没展开')
    expect(bubble.find('[data-footer]').text()).toContain('4 个活跃委托')
  })

  it('shows the footer time, or "just now" before any update', () => {
    expect(mountBubble().find('[data-footer-right]').text()).toBe('刚刚')
    useTasksStore().updateTasks([], Date.UTC(2026, 0, 5, 9, 7))
    setLang('en')
    expect(mountBubble().find('[data-footer-right]').text()).toBe('09:07 AM')
  })

  it('offers four of five hero actions and passes the hold reason for a hold', async () => {
    const actions = [
      action('approve', { style: 'primary' }),
      action('hold', { kind: 'hold', style: 'ghost' }),
      action('busy', { execution: { ...defaultExecution(), state: 'running' } }),
      action('retry', { kind: 'retry' }),
      action('dismiss', { kind: 'dismiss' }),
    ]
    useInterventionStore().upsertMany([item(actions)])
    const bubble = mountBubble()
    const buttons = bubble.findAll('[data-hero] button')
    expect(buttons.map((b) => b.attributes('data-action-id'))).toEqual(['approve', 'hold', 'busy', 'retry'])
    expect(buttons[2].attributes('disabled')).toBeDefined()
    expect(buttons[2].classes()).toEqual(expect.arrayContaining(['secondary', 'state-running']))
    expect(buttons[2].text()).toContain('running')

    await buttons[1].trigger('click')
    await buttons[0].trigger('click')
    expect(handle.calls).toEqual([
      ['item-1', 'hold', { holdReason: 'approval from you' }],
      ['item-1', 'approve', {}],
    ])
    expect(bubble.find('[data-card="intervention"]').text()).toContain('1 项待处理')
  })

  it('presents pending items when it opens', async () => {
    useInterventionStore().upsertMany([item([action('approve')])])
    mountBubble()
    await settle()
    expect(useInterventionStore().findItem('item-1')?.status).toBe('presented')
  })
})

describe('the hero of the tasks bubble', () => {
  const unavailable = (id: string) =>
    buildSourceItem({ sourceId: id, sourceName: id, state: 'unavailable', message: `${id} is not installed` }, NOW)!
  const waitingTask = { taskId: 'cc-1', tool: 'claude-code', name: 'Claude Code', status: 'waiting', description: 'May I run the deploy script?' }

  function feedUpdate(tasks: Record<string, unknown>[], sources: string[]) {
    const update = { timestamp: NOW, riskItems: [], monitorHealth: {} }
    const enriched = tasks.map((task) => enrichTask(task, update))
    useTasksStore().updateTasks(enriched, NOW)
    const items = [...sources.map(unavailable), ...enriched.map((task) => buildInterventionItem(task, NOW)!)]
    useInterventionStore().takeUpdate(items, new Set(enriched.map((task) => `monitor:${task.taskId}`)), NOW)
  }

  const heroActions = (bubble: ReturnType<typeof mountBubble>) =>
    bubble.findAll('[data-hero] button').map((b) => b.attributes('data-action-id') ?? b.attributes('data-action'))
  const healthRows = (bubble: ReturnType<typeof mountBubble>) => bubble.findAll('[data-health-item]').map((r) => r.attributes('data-health-item'))
  const cards = (bubble: ReturnType<typeof mountBubble>) => bubble.findAll('[data-card]').map((c) => c.attributes('data-card'))

  it('is the waiting task beside three unavailable sources, whose notes follow it', async () => {
    setLang('en')
    feedUpdate([waitingTask], ['terminal', 'cursor', 'codex'])
    const bubble = mountBubble()
    await settle()
    expect(bubble.find('[data-hero] .hero-title').text()).toBe('Claude Code')
    expect(heroActions(bubble)).toEqual(['cc-1-approve', 'cc-1-hold', 'cc-1-details', 'cc-1-dismiss'])
    expect(bubble.find('.hero-line').text()).toBe('Approve and continue')
    expect(healthRows(bubble).sort()).toEqual(['monitor:source:codex', 'monitor:source:cursor', 'monitor:source:terminal'])
    // the decision stands first in the bubble, above the health card, so it shows without scrolling
    expect(cards(bubble)[0]).toBe('intervention')
    expect(cards(bubble)).toContain('health')
    // the waiting row's suggestion reads as a note: nothing in the row to press
    const row = bubble.find('[data-candidate]')
    expect(row.find('.chip.label').text()).toBe('Approve and continue')
    expect(row.find('button').exists()).toBe(false)

    await bubble.find('[data-hero] [data-action-id="cc-1-approve"]').trigger('click')
    expect(handle.calls).toEqual([['monitor:cc-1', 'cc-1-approve', {}]])
  })

  it('lets each source note be put away for the session, the hero included', async () => {
    setLang('zh')
    feedUpdate([], ['terminal', 'cursor'])
    const bubble = mountBubble()
    await settle()
    // two notes of equal weight: the one presented last leads
    expect(bubble.find('[data-hero] .hero-title').text()).toMatch(/^(terminal|cursor) 监控不可用$/)
    const [review, dismiss] = heroActions(bubble)
    expect([review?.endsWith(':review'), dismiss]).toEqual([true, 'dismiss-session'])
    expect(healthRows(bubble)).toHaveLength(1)
    expect(cards(bubble).indexOf('health')).toBeLessThan(cards(bubble).indexOf('intervention'))

    await bubble.find('[data-health-item] [data-action="dismiss-session"]').trigger('click')
    expect(healthRows(bubble)).toEqual([])
    await bubble.find('[data-hero] [data-action="dismiss-session"]').trigger('click')
    expect(bubble.find('[data-hero]').exists()).toBe(false)
    // the next update with the same sources brings neither back
    feedUpdate([waitingTask], ['terminal', 'cursor'])
    await settle()
    expect(healthRows(bubble)).toEqual([])
    expect(heroActions(bubble)[0]).toBe('cc-1-approve')
  })
})
