// The one DevTools client of the tests and benchmarks: lists the engine's pages, finds one by its
// window label, sends it commands, hears its events and evaluates script in it.
// Needs Node's WebSocket (Node 20: --experimental-websocket).

export async function listTargets(port) {
  const res = await fetch(`http://127.0.0.1:${port}/json`)
  if (!res.ok) throw new Error(`/json answered ${res.status}`)
  return res.json()
}

/** The engine's pages that can be attached to. */
export async function listPages(port) {
  return (await listTargets(port)).filter((t) => t.type === 'page' && t.webSocketDebuggerUrl)
}

const LABEL = 'window.__KESTRO_WINDOW_LABEL__ ?? null'

/** Each page opened, with the window label it carries (null before the page set it). */
export async function labelledPages(port) {
  const out = []
  for (const target of await listPages(port)) {
    const page = await new Page(target).open()
    out.push({ page, label: await page.evaluate(LABEL).catch(() => null) })
  }
  return out
}

/** The open page of the window `label`; the others are closed again. */
export async function pageOf(port, label) {
  let found = null
  for (const entry of await labelledPages(port)) {
    if (!found && entry.label === label) found = entry.page
    else entry.page.close()
  }
  if (!found) throw new Error(`no page for window ${label}`)
  return found
}

export class Page {
  constructor(target) {
    this.target = target
    this.nextId = 1
    this.pending = new Map()
    this.listeners = []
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
      if (msg.method && !msg.id) {
        for (const listener of this.listeners) listener(msg)
        return
      }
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

  /** Calls `listener({method, params})` for every event the page sends. */
  on(listener) {
    this.listeners.push(listener)
  }

  /**
   * Evaluates an expression (awaiting a promise it gives) and returns its value as JSON.
   * `repl` evaluates it as the console would, so a script may use top-level await.
   */
  async evaluate(expression, { repl = false } = {}) {
    const r = await this.send('Runtime.evaluate', { expression, returnByValue: true, awaitPromise: true, ...(repl ? { replMode: true } : {}) })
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
