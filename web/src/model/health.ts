// The page form of the monitor's health record: every counter present, every source state trimmed.
import { asRecord, cleanList, finiteNumber, isRecord, type Rec } from '@/util/values'
import type { MonitorHealth } from './wire'

export type HealthLevel = 'ok' | 'warn' | 'error' | 'muted' | string

export interface SourceState extends Rec {
  sourceId: string
  sourceName: string
  state: string
  expectedAdapters: number
  respondingAdapters: number
  message: string
}

// The monitor's counters as they come; the level and the source states in their page forms.
export interface PageHealth extends Omit<MonitorHealth, 'level' | 'sourceStates'> {
  level: HealthLevel
  sourceStates: SourceState[]
  disabledSources: string[]
}

export const HEALTH_COUNTERS = [
  'expectedSources',
  'loadedSources',
  'skippedSources',
  'respondingSources',
  'degradedSources',
  'unavailableSources',
  'expectedAdapters',
  'respondingAdapters',
  'successfulAdapters',
] as const

export function emptyHealth(): PageHealth {
  return {
    level: 'ok',
    message: '',
    expectedSources: 0,
    loadedSources: 0,
    skippedSources: 0,
    respondingSources: 0,
    degradedSources: 0,
    unavailableSources: 0,
    expectedAdapters: 0,
    respondingAdapters: 0,
    successfulAdapters: 0,
    sourceStates: [],
    disabledSources: [],
  }
}

const trimmed = (value: unknown, fallback = ''): string => {
  const text = typeof value === 'string' ? value.trim() : ''
  return text === '' ? fallback : text
}

/** A finite number, raised to 0 when negative; null when there is no number. */
const count = (value: unknown): number | null => {
  const n = finiteNumber(value)
  return n === null ? null : Math.max(0, n)
}

// Read from the untyped update at intake, or from a snapshot: the one place the health is read key by key.
function normalizeSourceState(raw: Rec): SourceState {
  return {
    ...raw,
    sourceId: trimmed(raw.sourceId),
    sourceName: trimmed(raw.sourceName),
    state: trimmed(raw.state, 'idle'),
    expectedAdapters: count(raw.expectedAdapters) ?? 0,
    respondingAdapters: count(raw.respondingAdapters) ?? 0,
    message: trimmed(raw.message),
  }
}

export function normalizeMonitorHealth(health?: unknown): PageHealth {
  if (!isRecord(health)) return emptyHealth()
  const states = (Array.isArray(health.sourceStates) ? health.sourceStates : []).map((s) => normalizeSourceState(asRecord(s)))
  const degraded = states.filter((s) => s.state === 'degraded').length
  const unavailable = states.filter((s) => s.state === 'unavailable').length
  const responding = states.filter((s) => s.state !== 'unavailable' && s.state !== 'skipped').length
  const sum = (key: 'expectedAdapters' | 'respondingAdapters') => states.reduce((total, s) => total + s[key], 0)
  const fallback: Record<(typeof HEALTH_COUNTERS)[number], number> = {
    expectedSources: states.length,
    loadedSources: states.length,
    skippedSources: 0,
    respondingSources: responding,
    degradedSources: degraded,
    unavailableSources: unavailable,
    expectedAdapters: sum('expectedAdapters'),
    respondingAdapters: sum('respondingAdapters'),
    successfulAdapters: sum('respondingAdapters'),
  }
  const out = {
    level: trimmed(health.level) || (unavailable > 0 ? 'error' : degraded > 0 ? 'warn' : 'ok'),
    message: trimmed(health.message),
  } as PageHealth
  for (const key of HEALTH_COUNTERS) out[key] = count(health[key]) ?? fallback[key]
  out.sourceStates = states
  out.disabledSources = cleanList(health.disabledSources)
  return out
}
