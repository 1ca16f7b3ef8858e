import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { DownloadEvent, Update } from '@/platform'
import { createUpdater, PERIODIC_CHECK_MS, UP_TO_DATE_SHOWN_MS } from './updater'

function fakeUpdate(events: DownloadEvent[] = [], fail?: string): Update {
  return {
    rid: 1,
    currentVersion: '0.4.5',
    version: '0.5.0',
    date: null,
    body: null,
    downloadAndInstall: vi.fn(async (onEvent?: (e: DownloadEvent) => void) => {
      for (const e of events) onEvent?.(e)
      if (fail) throw fail
    }),
  }
}

function setup(check: () => Promise<Update | null>) {
  const deps = { check: vi.fn(check), relaunch: vi.fn(async () => undefined) }
  return { deps, updater: createUpdater(deps) }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('update check', () => {
  it('finds an update and remembers its version', async () => {
    const { updater } = setup(async () => fakeUpdate())
    await updater.checkForUpdate(false)
    expect(updater.status.value).toBe('available')
    expect(updater.newVersion.value).toBe('0.5.0')
  })

  it('shows "up to date" for 3 s after a requested check, unless another check started meanwhile', async () => {
    const { updater, deps } = setup(async () => null)
    await updater.checkForUpdate(false)
    expect(updater.status.value).toBe('up-to-date')
    vi.advanceTimersByTime(UP_TO_DATE_SHOWN_MS - 1)
    expect(updater.status.value).toBe('up-to-date')
    vi.advanceTimersByTime(1)
    expect(updater.status.value).toBe('idle')

    await updater.checkForUpdate(false)
    deps.check.mockImplementation(async () => fakeUpdate())
    vi.advanceTimersByTime(1000)
    await updater.checkForUpdate(false)
    vi.advanceTimersByTime(UP_TO_DATE_SHOWN_MS)
    expect(updater.status.value).toBe('available')
  })

  it.each([
    [true, 'idle', ''],
    [false, 'error', 'network down'],
  ])('a failed check (silent %s) ends %s and shows "%s"', async (silent, status, message) => {
    const { updater } = setup(async () => {
      throw 'network down'
    })
    await updater.checkForUpdate(silent)
    expect(updater.status.value).toBe(status)
    expect(updater.errorMessage.value).toBe(message)
  })

  it('a silent check that finds nothing goes back to idle without showing anything', async () => {
    const { updater } = setup(async () => null)
    await updater.checkForUpdate()
    expect(updater.status.value).toBe('idle')
  })

  it('leaves a found or installed update alone on a silent check but checks again when asked', async () => {
    const { updater, deps } = setup(async () => fakeUpdate())
    await updater.checkForUpdate(false)
    await updater.checkForUpdate(true)
    expect(deps.check).toHaveBeenCalledTimes(1)
    await updater.downloadAndInstall()
    expect(updater.status.value).toBe('ready')
    await updater.checkForUpdate(true)
    expect(deps.check).toHaveBeenCalledTimes(1)
    await updater.checkForUpdate(false)
    expect(deps.check).toHaveBeenCalledTimes(2)
  })

  it('does not start a second check while one runs or while downloading', async () => {
    let release: (u: Update | null) => void = () => undefined
    const { updater, deps } = setup(() => new Promise((r) => (release = r)))
    const first = updater.checkForUpdate(false)
    await updater.checkForUpdate(false)
    expect(deps.check).toHaveBeenCalledTimes(1)
    let finish: () => void = () => undefined
    const update = fakeUpdate()
    update.downloadAndInstall = vi.fn(() => new Promise<void>((r) => (finish = r)))
    release(update)
    await first
    const download = updater.downloadAndInstall()
    expect(updater.status.value).toBe('downloading')
    await updater.checkForUpdate(false)
    await updater.downloadAndInstall()
    expect(deps.check).toHaveBeenCalledTimes(1)
    expect(update.downloadAndInstall).toHaveBeenCalledTimes(1)
    finish()
    await download
    expect(updater.status.value).toBe('ready')
  })

  it('checks silently every six hours once started, and never twice per period', async () => {
    const { updater, deps } = setup(async () => null)
    updater.startPeriodicCheck()
    updater.startPeriodicCheck()
    await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS * 2)
    expect(deps.check).toHaveBeenCalledTimes(2)
    updater.stopPeriodicCheck()
    await vi.advanceTimersByTimeAsync(PERIODIC_CHECK_MS)
    expect(deps.check).toHaveBeenCalledTimes(2)
  })
})

describe('download and install', () => {
  it('reports progress against the content length, held at 99 until finished', async () => {
    const seen: number[] = []
    const update = fakeUpdate()
    update.downloadAndInstall = vi.fn(async (onEvent?: (e: DownloadEvent) => void) => {
      const steps: DownloadEvent[] = [
        { event: 'Started', data: { contentLength: 1000 } },
        { event: 'Progress', data: { chunkLength: 400 } },
        { event: 'Progress', data: { chunkLength: 400 } },
        { event: 'Progress', data: { chunkLength: 400 } },
        { event: 'Finished' },
      ]
      for (const e of steps) {
        onEvent?.(e)
        seen.push(updater.downloadProgress.value)
      }
    })
    const { updater } = setup(async () => update)
    await updater.checkForUpdate(false)
    await updater.downloadAndInstall()
    expect(seen).toEqual([0, 40, 80, 99, 100])
    expect(updater.status.value).toBe('ready')
  })

  it('without a content length creeps up by one per chunk and stops at 90', async () => {
    const events: DownloadEvent[] = [{ event: 'Started', data: {} }]
    for (let i = 0; i < 120; i++) events.push({ event: 'Progress', data: { chunkLength: 10 } })
    const seen: number[] = []
    const update = fakeUpdate()
    update.downloadAndInstall = vi.fn(async (onEvent?: (e: DownloadEvent) => void) => {
      for (const e of events) {
        onEvent?.(e)
        seen.push(updater.downloadProgress.value)
      }
    })
    const { updater } = setup(async () => update)
    await updater.checkForUpdate(false)
    await updater.downloadAndInstall()
    expect(seen[5]).toBe(5)
    expect(Math.max(...seen)).toBe(90)
  })

  it('shows the failure text of a failed download and offers a new check', async () => {
    const { updater, deps } = setup(async () => fakeUpdate([], 'signature mismatch'))
    await updater.checkForUpdate(false)
    await updater.downloadAndInstall()
    expect(updater.status.value).toBe('error')
    expect(updater.errorMessage.value).toBe('signature mismatch')
    deps.check.mockImplementation(async () => null)
    await updater.checkForUpdate(false)
    expect(updater.status.value).toBe('up-to-date')
  })

  it('does nothing without a found update', async () => {
    const { updater } = setup(async () => null)
    await updater.downloadAndInstall()
    expect(updater.status.value).toBe('idle')
  })

  it('relaunches only when asked, and reports a restart that failed', async () => {
    const { updater, deps } = setup(async () => fakeUpdate())
    await updater.checkForUpdate(false)
    await updater.downloadAndInstall()
    expect(deps.relaunch).not.toHaveBeenCalled()
    deps.relaunch.mockImplementation(async () => {
      throw 'restart refused'
    })
    await updater.installAndRelaunch()
    expect(deps.relaunch).toHaveBeenCalledTimes(1)
    expect(updater.status.value).toBe('error')
    expect(updater.errorMessage.value).toBe('restart refused')
  })
})
