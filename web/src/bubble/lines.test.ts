import { describe, expect, it } from 'vitest'
import {
  candidateResult,
  confidenceKey,
  decisionWord,
  headlineKey,
  statusWord,
  toneClass,
  toolBadge,
  workflowLine,
  type WorkflowInputs,
} from './lines'

describe('bubble wording', () => {
  it.each([
    ['Claude Code', 'CL'],
    ['codex-cli', 'CX'],
    ['CURSOR', 'CU'],
    ['openclaw', 'OC'],
    ['AutoClaw', 'AC'],
    ['opencode', 'OP'],
    ['git-status', 'GT'],
    ['vim', 'AI'],
    [undefined, 'AI'],
  ])('tool %s wears the badge %s', (tool, badge) => {
    expect(toolBadge(tool)).toBe(badge)
  })

  it.each([
    ['error', 'running', 'taskPanelHeadlineError'],
    ['waiting', undefined, 'taskPanelHeadlineWaiting'],
    [undefined, undefined, 'taskPanelHeadlineCalm'],
    ['running', 'waiting', 'taskPanelHeadlineWaitingShort'],
    [undefined, 'error', 'taskPanelHeadlineErrorShort'],
    [undefined, 'generating', 'taskPanelHeadlineGenerating'],
    [undefined, 'idle', 'taskPanelHeadlineDefault'],
  ])('focus %s with first task %s gives %s', (focus, first, key) => {
    expect(headlineKey(focus, first)).toBe(key)
  })

  const calm: WorkflowInputs = {
    workflowMessage: '',
    waitingCount: 0,
    errorCount: 0,
    activeCount: 0,
    activeProviderCount: 0,
    completedCount: 0,
    score: 0,
  }
  it.each([
    [{ workflowMessage: '在写测试', waitingCount: 2 }, { text: '在写测试' }],
    [{ waitingCount: 1, errorCount: 1 }, { key: 'taskPanelWorkflowWaiting' }],
    [{ errorCount: 1, activeCount: 4 }, { key: 'taskPanelWorkflowError' }],
    [{ activeCount: 3 }, { key: 'taskPanelWorkflowParallel' }],
    [{ activeProviderCount: 2, completedCount: 1 }, { key: 'taskPanelWorkflowToolsMoving' }],
    [{ completedCount: 1 }, { key: 'taskPanelWorkflowWrapDone' }],
    [{ activeCount: 1, score: 70 }, { key: 'taskPanelWorkflowBusy' }],
    [{ activeCount: 1, score: 69 }, { key: 'taskPanelWorkflowStandby' }],
  ])('workflow line for %o', (over, expected) => {
    expect(workflowLine({ ...calm, ...over })).toEqual(expected)
  })

  it.each([
    [92, 'taskPanelConfidenceHigh'],
    [85, 'taskPanelConfidenceHigh'],
    [74, 'taskPanelConfidenceMid'],
    [68, 'taskPanelConfidenceLow'],
    [0, 'taskPanelConfidenceNone'],
  ])('confidence %i reads %s', (value, key) => {
    expect(confidenceKey(value)).toBe(key)
  })

  it('names decisions and statuses in Chinese, with a default for the unknown', () => {
    expect(decisionWord({ lastDecision: 'held' })).toBe('已挂起')
    expect(decisionWord({ lastDecision: null })).toBe('建议动作')
    expect(statusWord({ status: 'failed' })).toBe('执行失败')
    expect(statusWord({ status: 'pending' })).toBe('待你决定')
  })

  it('tones an unknown intervention tone as an approval', () => {
    expect(toneClass('blocked')).toBe('tone-blocked')
    expect(toneClass('whatever')).toBe('tone-approval')
  })

  it('a candidate result skips blank texts and falls back to the first risk title', () => {
    expect(candidateResult({ actionWriteback: { resultSummary: '  ' }, waitingFor: '', riskTitles: ['deploy stale'] })).toBe(
      'deploy stale',
    )
    expect(candidateResult({})).toBeNull()
  })
})
