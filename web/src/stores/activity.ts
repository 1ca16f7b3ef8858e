// The day's activity of the pet: active minutes, hourly steps, minutes per tool and the closed days.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const ACTIVE_SCORE = 20
export const MINUTE_MS = 60_000
export const HISTORY_LIMIT = 90

export interface DayRecord {
  date: string
  steps: number
  peakScore: number
  activeMinutes: number
  hourlySteps: number[]
  providerMinutes: Record<string, number>
}

export interface Rollover {
  rolled: boolean
  previousPeak: number
  previousMinutes: number
  previousHourly: number[]
  previousProviders: Record<string, number>
}

const pad = (n: number) => String(n).padStart(2, '0')

/** Local calendar date as "YYYY-MM-DD". */
export function dateKey(at: Date): string {
  return `${String(at.getFullYear()).padStart(4, '0')}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`
}

/** The tool a provider id stands for: its process fallback counts as the tool itself. */
export function providerKey(id: string): string {
  return id.endsWith('-process') ? id.slice(0, -'-process'.length) : id
}

const emptyHours = () => new Array<number>(24).fill(0)

export const useActivityStore = defineStore('activity', () => {
  const todayDate = ref(dateKey(new Date()))
  const peakScore = ref(0)
  const activeMinutes = ref(0)
  const hourlySteps = ref<number[]>(emptyHours())
  const providerMinutes = ref<Record<string, number>>({})
  const history = ref<DayRecord[]>([])
  let lastCountedMinute = 0

  function trackActiveMinute(score: number, providerIds: readonly string[]): void {
    if (!(score >= ACTIVE_SCORE)) return
    const now = Date.now()
    if (now - lastCountedMinute < MINUTE_MS) return
    activeMinutes.value += 1
    lastCountedMinute = now
    const next = { ...providerMinutes.value }
    for (const key of new Set(providerIds.map(providerKey))) next[key] = (next[key] ?? 0) + 1
    providerMinutes.value = next
  }

  function addHourlySteps(count: number): void {
    if (!Number.isFinite(count) || count === 0) return
    const hours = [...hourlySteps.value]
    hours[new Date().getHours()] += count
    hourlySteps.value = hours
  }

  function updatePeak(score: number): void {
    if (score > peakScore.value) peakScore.value = score
  }

  function tryRollover(): Rollover {
    const kept: Rollover = {
      rolled: false,
      previousPeak: peakScore.value,
      previousMinutes: activeMinutes.value,
      previousHourly: [...hourlySteps.value],
      previousProviders: { ...providerMinutes.value },
    }
    if (dateKey(new Date()) === todayDate.value) return kept
    todayDate.value = dateKey(new Date())
    peakScore.value = 0
    activeMinutes.value = 0
    hourlySteps.value = emptyHours()
    providerMinutes.value = {}
    return { ...kept, rolled: true }
  }

  function addHistoryRecord(record: DayRecord): void {
    const next = [...history.value, record]
    history.value = next.length > HISTORY_LIMIT ? next.slice(next.length - HISTORY_LIMIT) : next
  }

  return {
    todayDate,
    peakScore,
    activeMinutes,
    hourlySteps,
    providerMinutes,
    history,
    trackActiveMinute,
    addHourlySteps,
    updatePeak,
    tryRollover,
    addHistoryRecord,
  }
})
