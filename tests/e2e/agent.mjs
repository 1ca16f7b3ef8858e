// Agent session logs for the fresh home, in the shape the agent provider reads.
import { writeAgentLog } from './harness.mjs'

const at = (offsetMs = 0) => new Date(Date.now() + offsetMs).toISOString()

/** A session that is busy right now: a prompt, a tool call and an answer within the last seconds. */
export function busyLog(home) {
  return writeAgentLog(home, [
    { type: 'user', timestamp: at(-4000), message: { role: 'user', content: 'Tidy up the parser' } },
    { type: 'tool_use', timestamp: at(-2000), message: { role: 'assistant', toolName: 'Edit', text: 'Editing parser.ts' } },
    { type: 'assistant', timestamp: at(-500), message: { role: 'assistant', text: 'Rewriting the tokenizer loop' } },
  ])
}

/** A session whose last word asks the user for permission. */
export function waitingLog(home) {
  return writeAgentLog(home, [
    { type: 'user', timestamp: at(-3000), message: { role: 'user', content: 'Deploy the preview' } },
    { type: 'PermissionRequest', timestamp: at(-500), message: { role: 'assistant', text: 'May I run the deploy script?' } },
  ])
}

/** A session whose last tool call failed: the task is in error and the pet's workflow blocked. */
export function blockedLog(home) {
  return writeAgentLog(home, [
    { type: 'user', timestamp: at(-3000), message: { role: 'user', content: 'Run the migration' } },
    { type: 'PostToolUseFailure', timestamp: at(-500), message: { role: 'assistant', toolName: 'Bash', text: 'psql: connection refused' } },
  ])
}
