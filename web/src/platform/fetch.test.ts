import { afterEach, describe, expect, it, vi } from 'vitest'
import { fetchJson, fetchText } from './fetch'

/** XHR double that answers when the test says so. */
class FakeXhr {
  static last: FakeXhr
  status = 0
  responseText = ''
  responseType = ''
  onload: (() => void) | null = null
  onerror: (() => void) | null = null
  onabort: (() => void) | null = null
  url = ''
  constructor() {
    FakeXhr.last = this
  }
  open(_m: string, url: string) {
    this.url = url
  }
  send() {}
  abort() {
    this.onabort?.()
  }
  reply(status: number, text: string) {
    this.status = status
    this.responseText = text
    this.onload?.()
  }
}

afterEach(() => vi.unstubAllGlobals())

describe('same-origin fetch', () => {
  it('reads text and JSON, including the status 0 a custom scheme answers with', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr)
    const text = fetchText('/skins/vita/skin.json')
    FakeXhr.last.reply(200, 'hello')
    await expect(text).resolves.toBe('hello')
    const json = fetchJson('/skins/vita/skin.json')
    FakeXhr.last.reply(0, '{"id":"vita"}')
    await expect(json).resolves.toEqual({ id: 'vita' })
  })

  it('rejects on HTTP errors and on abort', async () => {
    vi.stubGlobal('XMLHttpRequest', FakeXhr)
    const missing = fetchText('/skins/none/skin.json')
    FakeXhr.last.reply(404, '')
    await expect(missing).rejects.toThrow('HTTP 404')
    const controller = new AbortController()
    const aborted = fetchText('/x', { signal: controller.signal })
    controller.abort()
    await expect(aborted).rejects.toMatchObject({ name: 'AbortError' })
    await expect(fetchText('/x', { signal: controller.signal })).rejects.toMatchObject({ name: 'AbortError' })
  })
})
