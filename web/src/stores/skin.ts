// Skin catalogue, the current skin's manifest and the animation lookup every pet drawing goes through.
import { defineStore } from 'pinia'
import { computed, ref, watch } from 'vue'
import { fetchJson, invoke } from '@/platform'
import { t, tf } from '@/i18n'
import { useSettingsStore } from '@/stores/settings'
import { readLocal, removeLocal, writeLocal } from '@/storage/local'
import {
  checkManifest,
  defaultManifest,
  isPlainSegment,
  lookupAnimation,
  manifestProblem,
  manifestUrl,
  type FoundAnimation,
  type ManifestProblem,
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
// The skin a page last turned away from because it could not be drawn: whichever page finds out first, the
// control panel can still say that the default skin stands in for it.
const FELL_BACK_KEY = 'orvika-skin-fell-back'

/** The chosen skin that is not drawn, with the native side's reason (its own text) or the page's. */
export interface SkinRefusal {
  id: string
  why: string | ManifestProblem
}

type Fetched = { manifest: SkinManifest; problem: ManifestProblem | null } | null

async function fetchManifest(id: string, signal?: AbortSignal): Promise<Fetched> {
  const url = manifestUrl(id)
  if (!url) return null
  const raw = await fetchJson(url, { signal })
  const manifest = checkManifest(raw, id)
  return manifest ? { manifest, problem: manifestProblem(raw) } : null
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err))

export const useSkinStore = defineStore('skin', () => {
  const settings = useSettingsStore()
  const catalog = ref<CatalogEntry[]>([])
  const catalogLoaded = ref(false)
  const currentManifest = ref<SkinManifest>(defaultManifest())
  const builtinIds = ref<Set<string>>(new Set())

  const refusals = ref<SkinRefusal[]>([])
  /** One line per chosen skin the default one stands in for, in the page's language; a native reason as written. */
  const refusedNotices = computed(() =>
    refusals.value.map(({ id, why }) => tf('skinRefused', { id, why: typeof why === 'string' ? why : tf(why.key, why.values) })),
  )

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

  // A skin that cannot be drawn is never handed to a renderer; when it is the chosen one the default skin takes
  // its place, and that choice is saved, so no start can be held up by it again.
  function refuse(id: string, why: string | ManifestProblem): void {
    if (settings.currentSkinId === id) {
      writeLocal(FELL_BACK_KEY, id)
      settings.currentSkinId = FALLBACK_SKIN_ID
    }
    if (readLocal(FELL_BACK_KEY) !== id) return
    refusals.value = [...refusals.value.filter((r) => r.id !== id), { id, why }]
  }

  // A skin the user chooses ends the default's standing in, and the notice with it.
  function chosen(id: string): void {
    if (id === FALLBACK_SKIN_ID || readLocal(FELL_BACK_KEY) === null) return
    removeLocal(FELL_BACK_KEY)
    refusals.value = []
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
      const fetched = await fetchManifest(id, controller.signal)
      if (controller.signal.aborted || !fetched) return
      if (fetched.problem) {
        refuse(id, fetched.problem)
        return
      }
      currentManifest.value = fetched.manifest
    } catch {
      // A failed or cancelled fetch keeps the manifest we have.
    } finally {
      if (inFlight === controller) inFlight = null
    }
  }

  watch(
    () => settings.currentSkinId,
    (id, before) => {
      // The value the page starts with is no one's new choice.
      if (before !== undefined) chosen(id)
      void loadCurrentManifest(id)
    },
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
    for (const e of valid) if (typeof e.refused === 'string') refuse(e.id, e.refused)
    const listed = valid.filter((e) => typeof e.refused !== 'string')
    builtinIds.value = new Set(listed.filter((e) => e.builtin === true).map((e) => e.id))
    const loaded = await Promise.all(
      listed.map(async ({ id }) => {
        try {
          const fetched = await fetchManifest(id)
          if (fetched?.problem) refuse(id, fetched.problem)
          return fetched && !fetched.problem ? { id, manifest: fetched.manifest } : null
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
    refusals,
    refusedNotices,
    getAnimationForState,
    loadCatalog,
    isBuiltin,
    removeSkin,
  }
})
