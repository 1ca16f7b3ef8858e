import { describe, expect, it } from 'vitest'
import { setLang } from '@/i18n'
import { wireTask } from '@/test/fixtures'
import { normalizeMonitorHealth } from '@/model/health'
import { applyMonitorPrivacy } from './privacy'

const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)
const ALL_ON = { ai: true, git: true, process: true }

const provider = (providerId: string, providerName: string, category: string, activity = 'active_high') => ({
  providerId,
  providerName,
  activity,
  category,
  taskDescription: null,
  errorMessage: null,
  activeSessionCount: 1,
})

const source = (sourceId: string, state: string, sourceName = sourceId) => ({
  sourceId,
  sourceName,
  state,
  expectedAdapters: 1,
  respondingAdapters: state === 'unavailable' ? 0 : 1,
  message: '',
})

const update = (over: Record<string, unknown> = {}) => ({
  providers: [provider('codex', 'Codex', 'ai-agent'), provider('term', 'Shell', 'terminal'), provider('git-status', 'Working tree', 'vcs')],
  score: 40,
  movement: 'walk',
  activeProviderCount: 9,
  timestamp: NOW,
  activeTasks: [wireTask({ tool: 'codex', name: 'Codex' }), wireTask({ tool: 'term', name: 'Runner' }), wireTask({ tool: 'git-status', name: 'Tree' })],
  workflowState: 'working',
  workflowMessage: '在忙',
  developerSummary: '两个工具',
  reminderNeeded: false,
  focusTask: null,
  nextAction: null,
  riskItems: [],
  workflowConfidence: 88,
  monitorHealth: { level: 'ok', message: '', sourceStates: [source('codex', 'degraded')] },
  ...over,
})

