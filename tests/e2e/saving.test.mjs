// A data folder that takes no more: the control panel says so at once, the settings file stays as it was,
// and once there is room again everything set meanwhile reaches the disk and is there at the next start.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { chmodSync, closeSync, mkdtempSync, openSync, readFileSync, rmSync, unlinkSync, writeSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { test } from 'node:test'
import { promisify } from 'node:util'
import { startSession, waitFor } from './harness.mjs'

const run = promisify(execFile)
const NOBODY = 65534

/**
 * A small tmpfs filled to its last byte where this machine lets us mount one. Where it does not (a
 * container without the right to mount), the stand-in: the program runs as user nobody, whose data
 * folder is made read-only, so its saves fail as they would on a full disk. KESTRO_E2E_NO_MOUNT=1 picks
 * the stand-in on any machine.
 */
async function tightDataFolder() {
  const path = mkdtempSync(join(tmpdir(), 'kestro-tight-'))
  const app = join(path, 'com.orvika.app')
  try {
    if (process.env.KESTRO_E2E_NO_MOUNT === '1') throw new Error('no mounting asked for')
    await run('mount', ['-t', 'tmpfs', '-o', 'size=8m,mode=0700', 'tmpfs', path])
  } catch {
    return {
      path,
      how: 'a read-only data folder (mounting is not allowed here)',
      wrap: ['setpriv', `--reuid=${NOBODY}`, `--regid=${NOBODY}`, '--clear-groups', '--'],
      async prepare(root) {
        chmodSync(root, 0o755)
        for (const dir of [root, path]) await run('chown', ['-R', `${NOBODY}:${NOBODY}`, dir])
      },
      take: () => chmodSync(app, 0o500),
      give: () => chmodSync(app, 0o700),
      remove: async () => rmSync(path, { recursive: true, force: true }),
    }
  }
  const filler = join(path, 'filler')
  return {
    path,
    how: 'a full tmpfs',
    wrap: [],
    prepare: async () => undefined,
    take() {
      const fd = openSync(filler, 'w')
      const block = Buffer.alloc(4096, 1)
      try {
        for (;;) writeSync(fd, block)
      } catch (err) {
        if (err.code !== 'ENOSPC') throw err
      } finally {
        closeSync(fd)
      }
    },
    give: () => unlinkSync(filler),
    async remove() {
      await run('umount', [path]).catch(() => undefined)
      rmSync(path, { recursive: true, force: true })
    },
  }
}

const noticeText = `document.querySelector('[data-notice=save-failed]')?.textContent ?? null`

test('a data folder that takes no more: the notice shows and nothing set is lost', { timeout: 240000 }, async (t) => {
  const data = await tightDataFolder()
  t.diagnostic(`the data folder: ${data.how}`)
  const file = join(data.path, 'com.orvika.app/orvika-settings.json')
  const onDisk = () => {
    try {
      const entries = JSON.parse(readFileSync(file, 'utf8'))
      return { ...JSON.parse(entries['orvika-settings'] ?? '{}'), theme: entries['orvika-theme'] ?? null }
    } catch {
      return null
    }
  }
  let s
  try {
    s = await startSession({ env: { XDG_DATA_HOME: data.path }, wrap: data.wrap, prepare: (home) => data.prepare(dirname(home)) })
    await s.completeWizard('en')
    await waitFor('the first run on disk', () => onDisk()?.initialSetupCompleted === true)
    const before = readFileSync(file, 'utf8')

    data.take()
    await s.click('social', '[data-tab=settings]')
    await waitFor('the theme pills', () => s.click('social', '[data-theme=light]'))
    const notice = await waitFor('the notice', () => s.eval('social', noticeText), { timeout: 20000 })
    assert.match(notice, /cannot save to the disk/)
    assert.equal(await s.eval('social', `document.querySelectorAll('[data-notice=save-failed]').length`), 1)
    assert.equal(readFileSync(file, 'utf8'), before, 'the settings file is as it was, whole')

    data.give()
    await s.click('social', '[data-mode=quiet]')
    await waitFor('the notice to go', async () => (await s.eval('social', noticeText)) === null, { timeout: 30000 })
    assert.deepEqual(
      { theme: onDisk()?.theme, mode: onDisk()?.workspaceMode },
      { theme: 'light', mode: 'quiet' },
      'the change made while the folder was full reached the disk with the next one',
    )

    assert.deepEqual(await s.end('SIGTERM'), { code: 0, signal: null })
    await s.launch()
    const kept = await s.eval(
      'social',
      `(() => ({
        wizard: !!document.querySelector('[data-view=wizard]'),
        theme: localStorage.getItem('orvika-theme'),
        mode: JSON.parse(localStorage.getItem('orvika-settings')).workspaceMode,
      }))()`,
    )
    assert.deepEqual(kept, { wizard: false, theme: 'light', mode: 'quiet' })
  } finally {
    await s?.stop()
    await data.remove()
  }
})
