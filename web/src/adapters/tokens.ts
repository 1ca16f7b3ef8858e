// Payload reading, rollback tokens, idempotency keys and the prepared summaries of each mode.
import { isRecord, trimText, type Rec } from '@/util/values'
import type { AdapterRequest } from './types'

/** The payload when it is a plain record, else an empty one. */
export function payloadOf(request: AdapterRequest): Rec {
  return isRecord(request.payload) ? request.payload : {}
}

/** Trimmed text of a payload field; undefined when empty. */
export function field(payload: Rec, name: string): string | undefined {
  return trimText(payload[name]) ?? undefined
}

export function rollbackToken(mode: string, request: AdapterRequest, payload: Rec = payloadOf(request)): string {
  const subject = field(payload, 'sessionKey') ?? field(payload, 'taskId') ?? request.itemId
  return `${mode}:${subject}:${request.actionId}`
}

export function idempotencyKey(mode: string, request: AdapterRequest, payload: Rec = payloadOf(request)): string {
  const given = field(payload, 'idempotencyKey')
  if (given !== undefined) return given
  return [
    mode,
    field(payload, 'taskId'),
    field(payload, 'sessionKey'),
    field(payload, 'actionId') ?? trimText(request.actionId) ?? undefined,
    field(payload, 'requestNonce'),
  ]
    .filter((part): part is string => part !== undefined && part !== '')
    .join(':')
}

export function adapterSummary(mode: string, payload: Rec): string {
  if (mode === 'tool_call') {
    return `${field(payload, 'toolName') ?? 'tool'}.${field(payload, 'operation') ?? 'run'} prepared through seam stub.`
  }
  if (mode === 'open_panel') return `Panel ${field(payload, 'panelKind') ?? 'details'} prepared through seam stub.`
  const decision = field(payload, 'userDecision')
  const base =
    field(payload, 'message') ??
    field(payload, 'messageTemplate') ??
    (decision === 'approved'
      ? 'Approval acknowledged and prepared for provider reply.'
      : decision === 'continued'
        ? 'Continue instruction prepared for provider reply.'
        : 'Provider reply prepared for async dispatch.')
  const target = field(payload, 'providerName') ?? field(payload, 'providerId') ?? field(payload, 'sessionKey')
  const task = field(payload, 'taskName') ?? field(payload, 'sourceRef')
  const waiting = field(payload, 'waitingFor')
  const note = field(payload, 'userNote')
  const tags = [
    target && `target=${target}`,
    task && `task=${task}`,
    waiting && `waiting=${waiting}`,
    note && `note=${note}`,
  ].filter(Boolean)
  return tags.length > 0 ? `${base} (${tags.join(' · ')})` : base
}
