// The shell's plugins as the pages use them.
import { invoke, listen } from './bridge'

export interface DialogFilter {
  name: string
  extensions: string[]
}
export interface OpenDialogOptions {
  title?: string
  directory?: boolean
  multiple?: boolean
  filters?: DialogFilter[]
}

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { options })
}

export function openUrl(url: string): Promise<void> {
  return invoke('plugin:opener|open_url', { url })
}

export function revealItemInDir(path: string): Promise<void> {
  return invoke('plugin:opener|reveal_item_in_dir', { path })
}

export const autostart = {
  enable: (): Promise<void> => invoke('plugin:autostart|enable'),
  disable: (): Promise<void> => invoke('plugin:autostart|disable'),
  isEnabled: (): Promise<boolean> => invoke('plugin:autostart|is_enabled'),
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

export interface Update {
  rid: number
  currentVersion: string
  version: string
  date: string | null
  body: string | null
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void>
}

/** False in a build without an update feed and key: the native side says so before the page runs. */
export function updatesSetUp(): boolean {
  return (globalThis as { __KESTRO_UPDATES_OFF__?: unknown }).__KESTRO_UPDATES_OFF__ !== true
}

/** True when the system's package manager updates this copy (installed under /usr, or not writable by this user). */
export function updatesBySystem(): boolean {
  return (globalThis as { __KESTRO_UPDATES_BY_SYSTEM__?: unknown }).__KESTRO_UPDATES_BY_SYSTEM__ === true
}

/** Null when no newer version is offered. */
export async function checkForUpdate(): Promise<Update | null> {
  const found = await invoke<Omit<Update, 'downloadAndInstall'> | null>('plugin:updater|check')
  if (!found || typeof found !== 'object') return null
  return {
    ...found,
    async downloadAndInstall(onEvent) {
      const unlisten = await listen<DownloadEvent>('updater-progress', (e) => onEvent?.(e.payload))
      try {
        await invoke('plugin:updater|download_and_install', { rid: found.rid })
      } finally {
        unlisten()
      }
    },
  }
}

export function relaunch(): Promise<void> {
  return invoke('plugin:process|restart')
}

export function getVersion(): Promise<string> {
  return invoke('plugin:app|version')
}

export function getName(): Promise<string> {
  return invoke('plugin:app|name')
}
