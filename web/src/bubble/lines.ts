// What the tasks bubble says: headline, workflow line, confidence, task lines and decision words.
import type { PageTask } from '@/model/taskFields'
import type { DictKey } from '@/i18n'
import type { InterventionItem } from '@/interventions/types'
import { firstText, isRecord } from '@/util/values'

const BADGES: ReadonlyArray<[string, string]> = [
  ['claude', 'CL'],
  ['codex', 'CX'],
  ['cursor', 'CU'],
  ['openclaw', 'OC'],
  ['autoclaw', 'AC'],
  ['opencode', 'OP'],
  ['git', 'GT'],
]

export function toolBadge(tool: unknown): string {
  const name = typeof tool === 'string' ? tool.toLowerCase() : ''
  return BADGES.find(([word]) => name.includes(word))?.[1] ?? 'AI'
}

const HEADLINE_BY_STATUS: Record<string, DictKey> = {
  waiting: 'taskPanelHeadlineWaitingShort',
  error: 'taskPanelHeadlineErrorShort',
  running: 'taskPanelHeadlineRunning',
  thinking: 'taskPanelHeadlineThinking',
  generating: 'taskPanelHeadlineGenerating',
  completed: 'taskPanelHeadlineCompleted',
}

export function headlineKey(focusStatus: string | undefined, firstShownStatus: string | undefined | null): DictKey {
  if (focusStatus === 'error') return 'taskPanelHeadlineError'
  if (focusStatus === 'waiting') return 'taskPanelHeadlineWaiting'
  if (firstShownStatus === null || firstShownStatus === undefined) return 'taskPanelHeadlineCalm'
  return HEADLINE_BY_STATUS[firstShownStatus] ?? 'taskPanelHeadlineDefault'
}

export interface WorkflowInputs {
  workflowMessage: string
  waitingCount: number
  errorCount: number
  activeCount: number
  activeProviderCount: number
  completedCount: number
  score: number
}

/** The monitor's own message, or the key of the line that fits the counts. */
export function workflowLine(v: WorkflowInputs): { text: string } | { key: DictKey } {
  if (v.workflowMessage !== '') return { text: v.workflowMessage }
  if (v.waitingCount > 0) return { key: 'taskPanelWorkflowWaiting' }
  if (v.errorCount > 0) return { key: 'taskPanelWorkflowError' }
  if (v.activeCount >= 3) return { key: 'taskPanelWorkflowParallel' }
  if (v.activeProviderCount > 0 && v.activeCount === 0) return { key: 'taskPanelWorkflowToolsMoving' }
  if (v.completedCount > 0 && v.activeCount === 0) return { key: 'taskPanelWorkflowWrapDone' }
  if (v.score >= 70) return { key: 'taskPanelWorkflowBusy' }
  return { key: 'taskPanelWorkflowStandby' }
}

export function confidenceKey(percent: number): DictKey {
  if (percent >= 85) return 'taskPanelConfidenceHigh'
  if (percent >= 70) return 'taskPanelConfidenceMid'
  if (percent > 0) return 'taskPanelConfidenceLow'
  return 'taskPanelConfidenceNone'
}

const NPC_BY_STATUS: Record<string, DictKey> = {
  waiting: 'taskPanelNpcWaiting',
  error: 'taskPanelNpcError',
  running: 'taskPanelNpcRunning',
  thinking: 'taskPanelNpcThinking',
  generating: 'taskPanelNpcGenerating',
  completed: 'taskPanelNpcCompleted',
}

export function taskLineKey(status: unknown): DictKey {
  return NPC_BY_STATUS[String(status)] ?? 'taskPanelNpcDefault'
}

const DECISION_WORDS: Record<string, string> = {
  approved: '已批准',
  continued: '继续中',
  held: '已挂起',
  dismissed: '已收起',
  retried: '已重试',
  opened: '已展开',
  selected: '已选择',
}

export function decisionWord(item: Pick<InterventionItem, 'lastDecision'>): string {
  return (item.lastDecision && DECISION_WORDS[item.lastDecision]) || '建议动作'
}

const STATUS_WORDS: Record<string, string> = {
  approved: '已批准',
  continued: '推进中',
  held: '已挂起',
  dismissed: '已收起',
  failed: '执行失败',
  presented: '待处理',
}

export function statusWord(item: Pick<InterventionItem, 'status'>): string {
  return STATUS_WORDS[item.status] ?? '待你决定'
}

const TONE_CLASSES: Record<string, string> = {
  blocked: 'tone-blocked',
  warning: 'tone-warning',
  retry: 'tone-retry',
  review: 'tone-review',
  info: 'tone-info',
}

export function toneClass(tone: unknown): string {
  return TONE_CLASSES[String(tone)] ?? 'tone-approval'
}

export function riskClass(level: unknown): string {
  return level === 'high' ? 'risk-high' : level === 'medium' ? 'risk-medium' : 'risk-low'
}

export function candidateHint(task: PageTask): string | null {
  return firstText(task.interventionHint, task.interventionReason, task.waitingFor, task.description)
}

export function candidateResult(task: PageTask): string | null {
  const writeback = isRecord(task.actionWriteback) ? task.actionWriteback : {}
  const firstRisk = Array.isArray(task.riskTitles) ? task.riskTitles[0] : undefined
  return firstText(writeback.resultSummary, task.waitingFor, task.monitorMessage, firstRisk)
}

export function writebackSummary(task: PageTask): string | null {
  return isRecord(task.actionWriteback) ? firstText(task.actionWriteback.resultSummary) : null
}

/** Footer time: two-digit hour and minute in the page's locale. */
export function footerTime(timestamp: number, zh: boolean): string {
  return new Date(timestamp).toLocaleTimeString(zh ? 'zh-CN' : 'en-US', { hour: '2-digit', minute: '2-digit' })
}
