// The record of the last intervention decision, as kept on a task.
import { finiteNumber, isRecord, trimText } from '@/util/values'

export interface ActionWriteback {
  lastDecision: unknown
  lastActionId: string | null
  lastActionLabel: string | null
  executionMode: 'local_only' | 'provider_reply' | 'tool_call' | 'open_panel' | null
  adapterStatus: 'idle' | 'pending' | 'succeeded' | 'failed' | null
  adapterKey: string | null
  adapterSummary: string | null
  resultSummary: string | null
  pendingActionId: string | null
  pendingReason: string | null
  holdReason: string | null
  rollbackToken: string | null
  idempotencyKey: string | null
  lastProviderReplyMessage: string | null
  deliveryStatus: 'draft' | 'staged' | 'sent' | 'failed' | null
  bridgeName: string | null
  bridgeCompletedAt: number | null
  bridgeFailureCode: string | null
  bridgeFailureMessage: string | null
  updatedAt: number | null
}

const TEXT_FIELDS = [
  'lastActionId',
  'lastActionLabel',
  'adapterKey',
  'adapterSummary',
  'resultSummary',
  'pendingActionId',
  'pendingReason',
  'holdReason',
  'rollbackToken',
  'idempotencyKey',
  'lastProviderReplyMessage',
  'bridgeName',
  'bridgeFailureCode',
  'bridgeFailureMessage',
] as const

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T | null {
  return allowed.includes(value as T) ? (value as T) : null
}

export const EXECUTION_MODES = ['local_only', 'provider_reply', 'tool_call', 'open_panel'] as const
export const DELIVERY_STATUSES = ['draft', 'staged', 'sent', 'failed'] as const

/** Null when nothing of it is set. */
export function normalizeWriteback(value: unknown): ActionWriteback | null {
  if (!isRecord(value)) return null
  const out: Record<string, unknown> = {
    lastDecision: value.lastDecision ?? null,
    executionMode: oneOf(value.executionMode, EXECUTION_MODES),
    adapterStatus: oneOf(value.adapterStatus, ['idle', 'pending', 'succeeded', 'failed'] as const),
    deliveryStatus: oneOf(value.deliveryStatus, DELIVERY_STATUSES),
    bridgeCompletedAt: finiteNumber(value.bridgeCompletedAt),
    updatedAt: finiteNumber(value.updatedAt),
  }
  for (const field of TEXT_FIELDS) out[field] = trimText(value[field])
  if (Object.values(out).every((v) => v === null)) return null
  return out as unknown as ActionWriteback
}
