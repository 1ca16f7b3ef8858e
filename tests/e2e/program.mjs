// How tests and benchmarks start the real program: its own home and XDG folders under one directory,
// the engine's sandbox off, one locale and time zone, and the DevTools port when one is asked for.
// Usage from a shell: node tests/e2e/program.mjs env DIR [PORT] prints NAME=value lines for `env`.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

/** The program's folders under `root`, made when missing (private, as the runtime folder must be). */
export function programFolders(root) {
  const folder = (name) => {
    const p = join(root, name)
    mkdirSync(p, { recursive: true, mode: 0o700 })
    return p
  }
  return { home: folder('home'), data: folder('data'), config: folder('config'), cache: folder('cache'), run: folder('run') }
}

/** The variables the program gets on top of the caller's environment; LANG is to be left out. */
export function programVars(folders, { port, scale } = {}) {
  return {
    HOME: folders.home,
    XDG_DATA_HOME: folders.data,
    XDG_CONFIG_HOME: folders.config,
    XDG_CACHE_HOME: folders.cache,
    XDG_RUNTIME_DIR: folders.run,
    QTWEBENGINE_DISABLE_SANDBOX: '1',
    ...(port ? { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` } : {}),
    LC_ALL: 'C.UTF-8',
    TZ: 'UTC',
    ...(scale ? { QT_SCALE_FACTOR: String(scale) } : {}),
  }
}

/** The whole environment of a run: `base` without LANG, the program's variables, then `extra`. */
export function programEnv(folders, { base = process.env, port, scale, extra = {} } = {}) {
  const env = { ...base, ...programVars(folders, { port, scale }), ...extra }
  delete env.LANG
  return env
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [command, root, port] = process.argv.slice(2)
  if (command !== 'env' || !root) {
    console.error('program: usage: program.mjs env DIR [PORT]')
    process.exit(2)
  }
  for (const [name, value] of Object.entries(programVars(programFolders(root), { port }))) console.log(`${name}=${value}`)
}
