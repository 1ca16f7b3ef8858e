import { afterEach, describe, expect, it } from 'vitest'
import type { Store } from '@/platform'
import { readLocal, setPairedWriteListener, writeLocal, writePaired } from './local'
import { mirrorSettingsToFile, restoreFromSettingsFile, SETTINGS_FILE } from './settingsFile'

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
    expect(file.calls).toEqual(['set orvika-theme=light', 'save', 'set orvika-skin=dinosaur', 'save', 'set orvika-theme=system', 'save'])
    mirror.rewrite([
      ['orvika-lang', 'en'],
      ['orvika-active-tab', null],
    ])
    await mirror.settled()
    expect(file.calls.slice(6)).toEqual(['set orvika-lang=en', 'save'])
  })

  it('leave local storage alone and stay quiet when the file cannot be opened', async () => {
    const mirror = mirrorSettingsToFile(() => Promise.reject(new Error('no store plugin')))
    writePaired('theme', 'light')
    await expect(mirror.settled()).resolves.toBeUndefined()
    expect(readLocal('orvika-theme')).toBe('light')
  })
})
