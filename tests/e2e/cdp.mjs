// A small DevTools client: lists the engine's pages and evaluates script in them.
// Needs Node's WebSocket (Node 20: --experimental-websocket).

export async function listTargets(port) {
  const res = await fetch(`http://127.0.0.1:${port}/json`)
  if (!res.ok) throw new Error(`/json answered ${res.status}`)
  return res.json()
}

export class Page {
  constructor(target) {
    this.target = target
    this.nextId = 1
    this.pending = new Map()
  }

  async open() {
    if (typeof WebSocket === 'undefined') throw new Error('no WebSocket: run node with --experimental-websocket')
    this.ws = new WebSocket(this.target.webSocketDebuggerUrl)
    await new Promise((resolve, reject) => {
      this.ws.addEventListener('open', resolve, { once: true })
      this.ws.addEventListener('error', () => reject(new Error(`cannot reach ${this.target.url}`)), { once: true })
    })
    this.ws.addEventListener('message', (event) => {
      const msg = JSON.parse(event.data)
      const waiter = msg.id && this.pending.get(msg.id)
      if (!waiter) return
      this.pending.delete(msg.id)
      if (msg.error) waiter.reject(new Error(msg.error.message))
      else waiter.resolve(msg.result)
    })
    this.ws.addEventListener('close', () => {
      for (const w of this.pending.values()) w.reject(new Error('page connection closed'))
      this.pending.clear()
    })
    return this
  }

  send(method, params = {}) {
    const id = this.nextId++
    this.ws.send(JSON.stringify({ id, method, params }))
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }))
  }

  /** Evaluates an expression (awaiting a promise it gives) and returns its value as JSON. */
  async evaluate(expression) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true })
    if (r.exceptionDetails) {
      const text = r.exceptionDetails.exception?.description ?? r.exceptionDetails.text
      throw new Error(`page threw: ${text}`)
    }
    return r.result.value
  }

  close() {
    try {
      this.ws?.close()
    } catch {
      /* already gone */
    }
  }
}
