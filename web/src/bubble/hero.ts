// Which kind of item leads the tasks bubble: a task's decision or a note about a monitoring source.
import type { InterventionItem } from '@/interventions/types'
import { HEALTH_SOURCE_TYPE } from '@/interventions/settle'

export const isSourceNote = (item: InterventionItem): boolean => item.sourceType === HEALTH_SOURCE_TYPE

/** A task's decision still waiting on the user goes first, so it shows without scrolling past source notes. */
export function decisionLeads(hero: InterventionItem | null): boolean {
  return hero !== null && !isSourceNote(hero) && (hero.status === 'pending' || hero.status === 'presented')
}
