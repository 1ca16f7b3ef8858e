// One program per user whatever the environment: without XDG_RUNTIME_DIR (a su shell, cron, some
// containers and display managers) a second start is handed to the first instead of running beside it.
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import { test } from 'node:test'
import { listPages } from './cdp.mjs'
import { BINARY, sleep, startSession, waitFor } from './harness.mjs'

test('two starts without XDG_RUNTIME_DIR are one program', { timeout: 120000 }, async () => {
  const s = await startSession({ env: { XDG_RUNTIME_DIR: undefined } })
  try {
    const second = spawn(BINARY, [], { env: s.appEnv, stdio: 'ignore' })
    const left = await Promise.race([
      new Promise((done) => second.once('exit', (code, signal) => done({ code, signal }))),
      sleep(30000).then(() => null),
    ])
    if (!left) second.kill('SIGKILL')
    assert.deepEqual(left, { code: 0, signal: null }, 'the second start ended by itself')
    await waitFor('the hand-over', () => s.log.includes('single-instance: secondary launch forwarded to primary instance\n'))
    assert.match(
      s.log,
      /single-instance: no private runtime folder \(XDG_RUNTIME_DIR is not set\); later launches are handed over in \/.+\/cache\/com\.orvika\.app\/instance\n/,
    )
    assert.equal((await listPages(s.port)).length, 3)
    assert.equal(s.app.exitCode, null, 'the first is still running')
  } finally {
    await s.stop()
  }
})
