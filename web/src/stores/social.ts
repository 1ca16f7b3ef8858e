// Peers beside the pet; nothing in this program adds any, so the store stays empty.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export interface PeerRecord {
  peerId: string
  dailySteps: number
  isOnline: boolean
  [key: string]: unknown
}

export const useSocialStore = defineStore('social', () => {
  const peers = ref<Record<string, PeerRecord>>({})
  const onlinePeers = computed(() => Object.values(peers.value).filter((p) => p.isOnline === true))
  return { peers, onlinePeers }
})
