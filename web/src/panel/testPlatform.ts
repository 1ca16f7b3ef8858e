// A recording stand-in for the platform module in the panel's component tests.
import { vi } from 'vitest'

export interface FakeWindow {
  label: string
  show: ReturnType<typeof vi.fn>
  hide: ReturnType<typeof vi.fn>
  setFocus: ReturnType<typeof vi.fn>
  setTitle: ReturnType<typeof vi.fn>
  setTheme: ReturnType<typeof vi.fn>
  onCloseRequested: ReturnType<typeof vi.fn>
}

function fakeWindow(label: string): FakeWindow {
  return {
    label,
    show: vi.fn(async () => undefined),
    hide: vi.fn(async () => undefined),
    setFocus: vi.fn(async () => undefined),
    setTitle: vi.fn(async () => undefined),
    setTheme: vi.fn(async () => undefined),
    onCloseRequested: vi.fn(async () => () => undefined),
  }
}

export function createFakePlatform() {
  const windows = new Map<string, FakeWindow>()
  const win = (label: string) => {
    let w = windows.get(label)
    if (!w) {
      w = fakeWindow(label)
      windows.set(label, w)
    }
    return w
  }
  const commands: Array<{ cmd: string; args: Record<string, unknown> }> = []
  const answers = new Map<string, (args: Record<string, unknown>) => unknown>()
  const files = new Map<string, unknown>()
  const listeners = new Map<string, Set<(event: { event: string; id: number; payload: unknown }) => void>>()
  const fake = {
    windows,
    commands,
    answers,
    files,
    ownLabel: 'social',
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown> = {}) => {
      commands.push({ cmd, args })
      const answer = answers.get(cmd)
      return answer ? answer(args) : null
    }),
    listen: vi.fn(async (event: string, handler: (event: { event: string; id: number; payload: unknown }) => void) => {
      let forEvent = listeners.get(event)
      if (!forEvent) listeners.set(event, (forEvent = new Set()))
      forEvent.add(handler)
      return () => void forEvent.delete(handler)
    }),
    /** Delivers an event from the shell to every handler listening for it. */
    hear(event: string, payload: unknown) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler({ event, id: 0, payload })
    },
    fetchJson: vi.fn(async (url: string) => {
      if (!files.has(url)) throw new Error(`404 ${url}`)
      return files.get(url)
    }),
    getCurrentWindow: () => win(fake.ownLabel),
    windowByLabel: (label: string) => win(label),
    openUrl: vi.fn(async (_url: string) => undefined),
    openDialog: vi.fn(async (_options: unknown): Promise<string | string[] | null> => null),
    autostart: {
      isEnabled: vi.fn(async () => false),
      enable: vi.fn(async (): Promise<void> => undefined),
      disable: vi.fn(async (): Promise<void> => undefined),
    },
    checkForUpdate: vi.fn(async (): Promise<unknown> => null),
    relaunch: vi.fn(async () => undefined),
    reset() {
      windows.clear()
      commands.length = 0
      answers.clear()
      files.clear()
      listeners.clear()
      fake.ownLabel = 'social'
    },
  }
  return fake
}

export type FakePlatform = ReturnType<typeof createFakePlatform>

/** Settles every promise chain a click started. */
export async function settle(rounds = 6): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}

/** Serves a skin list and its manifests the way the shell and the page's origin would. */
export function serveSkins(fake: FakePlatform, skins: Array<{ id: string; builtin: boolean; manifest?: Record<string, unknown> }>): void {
  fake.answers.set('list_skins', () => skins.map(({ id, builtin }) => ({ id, builtin })))
  for (const skin of skins) {
    fake.files.set(`/skins/${skin.id}/skin.json`, { name: skin.id.toUpperCase(), author: 'Ana', animations: {}, ...skin.manifest })
  }
}
