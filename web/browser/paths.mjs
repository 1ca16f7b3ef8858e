// Where the browser checks find the pages' sources and leave their pictures.
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

export const WEB = join(dirname(fileURLToPath(import.meta.url)), '..')
export const SCREENSHOTS = process.env.SCREENSHOT_DIR ?? join(WEB, '..', 'build', 'screenshots')
