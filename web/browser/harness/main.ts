// A page with only the pet on it, driven by the browser tests through window.__pet.
import { createApp, h, watch } from 'vue'
import { createPinia } from 'pinia'
import PetRenderer from '@/pet/PetRenderer.vue'
import { PET_SOURCE, createStillPet, type PetRenderSource } from '@/pet/petSource'
import { useSettingsStore } from '@/stores/settings'
import { useSkinStore } from '@/stores/skin'

type MutablePet = { -readonly [K in keyof PetRenderSource]: PetRenderSource[K] }

const pet = createStillPet() as MutablePet
const pinia = createPinia()
const app = createApp({ render: () => h(PetRenderer) })
app.use(pinia)
app.provide(PET_SOURCE, pet)
app.mount('#app')

const settings = useSettingsStore()
const skin = useSkinStore()

function manifestLoaded(id: string): Promise<void> {
  if (skin.currentManifest.id === id && Object.keys(skin.currentManifest.animations).length) return Promise.resolve()
  return new Promise((resolve) => {
    const stop = watch(
      () => skin.currentManifest.id,
      (now) => {
        if (now !== id) return
        stop()
        resolve()
      },
    )
  })
}

Object.assign(window, {
  __pet: {
    async show(id: string, state: string): Promise<void> {
      settings.currentSkinId = id
      await manifestLoaded(id)
      Object.assign(pet, { movementState: state, resolvedAnimationState: state })
    },
    set(fields: Partial<MutablePet>): void {
      Object.assign(pet, fields)
    },
    manifest: () => JSON.parse(JSON.stringify(skin.currentManifest)),
    animationFor: (key: string) => skin.getAnimationForState(key),
  },
})
