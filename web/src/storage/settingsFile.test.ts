import { afterEach, describe, expect, it } from 'vitest'
import type { Store } from '@/platform'
import { readLocal, setPairedWriteListener, writeLocal, writePaired } from './local'
import { mirrorSettingsToFile, restoreFromSettingsFile, REVISION_KEY, SETTINGS_FILE, settingsFileIsBehind } from './settingsFile'

afterEach(() => setPairedWriteListener(null))

/** A store file that records the order of what reaches it. */
function fakeFile() {
  const calls: string[] = []
  const entries = new Map<string, unknown>()
  const store = {
    set: async (key: string, value: unknown) => {
      // Later calls answer sooner, as a busy shell may: the order must still hold.
      await new Promise((r) => setTimeout(r, calls.length % 2 ? 0 : 5))
      calls.push(`set ${key}=${String(value)}`)
      entries.set(key, value)
    },
    save: async () => {
      calls.push('save')
    },
  } as unknown as Store
  const opened: string[] = []
  const open = async (path: string) => {
    opened.push(path)
    return store
  }
  return { calls, entries, opened, open }
}

describe('settings kept in the store file', () => {
  it('are put back into local storage where its last write was lost', () => {
    writeLocal('orvika-theme', 'dark')
    writeLocal('kestro-theme', 'dark')
    writeLocal('orvika-skin', 'dinosaur')
    const taken = restoreFromSettingsFile({
      'orvika-settings': '{"nickname":"Neo","initialSetupCompleted":true}',
      'orvika-theme': 'light',
      'orvika-skin': 'dinosaur',
      'orvika-lang': 42,
      'kestro-theme': 'sepia',
    })
    expect(taken).toBe(3)
    expect([readLocal('orvika-settings'), readLocal('kestro-settings')]).toEqual([
      '{"nickname":"Neo","initialSetupCompleted":true}',
      '{"nickname":"Neo","initialSetupCompleted":true}',
    ])
    expect([readLocal('orvika-theme'), readLocal('kestro-theme')]).toEqual(['light', 'light'])
    expect([readLocal('orvika-skin'), readLocal('kestro-skin')]).toEqual(['dinosaur', 'dinosaur'])
    expect(readLocal('orvika-lang')).toBeNull()
    expect(restoreFromSettingsFile(null)).toBe(0)
  })

  it('receive every settings write of the page, in the order written, and only changed values', async () => {
    const file = fakeFile()
    const mirror = mirrorSettingsToFile(file.open)
    writePaired('theme', 'light')
    writePaired('theme', 'light')
    writePaired('skin', 'dinosaur')
    writePaired('theme', 'system')
    await mirror.settled()
    expect(file.opened).toEqual([SETTINGS_FILE])
    expect(file.calls).toEqual([
      ...['set orvika-theme=light', `set ${REVISION_KEY}=1`, 'save'],
      ...['set orvika-skin=dinosaur', `set ${REVISION_KEY}=2`, 'save'],
      ...['set orvika-theme=system', `set ${REVISION_KEY}=3`, 'save'],
    ])
    mirror.rewrite([
      ['orvika-lang', 'en'],
      ['orvika-active-tab', null],
    ])
    await mirror.settled()
    expect(file.calls.slice(9)).toEqual(['set orvika-lang=en', 'save'])
  })

  it('count the writes in both copies, so a file whose saves failed cannot undo what local storage kept', async () => {
    const file = fakeFile()
    const mirror = mirrorSettingsToFile(file.open)
    writePaired('settings', '{"initialSetupCompleted":true}')
    writePaired('theme', 'light')
    await mirror.settled()
    expect([readLocal(REVISION_KEY), file.entries.get(REVISION_KEY)]).toEqual(['2', '2'])

    // The disk filled before the second save: the file is one write behind, with the first run not done.
    const behind = { 'orvika-settings': '{"initialSetupCompleted":false}', 'orvika-theme': 'dark', [REVISION_KEY]: '1' }
    expect(settingsFileIsBehind(behind)).toBe(true)
    expect(restoreFromSettingsFile(behind)).toBe(0)
    expect([readLocal('orvika-settings'), readLocal('orvika-theme')]).toEqual(['{"initialSetupCompleted":true}', 'light'])

    // The engine had not committed local storage's last write before the program ended: the file is ahead.
    const ahead = { 'orvika-theme': 'system', [REVISION_KEY]: '3' }
    expect(settingsFileIsBehind(ahead)).toBe(false)
    expect(restoreFromSettingsFile(ahead)).toBe(1)
    expect([readLocal('orvika-theme'), readLocal(REVISION_KEY)]).toEqual(['system', '3'])
  })

  it('leave local storage alone and stay quiet when the file cannot be opened', async () => {
    const mirror = mirrorSettingsToFile(() => Promise.reject(new Error('no store plugin')))
    writePaired('theme', 'light')
    await expect(mirror.settled()).resolves.toBeUndefined()
    expect(readLocal('orvika-theme')).toBe('light')
  })
})