describe('privacy classes', () => {
  it.each([
    ['all on keeps everything', ALL_ON, ['codex', 'term', 'git-status'], ['codex', 'term', 'git-status'], []],
    // The category decides, and a task goes with the result it was built from.
    ['AI off keeps the terminal and git-status', { ai: false, git: true, process: true }, ['term', 'git-status'], ['term', 'git-status'], ['AI 工具']],
    ['git off drops git-status only', { ai: true, git: false, process: true }, ['codex', 'term'], ['codex', 'term'], ['Git 改动']],
    ['process off drops the terminal', { ai: true, git: true, process: false }, ['codex', 'git-status'], ['codex', 'git-status'], ['终端 / 进程']],
  ])('%s', (_name, privacy, providers, tools, disabled) => {
    const out = applyMonitorPrivacy(update(), { monitorPrivacy: privacy }, NOW)
    expect(out.providers.map((p) => p.providerId)).toEqual(providers)
    expect(out.activeTasks.map((t) => t.tool)).toEqual(tools)
    expect(out.activeProviderCount).toBe(providers.length)
    expect(out.monitorHealth.disabledSources).toEqual(disabled)
  })

  it('reads the class from the category, never from the name; a process watch is a process', () => {
    const raw = update({
      providers: [
        provider('git-cli', 'Git CLI Terminal', 'ai-agent'),
        provider('runner', 'Runner', 'terminal'),
        { ...provider('agent-process', 'Agent (process)', 'ai-agent'), isFallback: true },
        provider('mine', 'Mine', 'my-own'),
      ],
      activeTasks: [wireTask({ tool: 'git-cli', name: 'Git CLI Terminal' }), wireTask({ tool: 'runner', name: 'Runner' }), wireTask({ tool: 'unsent', name: 'git' })],
    })
    const aiOff = applyMonitorPrivacy(raw, { monitorPrivacy: { ai: false, git: true, process: true } }, NOW)
    expect(aiOff.providers.map((p) => p.providerId)).toEqual(['runner', 'agent-process'])
    expect(aiOff.activeTasks.map((t) => t.tool)).toEqual(['runner'])
    const processOff = applyMonitorPrivacy(raw, { monitorPrivacy: { ai: true, git: true, process: false } }, NOW)
    expect(processOff.providers.map((p) => p.providerId)).toEqual(['git-cli', 'mine'])
    expect(processOff.activeTasks.map((t) => t.tool)).toEqual(['git-cli', 'unsent'])
  })

  it('lets no workflow through from a class turned off: idle when nothing left is at work, the focus dropped otherwise', () => {
    const focusTask = { title: 'Codex', source: 'codex', detail: '', status: 'waiting', waitingOn: 'you' }
    const agentOnly = update({ providers: [provider('codex', 'Codex', 'ai-agent')], activeTasks: [wireTask({ tool: 'codex', name: 'Codex' })], focusTask, reminderNeeded: true })
    const quiet = applyMonitorPrivacy(agentOnly, { monitorPrivacy: { ai: false, git: true, process: true } }, NOW)
    expect(quiet).toMatchObject({ workflowState: 'idle', workflowMessage: '', developerSummary: '', reminderNeeded: false, focusTask: null, activeProviderCount: 0 })
    const busyGit = applyMonitorPrivacy(update({ focusTask }), { monitorPrivacy: { ai: false, git: true, process: true } }, NOW)
    expect(busyGit).toMatchObject({ workflowState: 'working', workflowMessage: '在忙', focusTask: null })
    expect(applyMonitorPrivacy(update({ focusTask }), { monitorPrivacy: ALL_ON }, NOW).focusTask).toMatchObject({ title: 'Codex' })
  })

  it('counts every kept result that is not inactive, whatever count was sent', () => {
    const raw = update({ providers: [provider('a', 'A', 'ai-agent', 'active_low'), provider('b', 'B', 'ai-agent', 'inactive')], activeProviderCount: 7 })
    expect(applyMonitorPrivacy(raw, { monitorPrivacy: ALL_ON }, NOW).activeProviderCount).toBe(1)
  })

  it.each([
    ['zh', '你已关闭所有开发监控信号，桌宠现在不会根据工作流提醒你。', '开发监控已全部关闭', '你主动关闭了全部开发监控信号，当前不是监控失联。', ['AI 工具', 'Git 改动', '终端 / 进程']],
    [
      'en',
      'All developer monitoring signals are turned off, so Orvika will not nudge you from workflow signals.',
      'Developer monitoring is fully turned off',
      'All monitoring signals are intentionally muted, not missing.',
      ['AI tools', 'Git changes', 'Terminal / process'],
    ],
  ] as const)('all off in %s: idle, muted, the counters and source states kept', (lang, message, summary, healthMessage, labels) => {
    setLang(lang)
    const raw = update({ riskItems: [{ level: 'high', title: 'x', detail: 'y', source: 'z' }], reminderNeeded: true, nextAction: 'go' })
    const out = applyMonitorPrivacy(raw, { monitorPrivacy: { ai: false, git: false, process: false } }, NOW)
    expect(out).toMatchObject({
      providers: [],
      activeTasks: [],
      activeProviderCount: 0,
      workflowState: 'idle',
      workflowMessage: message,
      developerSummary: summary,
      reminderNeeded: false,
      focusTask: null,
      nextAction: null,
      riskItems: [],
      workflowConfidence: 0,
    })
    expect(out.monitorHealth).toMatchObject({ level: 'muted', message: healthMessage, disabledSources: labels, degradedSources: 1 })
    expect(out.monitorHealth.sourceStates.map((s) => s.state)).toEqual(['degraded'])
  })
})

