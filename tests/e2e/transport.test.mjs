// A page script that writes straight onto its window's transport, past the platform module: a message
// nested 100,000 deep once ended the whole program; now it is answered with an error like any bad call.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import { startSession, waitFor } from './harness.mjs'

// Keeps every bridge answer the page hears, and sends invoke calls as raw channel messages.
const setUp = `(() => {
  const transport = qt.webChannelTransport
  const heard = transport.onmessage
  window.__answers = {}
  transport.onmessage = (message) => {
    const data = JSON.parse(message.data)
    if (data.type === 1 && data.object === 'bridge' && Array.isArray(data.args) && data.args.length === 3) {
      window.__answers[data.args[0]] = { ok: data.args[1], payload: JSON.parse(data.args[2]) }
    }
    heard(message)
  }
  window.__rawInvoke = (id, cmd, argsText) =>
    transport.send(JSON.stringify({ type: 6, object: 'bridge', method: 'invoke', args: [id, cmd, argsText], id: 900000 + id }))
  window.__nested = (depth) => '['.repeat(depth) + ']'.repeat(depth)
  return true
})()`

const answer = (s, id) =>
  waitFor(`the answer to call ${id}`, () => s.eval('social', `window.__answers[${id}] ?? null`), { timeout: 20000 })

test('a message nested 100,000 deep is refused and the next call is answered', { timeout: 120000 }, async () => {
  const s = await startSession()
  try {
    await s.eval('social', setUp)
    const deepCalls = [
      [1, 'plugin:event|emit', `'{"event":"x","payload":' + __nested(100000) + '}'`],
      [2, 'plugin:store|set', `'{"rid":1,"key":"k","value":' + __nested(100000) + '}'`],
      [3, 'set_pet_room', `'{"room":' + __nested(100000) + '}'`],
    ]
    for (const [id, cmd, args] of deepCalls) {
      await s.eval('social', `(__rawInvoke(${id}, '${cmd}', ${args}), true)`)
      assert.deepEqual(await answer(s, id), {
        ok: false,
        payload: `invalid args for command \`${cmd}\`: the JSON text nests deeper than 128 levels`,
      })
    }
    // The channel message itself nested past what the channel reads.
    await s.eval('social', `(qt.webChannelTransport.send(__nested(100000)), true)`)

    await s.eval('social', `(__rawInvoke(4, 'plugin:app|name', '{}'), true)`)
    assert.deepEqual(await answer(s, 4), { ok: true, payload: 'Orvika' })
    assert.equal(s.app.exitCode, null, 'the program is still running')
  } finally {
    await s.stop()
  }
})
