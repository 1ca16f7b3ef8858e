// Action adapters by execution mode; local actions never come here.
import { runProviderReplyAdapter } from './providerReply'
import { adapterSummary, field, idempotencyKey, payloadOf, rollbackToken } from './tokens'
import type { ActionAdapter, AdapterRequest, AdapterResult } from './types'

/** Tool calls and panels only prepare a summary: nothing reaches a watched tool. */
function stubAdapter(mode: 'tool_call' | 'open_panel'): ActionAdapter {
  return (request) => {
    const payload = payloadOf(request)
    const summary = field(payload, 'actionLabel') ?? adapterSummary(mode, payload)
    return {
      ok: true,
      mode,
      pending: false,
      summary,
      adapterStatus: 'succeeded',
      resultSummary: summary,
      rollbackToken: rollbackToken(mode, request, payload),
      idempotencyKey: idempotencyKey(mode, request, payload),
      metadata: { stub: true, adapterMode: mode, request },
    }
  }
}

const REGISTRY: Readonly<Record<string, ActionAdapter>> = Object.freeze({
  provider_reply: runProviderReplyAdapter,
  tool_call: stubAdapter('tool_call'),
  open_panel: stubAdapter('open_panel'),
})

export async function runActionAdapter(request: AdapterRequest): Promise<AdapterResult> {
  const adapter = Object.prototype.hasOwnProperty.call(REGISTRY, request.mode) ? REGISTRY[request.mode] : undefined
  if (!adapter) {
    return { ok: false, mode: request.mode, summary: `No adapter registered for ${request.mode}.`, metadata: { request } }
  }
  return adapter(request)
}
