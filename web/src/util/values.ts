// Small value rules shared by every record the pages read: records, texts, lists, numbers and times.

export type Rec = Record<string, unknown>

export function isRecord(value: unknown): value is Rec {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

export function asRecord(value: unknown): Rec {
  return isRecord(value) ? value : {}
}

/** Trimmed text, null when empty or not text. */
export function trimText(value: unknown): string | null {
  if (typeof value !== 'string') return null
  const out = value.trim()
  return out === '' ? null : out
}

/** The text as written; '' when the value is not text. */
export const asText = (value: unknown): string => textOr(value, '')

/** The text as written; `fallback` when the value is not text. */
export function textOr(value: unknown, fallback: string): string {
  return typeof value === 'string' ? value : fallback
}

/** Trimmed text; '' when the value is not text (trimText gives null instead). */
export function trimmedText(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

/** Trimmed texts without empty entries and repeats; the first occurrence keeps its place. */
export function cleanList(value: unknown): string[] {
  if (!Array.isArray(value)) return []
  const out: string[] = []
  for (const entry of value) {
    const text = trimText(entry)
    if (text !== null && !out.includes(text)) out.push(text)
  }
  return out
}

export function finiteNumber(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null
}

/** Unix ms from a finite number or a parseable date text. */
export function timeValue(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null
  if (typeof value === 'string' && value.trim() !== '') {
    const parsed = Date.parse(value)
    return Number.isFinite(parsed) ? parsed : null
  }
  return null
}

export function lower(value: unknown): string {
  return typeof value === 'string' ? value.trim().toLowerCase() : ''
}

export function firstText(...values: unknown[]): string | null {
  for (const value of values) {
    const text = trimText(value)
    if (text !== null) return text
  }
  return null
}
