export type AdapterMode = 'provider_reply' | 'tool_call' | 'open_panel' | string

export interface AdapterRequest {
  mode: AdapterMode
  itemId: string
  actionId: string
  payload: unknown
}

export interface AdapterResult {
  ok: boolean
  mode: AdapterMode
  pending?: boolean
  summary: string | null
  adapterStatus?: 'pending' | 'succeeded' | 'failed'
  resultSummary?: string | null
  rollbackToken?: string | null
  idempotencyKey?: string | null
  metadata: Record<string, unknown>
}

export type ActionAdapter = (request: AdapterRequest) => AdapterResult | Promise<AdapterResult>
