// What the pet drawing reads of the pet's state; the pet store provides it, a still stand-in until it exists.
import { inject, reactive, type InjectionKey } from 'vue'

export interface PetRenderSource {
  readonly movementState: string
  readonly resolvedAnimationState: string
  readonly workflowExpression: string
  readonly miniMode: string
  readonly miniPulse: string
  readonly pulseCycleMs: number
  readonly attentionLevel: number
  readonly interactionTick: number
  readonly interactionState: string | null
  readonly moodState: string
}

export const PET_SOURCE: InjectionKey<PetRenderSource> = Symbol('pet-source')

export function createStillPet(): PetRenderSource {
  return reactive({
    movementState: 'idle',
    resolvedAnimationState: 'idle',
    workflowExpression: 'idle',
    miniMode: 'default',
    miniPulse: 'none',
    pulseCycleMs: 0,
    attentionLevel: 0,
    interactionTick: 0,
    interactionState: null as string | null,
    moodState: 'normal',
  })
}

// Picked up when the pet store's module is present in the build.
const petStoreModules = import.meta.glob<{ usePetStore?: () => PetRenderSource }>('../stores/pet.ts', { eager: true })

let still: PetRenderSource | null = null

/** The provided source, else the pet store, else one shared still pet. */
export function usePetSource(): PetRenderSource {
  const provided = inject(PET_SOURCE, null)
  if (provided) return provided
  const usePetStore = Object.values(petStoreModules)[0]?.usePetStore
  if (usePetStore) return usePetStore()
  return (still ??= createStillPet())
}
