import { describe, expect, it, vi } from 'vitest'
import { BRIDGE_UNAVAILABLE, BridgeClient, openChannel, type ChannelBridge } from './bridge'

/** A stand-in for the shell's channel object: records calls and lets the test answer them. */
function fakeBridge() {
  let resolved: (id: number, ok: boolean, payload: string) => void = () => undefined
  let event: (name: string, payload: string) => void = () => undefined
  const calls: Array<{ id: number; cmd: string; args: unknown }> = []
  const bridge: ChannelBridge = {
    invoke: (id, cmd, argsJson) => void calls.push({ id, cmd, args: JSON.parse(argsJson) }),
    resolved: { connect: (cb) => void (resolved = cb) },
    event: { connect: (cb) => void (event = cb) },
  }
  return { bridge, calls, answer: (...a: Parameters<typeof resolved>) => resolved(...a), emit: (...a: Parameters<typeof event>) => event(...a) }
}

describe('bridge client', () => {
  it('queues calls made before the channel opens and routes answers by id', async () => {
    const client = new BridgeClient()
    const first = client.invoke('list_skins')
    const second = client.invoke('plugin:store|get', { rid: 1, key: 'k' })
    const fake = fakeBridge()
    client.attach(fake.bridge)
    expect(fake.calls.map((c) => c.cmd)).toEqual(['list_skins', 'plugin:store|get'])
    fake.answer(fake.calls[1].id, true, '[1,true]')
    fake.answer(fake.calls[0].id, false, JSON.stringify('Command list_skins not allowed by ACL'))
    await expect(second).resolves.toEqual([1, true])
    await expect(first).rejects.toBe('Command list_skins not allowed by ACL')
  })

  it('delivers events to their listeners until unlistened, surviving a throwing handler', async () => {
    const client = new BridgeClient()
    const fake = fakeBridge()
    client.attach(fake.bridge)
    const seen: unknown[] = []
    await client.listen('monitor-update', () => {
      throw new Error('bad handler')
    })
    const unlisten = await client.listen('monitor-update', (e) => seen.push(e.payload))
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fake.emit('monitor-update', '{"score":1}')
    fake.emit('other', '{}')
    unlisten()
    fake.emit('monitor-update', '{"score":2}')
    expect(seen).toEqual([{ score: 1 }])
  })

  it('rejects every call with "bridge unavailable" outside the shell, queued ones included', async () => {
    const client = new BridgeClient()
    const queued = client.invoke('x')
    openChannel(client, {})
    await expect(queued).rejects.toBe(BRIDGE_UNAVAILABLE)
    await expect(client.invoke('y')).rejects.toBe(BRIDGE_UNAVAILABLE)
  })

  it('opens the channel through the injected QWebChannel', async () => {
    const client = new BridgeClient()
    const fake = fakeBridge()
    const transport = {}
    const QWebChannel = vi.fn(function (this: unknown, t: unknown, cb: (c: unknown) => void) {
      expect(t).toBe(transport)
      cb({ objects: { bridge: fake.bridge } })
    })
    openChannel(client, { qt: { webChannelTransport: transport }, QWebChannel })
    const pending = client.invoke('plugin:app|version')
    fake.answer(fake.calls[0].id, true, '"0.4.5"')
    await expect(pending).resolves.toBe('0.4.5')
  })
})
