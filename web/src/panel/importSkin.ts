// Importing a skin from a folder or an archive, reduced to the status line it ends in.
import { invoke, openDialog } from '@/platform'
import { t } from '@/i18n'

export type StatusType = 'success' | 'error' | 'info'
export interface StatusLine {
  type: StatusType
  text: string
}

export type ImportSource = 'folder' | 'zip'

export const RELOAD_AFTER_IMPORT_MS = 300
export const STATUS_SHOWN_MS = 4000

const errorText = (err: unknown): string => (err instanceof Error ? err.message : String(err))

/** The path the user chose, or null when the dialog was cancelled or answered nothing usable. */
export async function pickSource(source: ImportSource): Promise<string | null> {
  const options =
    source === 'folder'
      ? { title: t('skinsSelectFolder'), directory: true, multiple: false }
      : { title: t('skinsSelectZip'), directory: false, multiple: false, filters: [{ name: t('skinsZipFilter'), extensions: ['zip'] }] }
  const chosen = await openDialog(options)
  const path = Array.isArray(chosen) ? chosen[0] : chosen
  return typeof path === 'string' && path !== '' ? path : null
}

/** Runs the import command; a rejection and a refused import both come back as an error line. */
export async function runImport(source: ImportSource, path: string): Promise<{ ok: boolean; status: StatusLine }> {
  try {
    const result =
      source === 'folder'
        ? await invoke<{ success?: unknown; message?: unknown }>('import_skin_from_dir', { sourceDir: path })
        : await invoke<{ success?: unknown; message?: unknown }>('import_skin_from_zip', { zipPath: path })
    const message = typeof result?.message === 'string' ? result.message : ''
    return result?.success === true
      ? { ok: true, status: { type: 'success', text: message } }
      : { ok: false, status: { type: 'error', text: message } }
  } catch (err) {
    return { ok: false, status: { type: 'error', text: `${t('skinImportFail')}: ${errorText(err)}` } }
  }
}
