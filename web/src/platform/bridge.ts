// Command and event channel to the native shell, over the window's QWebChannel `bridge` object.

export interface ChannelBridge {
  invoke(id: number, cmd: string, argsJson: string): void
  resolved: { connect(cb: (id: number, ok: boolean, payloadJson: string) => void): void }
  event: { connect(cb: (name: string, payloadJson: string) => void): void }
}

export interface BridgeEvent<T = unknown> {
  event: string
  id: number
  payload: T
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void
export type UnlistenFn = () => void

export const BRIDGE_UNAVAILABLE = 'bridge unavailable'

interface Pending {
  resolve: (value: unknown) => void
  reject: (reason: unknown) => void
}

function parseJson(text: string): unknown {
  if (text === '' || text === undefined || text === null) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

/** One client per page; `connect` hands over the bridge object once the channel is open (or null when there is none). */
export class BridgeClient {
  private bridge: ChannelBridge | null = null
  private unavailable = false
  private queue: Array<() => void> = []
  private pending = new Map<number, Pending>()
  private handlers = new Map<string, Map<number, EventHandler>>()
  private nextCallId = 1
  private nextListenerId = 1

  attach(bridge: ChannelBridge | null): void {
    if (!bridge) {
      this.unavailable = true
      for (const p of this.pending.values()) p.reject(BRIDGE_UNAVAILABLE)
      this.pending.clear()
      this.queue = []
      return
    }
    this.bridge = bridge
    bridge.resolved.connect((id, ok, payloadJson) => this.onResolved(id, ok, payloadJson))
    bridge.event.connect((name, payloadJson) => this.dispatch(name, parseJson(payloadJson)))
    const queued = this.queue
    this.queue = []
    for (const send of queued) send()
  }

  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    if (this.unavailable) return Promise.reject(BRIDGE_UNAVAILABLE)
    return new Promise<T>((resolve, reject) => {
      const id = this.nextCallId++
      let argsJson: string
      try {
        argsJson = JSON.stringify(args ?? {})
      } catch (err) {
        reject(String(err))
        return
      }
      this.pending.set(id, { resolve: resolve as (v: unknown) => void, reject })
      const send = () => this.bridge!.invoke(id, cmd, argsJson)
      if (this.bridge) send()
      else this.queue.push(send)
    })
  }

  /** Listening is page-local: the shell already sends every event of this window over the channel. */
  listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
    const id = this.nextListenerId++
    let forEvent = this.handlers.get(event)
    if (!forEvent) {
      forEvent = new Map()
      this.handlers.set(event, forEvent)
    }
    forEvent.set(id, handler as EventHandler)
    return Promise.resolve(() => {
      this.handlers.get(event)?.delete(id)
    })
  }

  dispatch(name: string, payload: unknown): void {
    const forEvent = this.handlers.get(name)
    if (!forEvent) return
    for (const [id, handler] of [...forEvent]) {
      try {
        handler({ event: name, id, payload })
      } catch (err) {
        console.error(`bridge: handler of ${name} failed: ${String(err)}`)
      }
    }
  }

  private onResolved(id: number, ok: boolean, payloadJson: string): void {
    const p = this.pending.get(id)
    if (!p) return
    this.pending.delete(id)
    const payload = parseJson(payloadJson)
    if (ok) p.resolve(payload)
    else p.reject(typeof payload === 'string' ? payload : String(payloadJson))
  }
}

interface QtGlobal {
  webChannelTransport?: unknown
}

type QWebChannelCtor = new (
  transport: unknown,
  cb: (channel: { objects: Record<string, unknown> }) => void,
) => unknown

/** Opens the page's channel when the shell injected one; otherwise every call rejects with "bridge unavailable". */
export function openChannel(client: BridgeClient, scope: Record<string, unknown> = globalThis as never): void {
  const qt = scope.qt as QtGlobal | undefined
  const Ctor = scope.QWebChannel as QWebChannelCtor | undefined
  if (!qt?.webChannelTransport || typeof Ctor !== 'function') {
    client.attach(null)
    return
  }
  try {
    new Ctor(qt.webChannelTransport, (channel) => {
      client.attach((channel.objects.bridge as ChannelBridge | undefined) ?? null)
    })
  } catch {
    client.attach(null)
  }
}

let shared: BridgeClient | null = null

export function bridgeClient(): BridgeClient {
  if (!shared) {
    shared = new BridgeClient()
    openChannel(shared)
  }
  return shared
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridgeClient().invoke<T>(cmd, args)
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return bridgeClient().listen(event, handler)
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload: payload ?? null })
}

export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit_to', { target, event, payload: payload ?? null })
}
