// Runs before any other module of the page reads local storage: the settings the shell kept on disk
// come first, and every settings write from now on is kept there too.
import { PAIRED_KEYS, readLocal } from './storage/local'
import { mirrorSettingsToFile, restoreFromSettingsFile, REVISION_KEY, settingsFileIsBehind } from './storage/settingsFile'

restoreFromSettingsFile()
const mirror = mirrorSettingsToFile()
const rewriteAll = () => mirror.rewrite([...Object.values(PAIRED_KEYS).map(([key]) => [key, readLocal(key)] as const), [REVISION_KEY, readLocal(REVISION_KEY)]])
// The file missed writes local storage kept (its saves failed): it gets them now.
if (settingsFileIsBehind()) rewriteAll()

// The shell calls this when the program ends: what local storage holds goes to the file once more,
// so an earlier write that failed is made good before the process leaves.
;(globalThis as { __kestroBeforeExit?: () => void }).__kestroBeforeExit = rewriteAll
