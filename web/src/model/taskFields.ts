// The fields a task record shares between its enrichment against the update and its normalisation for the store.
import { asRecord, finiteNumber, isRecord, lower, trimText, type Rec } from '@/util/values'
import type { TaskStatus, TaskSummary } from './wire'

export const DEFAULT_STALE_AFTER_MS = 2_700_000
export const DUE_SOON_WINDOW_MS = 21_600_000
export const IDLE_SOURCE_WINDOW_MS = 720_000

/** A task as the pages hold it: the monitor's summary, typed, and the page's own fields beside it. */
export type PageTask = Rec & Partial<Omit<TaskSummary, 'status'>> & { status?: TaskStatus }

const SOURCE_ALIASES: Record<string, string> = {
  openclaw: 'openclaw',
  open_claw: 'openclaw',
  autoclaw: 'autoclaw',
  auto_claw: 'autoclaw',
  github: 'github',
  gh: 'github',
  git: 'git',
  gitlab: 'git',
  local: 'local',
  workspace: 'local',
  manual: 'manual',
  user: 'manual',
  monitor: 'monitor',
  system: 'system',
  unknown: 'unknown',
}

export function resolveSourceType(declared: unknown, tool: unknown): string {
  const byDeclared = SOURCE_ALIASES[lower(declared)]
  if (byDeclared) return byDeclared
  const toolKey = lower(tool)
  const byTool = SOURCE_ALIASES[toolKey]
  if (byTool) return byTool
  if (toolKey.includes('github') || toolKey === 'gh') return 'github'
  if (toolKey.includes('git')) return 'git'
  if (toolKey.includes('openclaw')) return 'openclaw'
  if (toolKey.includes('autoclaw')) return 'autoclaw'
  if (toolKey.includes('monitor')) return 'monitor'
  return 'unknown'
}

export interface Blocker {
  id: string | null
  label: string
  type: string
  status: string
}

/** Entries with an empty label are dropped; the wire `blocker` joins once, however often a record is normalised. */
export function normalizeBlockers(list: unknown, wireBlocker: unknown): Blocker[] {
  const out: Blocker[] = []
  const add = (entry: Blocker) => {
    if (!out.some((b) => b.id === entry.id && b.label === entry.label)) out.push(entry)
  }
  if (Array.isArray(list)) {
    for (const raw of list) {
      const entry = asRecord(raw)
      const label = trimText(entry.label)
      if (label === null) continue
      add({ id: trimText(entry.id), label, type: trimText(entry.type) ?? 'dependency', status: trimText(entry.status) ?? 'open' })
    }
  }
  const wire = trimText(wireBlocker)
  if (wire !== null) add({ id: null, label: wire, type: 'dependency', status: 'open' })
  return out
}

export function normalizePriority(value: unknown): string {
  return value === 'urgent' || value === 'high' || value === 'medium' || value === 'low' ? value : 'medium'
}

export interface Ownership {
  ownerId: string | null
  ownerName: string | null
  team: string | null
  role: string | null
}

/** What the task waits for and since when; null when it says nothing of waiting. */
export function normalizeWaiting(value: unknown): Rec | null {
  if (!isRecord(value)) return null
  return {
    reason: trimText(value.reason),
    on: trimText(value.on),
    until: trimText(value.until),
    since: finiteNumber(value.since),
  }
}
