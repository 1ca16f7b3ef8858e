// Skin catalogue, the current skin's manifest and the animation lookup every pet drawing goes through.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { fetchJson, invoke } from '@/platform'
import { t, tf } from '@/i18n'
import { useSettingsStore } from '@/stores/settings'
import {
  checkManifest,
  defaultManifest,
  isPlainSegment,
  lookupAnimation,
  manifestUrl,
  type FoundAnimation,
  type SkinManifest,
} from '@/model/manifest'

export interface CatalogEntry {
  id: string
  manifest: SkinManifest
}

interface SkinEntry {
  id: string
  builtin?: boolean
  /** Set by the native side when an installed skin is past a limit and must not be drawn. */
  refused?: string
}

interface ImportResult {
  success: boolean
  message: string
}

const FALLBACK_SKIN_ID = 'vita'

async function fetchManifest(id: string, signal?: AbortSignal): Promise<SkinManifest | null> {
  const url = manifestUrl(id)
  if (!url) return null
  const checked = checkManifest(await fetchJson(url, { signal }), id)
  return checked
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

export const useSkinStore = defineStore('skin', () => {
  const settings = useSettingsStore()
  const catalog = ref<CatalogEntry[]>([])
  const catalogLoaded = ref(false)
  const currentManifest = ref<SkinManifest>(defaultManifest())
  const builtinIds = ref<Set<string>>(new Set())

  /** Why the last skin was not drawn and the default one is shown instead; empty when none was refused. */
  const refusedNotice = ref('')

  let inFlight: AbortController | null = null
  let listing: Promise<SkinEntry[] | null> | null = null

  // One listing answers every caller that asks while it runs: it rechecks each installed skin on disk.
  function listSkins(): Promise<SkinEntry[] | null> {
    listing ??= invoke<SkinEntry[]>('list_skins')
      .then((entries) => (Array.isArray(entries) ? entries : null))
      .catch(() => null)
      .finally(() => {
        listing = null
      })
    return listing
  }

  function refuse(id: string, why: string): void {
    refusedNotice.value = tf('skinRefused', { id, why })
    if (settings.currentSkinId === id) settings.currentSkinId = FALLBACK_SKIN_ID
  }

  async function loadCurrentManifest(id: string): Promise<void> {
    inFlight?.abort()
    const controller = new AbortController()
    inFlight = controller
    try {
      // The renderer gets a manifest only once the native side has rechecked the skin's limits.
      const refusal = (await listSkins())?.find((e) => e.id === id)?.refused
      if (controller.signal.aborted) return
      if (typeof refusal === 'string') {
        refuse(id, refusal)
        return
      }
      const manifest = await fetchManifest(id, controller.signal)
      if (controller.signal.aborted || !manifest) return
      currentManifest.value = manifest
    } catch {
      // A failed or cancelled fetch keeps the manifest we have.
    } finally {
      if (inFlight === controller) inFlight = null
    }
  }

  watch(
    () => settings.currentSkinId,
    (id) => void loadCurrentManifest(id),
    { immediate: true },
  )

  function getAnimationForState(key: string): FoundAnimation | null {
    return lookupAnimation(currentManifest.value, key)
  }

  async function loadCatalog(): Promise<void> {
    const entries = await listSkins()
    if (!entries) return
    const valid = entries.filter(
      (e): e is SkinEntry => typeof e === 'object' && e !== null && isPlainSegment((e as SkinEntry).id),
    )
    for (const e of valid) if (typeof e.refused === 'string' && e.id === settings.currentSkinId) refuse(e.id, e.refused)
    const listed = valid.filter((e) => typeof e.refused !== 'string')
    builtinIds.value = new Set(listed.filter((e) => e.builtin === true).map((e) => e.id))
    const loaded = await Promise.all(
      listed.map(async ({ id }) => {
        try {
          const manifest = await fetchManifest(id)
          return manifest ? { id, manifest } : null
        } catch {
          return null
        }
      }),
    )
    catalog.value = loaded.filter((e): e is CatalogEntry => e !== null)
    catalogLoaded.value = true
    if (catalog.value.length > 0 && !catalog.value.some((e) => e.id === settings.currentSkinId)) {
      settings.currentSkinId = catalog.value[0].id
    }
  }

  function isBuiltin(id: string): boolean {
    return builtinIds.value.has(id)
  }

  async function removeSkin(id: string): Promise<ImportResult> {
    if (isBuiltin(id)) return { success: false, message: t('skinCannotRemove') }
    try {
      const result = await invoke<ImportResult>('remove_skin', { skinId: id })
      const success = result?.success === true
      if (success) {
        catalog.value = catalog.value.filter((e) => e.id !== id)
        if (settings.currentSkinId === id) settings.currentSkinId = catalog.value[0]?.id ?? FALLBACK_SKIN_ID
      }
      return { success, message: typeof result?.message === 'string' ? result.message : '' }
    } catch (err) {
      return { success: false, message: `${t('skinRemoveFail')}: ${errorText(err)}` }
    }
  }

  return {
    catalog,
    catalogLoaded,
    currentManifest,
    builtinIds,
    refusedNotice,
    getAnimationForState,
    loadCatalog,
    isBuiltin,
    removeSkin,
  }
})