describe('cleaning an update', () => {
  it('trims texts, fills empty ids and names from each other, and cleans the focus', () => {
    const raw = update({
      providers: [{ providerId: '  ', providerName: ' Cursor ', activity: 'active_low', taskDescription: '  ', errorMessage: ' boom ' }],
      workflowState: '  ',
      nextAction: '  ',
      focusTask: { title: ' T ', detail: '', source: 's', status: 'running', waitingOn: '  ', blocker: ' a token ', nextActionHint: ' Paste it ' },
      riskItems: [{ level: ' ', title: ' X ', detail: 'd', source: ' s ' }],
    })
    const out = applyMonitorPrivacy(raw, { monitorPrivacy: ALL_ON }, NOW)
    expect(out.providers[0]).toMatchObject({ providerId: 'Cursor', providerName: 'Cursor', taskDescription: null, errorMessage: 'boom', activeSessionCount: 0 })
    expect(out.workflowState).toBe('idle')
    expect(out.nextAction).toBeNull()
    expect(out.focusTask).toMatchObject({ title: 'T', taskId: null, waitingFor: 'a token', recommendedAction: 'Paste it', suggestedActions: [] })
    expect(out.riskItems).toEqual([{ level: 'low', title: 'X', detail: 'd', source: 's' }])
  })

  it.each([
    ['a confidence of 92 stays', { workflowConfidence: 92 }, 'workflowConfidence', 92],
    ['a text confidence becomes 0', { workflowConfidence: '92' }, 'workflowConfidence', 0],
    ['a missing confidence becomes 0', { workflowConfidence: undefined }, 'workflowConfidence', 0],
    ['a score above 100 is clamped', { score: 250 }, 'score', 100],
    ['a negative score is clamped', { score: -4 }, 'score', 0],
    ['a null score becomes 0', { score: null }, 'score', 0],
    ['a missing timestamp becomes now', { timestamp: undefined }, 'timestamp', NOW],
    ['an infinite timestamp becomes now', { timestamp: Infinity }, 'timestamp', NOW],
  ])('%s', (_name, over, key, expected) => {
    expect(applyMonitorPrivacy(update(over), { monitorPrivacy: ALL_ON }, NOW)[key as 'score' | 'timestamp' | 'workflowConfidence']).toBe(expected)
  })

  it('survives a payload that is not an update at all', () => {
    for (const raw of [null, 'x', 42, [], { providers: 'x', activeTasks: [null, 3], riskItems: {} }]) {
      const out = applyMonitorPrivacy(raw, { monitorPrivacy: ALL_ON }, NOW)
      expect(out).toMatchObject({ providers: [], activeTasks: [], riskItems: [], workflowState: 'idle', timestamp: NOW, score: 0 })
    }
  })
})

describe('health levels', () => {
  it.each([
    ['an unavailable source turns warn into error', 'warn', [source('a', 'unavailable')], 'error'],
    ['a degraded source alone gives warn', 'ok', [source('a', 'degraded'), source('b', 'active')], 'warn'],
    ['healthy sources keep the level sent', 'ok', [source('a', 'active')], 'ok'],
  ])('%s', (_name, level, sourceStates, expected) => {
    const out = applyMonitorPrivacy(update({ monitorHealth: { level, message: '', sourceStates } }), { monitorPrivacy: ALL_ON }, NOW)
    expect(out.monitorHealth.level).toBe(expected)
  })

  it('derives missing counters and the level from the source states', () => {
    const health = normalizeMonitorHealth({
      level: ' ',
      expectedSources: -2,
      respondingSources: 'x',
      sourceStates: [
        { sourceId: ' a ', state: 'degraded', expectedAdapters: 2, respondingAdapters: 1 },
        { sourceId: 'b', state: ' ', expectedAdapters: Infinity, respondingAdapters: -1 },
        { sourceId: 'c', state: 'skipped', expectedAdapters: 1, respondingAdapters: 0 },
      ],
      disabledSources: ['', 'AI 工具'],
    })
    expect(health).toMatchObject({
      level: 'warn',
      expectedSources: 0,
      loadedSources: 3,
      skippedSources: 0,
      respondingSources: 2,
      degradedSources: 1,
      unavailableSources: 0,
      expectedAdapters: 3,
      respondingAdapters: 1,
      successfulAdapters: 1,
      disabledSources: ['AI 工具'],
    })
    expect(health.sourceStates[1]).toMatchObject({ sourceId: 'b', sourceName: '', state: 'idle', expectedAdapters: 0, respondingAdapters: 0 })
    expect(normalizeMonitorHealth(undefined)).toMatchObject({ level: 'ok', message: '', loadedSources: 0, sourceStates: [], disabledSources: [] })
  })
})
