import type { PageTask } from '@/model/taskFields'
/** A task summary as the monitor sends it, with the given fields changed. */
export function wireTask(over: Record<string, unknown> = {}): PageTask {
  return {
    tool: 'codex',
    name: 'Codex',
    status: 'running',
    description: null,
    progress: null,
    filesAffected: 0,
    activeSessions: 1,
    modelName: null,
    errorMessage: null,
    ...over,
  } as PageTask
}
