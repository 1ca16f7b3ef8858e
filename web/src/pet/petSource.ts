// What the pet drawing reads of the pet's state: the pet store, unless a page provides its own source.
import { inject, reactive, type InjectionKey } from 'vue'
import { usePetStore } from '@/stores/pet'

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

/** The provided source, else the pet store. */
export function usePetSource(): PetRenderSource {
  return inject(PET_SOURCE, null) ?? usePetStore()
}
