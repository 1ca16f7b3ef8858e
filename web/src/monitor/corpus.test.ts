import { readdirSync, readFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import { buildInterventionItem, buildSourceItem } from '@/interventions/build'
import { useInterventionStore } from '@/stores/intervention'
import { useMonitorStore, restoreMonitorPayload } from '@/stores/monitor'
import { useTasksStore } from '@/stores/tasks'
import { applyMonitorPrivacy } from './privacy'

// The corpus lives in the repository under tests/corpora.
const corpora = resolve(__dirname, '../../../tests/corpora')

function parsedDocuments(dir: string): [string, unknown][] {
  const folder = join(dir, 'json-test-suite/test_parsing')
  const out: [string, unknown][] = []
  for (const name of readdirSync(folder)) {
    try {
      out.push([name, JSON.parse(readFileSync(join(folder, name), 'utf8'))])
    } catch {
      // what the page's JSON reader refuses never reaches the intake
    }
  }
  return out
}

describe('outside JSON documents as updates and snapshots', () => {
  it('every document that parses goes through the filter, the stores and the snapshot restore', () => {
    const documents = parsedDocuments(corpora)
    expect(documents.length).toBeGreaterThan(100)
    const monitor = useMonitorStore()
    const tasks = useTasksStore()
    const interventions = useInterventionStore()
    for (const [name, value] of documents) {
      for (const payload of [value, { activeTasks: [value], providers: [value], riskItems: [value], focusTask: value, monitorHealth: value }]) {
        const update = applyMonitorPrivacy(payload, { monitorPrivacy: { ai: true, git: true, process: true } })
        monitor.updateFromEvent(update)
        tasks.updateTasks(update.activeTasks, update.timestamp)
        interventions.upsertMany([
          ...update.activeTasks.map((t) => buildInterventionItem(t, update.timestamp)),
          ...update.monitorHealth.sourceStates.map((s) => buildSourceItem(s, update.timestamp)),
        ].filter((i) => i !== null))
        expect(Number.isFinite(monitor.score), name).toBe(true)
        expect(Number.isFinite(monitor.lastUpdate), name).toBe(true)
        expect(() => restoreMonitorPayload(payload), name).not.toThrow()
      }
    }
  })
})
