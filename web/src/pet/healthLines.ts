// One-line readings of the monitor's health for the developer strip and the pet's bubble.
import { t, tf, type DictKey } from '@/i18n'
import type { PageHealth, SourceState } from '@/model/health'

const ISSUE_ORDER: Record<string, number> = { unavailable: 0, degraded: 1, skipped: 2 }
const ISSUE_LABEL: Record<string, DictKey> = {
  unavailable: 'devStripHealthUnavailable',
  degraded: 'devStripHealthDegraded',
  skipped: 'devStripHealthSkipped',
}

/** The most serious unhealthy source and how many more there are; empty when all is well or muted. */
export function issueLine(health: PageHealth): string {
  if (health.level === 'muted') return ''
  const issues: SourceState[] = health.sourceStates
    .filter((s) => s.state in ISSUE_ORDER)
    .sort((a, b) => ISSUE_ORDER[a.state] - ISSUE_ORDER[b.state] || a.sourceName.localeCompare(b.sourceName))
  if (issues.length === 0) return ''
  const [first, ...rest] = issues
  const line = `${t('devStripIssuePrefix')}：${first.sourceName} ${t(ISSUE_LABEL[first.state])}`
  return rest.length > 0 ? `${line} · ${tf('devStripMoreIssues', { count: rest.length })}` : line
}

export function healthSummaryLine(health: PageHealth): string {
  if (health.level === 'muted' || health.sourceStates.length === 0) return ''
  const counts = { active: 0, idle: 0, degraded: 0, unavailable: 0, skipped: 0 }
  for (const s of health.sourceStates) if (s.state in counts) counts[s.state as keyof typeof counts] += 1
  return tf('devStripHealthSummary', counts)
}

/** "Disabled AI tools / Git changes"; empty when no class is turned off. */
export function disabledLine(health: PageHealth): string {
  return health.disabledSources.length > 0 ? `${t('devStripDisabledPrefix')} ${health.disabledSources.join(' / ')}` : ''
}
