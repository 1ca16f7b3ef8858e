// Agent session logs for the fresh home, in the shapes Claude Code writes them.
import { writeAgentLog } from './harness.mjs'

const at = (offsetMs = 0) => new Date(Date.now() + offsetMs).toISOString()

const line = (type, offsetMs, message, extra = {}) => ({
  parentUuid: null,
  isSidechain: false,
  userType: 'external',
  cwd: '/home/dev/demo',
  sessionId: 'session',
  version: '2.1.3',
  type,
  message,
  uuid: `${type}-${offsetMs}`,
  timestamp: at(offsetMs),
  ...extra,
})
/** The user's prompt. */
export const prompt = (text, offsetMs = 0) => line('user', offsetMs, { role: 'user', content: text })
/** One streamed part of an assistant's answer. */
export const assistantPart = (part, offsetMs = 0) =>
  line('assistant', offsetMs, { id: 'msg_1', type: 'message', role: 'assistant', model: 'claude-opus-4-5', content: [part], stop_reason: null })
export const toolUse = (name, input, offsetMs = 0) => assistantPart({ type: 'tool_use', id: `toolu_${name}`, name, input }, offsetMs)
/** The agent asks the user a question and waits for the answer. */
export const question = (text, offsetMs = 0) =>
  toolUse('AskUserQuestion', { questions: [{ question: text, header: 'Ask', options: [{ label: 'Yes', description: '' }], multiSelect: false }] }, offsetMs)

/** A session that is busy right now: a prompt, a tool call and an answer being written within the last seconds. */
export function busyLog(home) {
  return writeAgentLog(home, [
    prompt('Tidy up the parser', -4000),
    toolUse('Edit', { file_path: '/home/dev/demo/src/parser.ts', old_string: 'a', new_string: 'b' }, -2000),
    assistantPart({ type: 'text', text: 'Rewriting the tokenizer loop' }, -500),
  ])
}

/** A session whose last word asks the user a question. */
export function waitingLog(home) {
  return writeAgentLog(home, [prompt('Deploy the preview', -3000), question('May I run the deploy script?', -500)])
}

/** A session whose last request failed at the API: the task is in error and the pet's workflow blocked. */
export function blockedLog(home) {
  return writeAgentLog(home, [
    prompt('Run the migration', -3000),
    line(
      'assistant',
      -500,
      { id: 'e1', role: 'assistant', model: '<synthetic>', content: [{ type: 'text', text: 'API Error: 500 Internal server error' }] },
      { isApiErrorMessage: true, error: 'server_error' },
    ),
  ])
}
