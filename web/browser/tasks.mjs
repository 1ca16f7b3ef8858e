// The tasks bubble in its own window at the manifest's size: long texts stay in their boxes, pills stay
// on one line, and the tail points at the pet in both placements (pictures in build/screenshots).
import { mkdir, readFile } from 'node:fs/promises'
import { join } from 'node:path'
import { openPage } from './pages.mjs'
import { findTextOverflow, findWideScrollbars, findWrapped, scrollAllToEnd } from './layout.mjs'
import { SCREENSHOTS, WEB } from './paths.mjs'

export async function windowSize(label) {
  const manifest = JSON.parse(await readFile(join(WEB, 'manifest.json'), 'utf8'))
  const win = manifest.app.windows.find((w) => w.label === label)
  return { width: win.width, height: win.height }
}

const task = (over) => ({ tool: 'codex', name: 'Codex', status: 'running', activeSessions: 1, ...over })

/** A monitor update whose texts are longer than any row of the bubble. */
const longUpdate = (zh) => ({
  providers: [1, 2, 3, 4, 5].map((n) => ({ providerId: `p${n}`, providerName: zh ? `非常长的工具名称第${n}号` : `AVeryLongToolName${n}`, activity: 'active_high' })),
  score: 80,
  activeProviderCount: 5,
  timestamp: Date.now(),
  workflowMessage: zh ? '构建在持续集成里卡了很久，需要你看一眼日志再决定是不是重新跑一遍' : 'The build has been stuck in continuous integration for a long while; read the log before a rerun',
  nextAction: 'https://ci.example.test/builds/123456789/logs/very/long/path/without/any/spaces/at/all',
  activeTasks: [
    task({
      tool: 'claude',
      name: zh ? '把整个仓库的构建脚本迁移到新的工具链并修好所有测试' : 'Migrate every build script of the repository to the new toolchain',
      status: 'error',
      modelName: 'gpt-5-codex-high-reasoning-2026-preview',
      recommendedAction: zh ? '重试并检查日志' : 'Retry and check the logs',
      errorMessage: 'ENOENT: /home/someone/projects/orvika/build/gui/very/deep/folder/that/does/not/exist.json',
      description: zh ? '编译器报了一个很长的错误，涉及几十个文件' : 'The compiler reported an extremely long error spanning dozens of files',
    }),
    task({ tool: 'cursor', name: 'Refactor', status: 'waiting', modelName: 'gpt-5', waitingFor: 'your approval' }),
    task({ tool: 'git', name: 'Rebase', status: 'thinking', modelName: 'claude-sonnet-4-5-20250929-extended' }),
    task({ tool: 'codex', name: 'Docs', status: 'generating' }),
  ],
  monitorHealth: { level: 'ok', message: '', expectedAdapters: 4, respondingAdapters: 4, sourceStates: [] },
})

async function openBubble(browser, origin, lang) {
  const viewport = await windowSize('tasks')
  const opened = await openPage(browser, origin, 'tasks', { channel: true, viewport, init: `localStorage.setItem('orvika-lang', '${lang}')` })
  await opened.page.waitForSelector('[data-view="taskspanel"]', { timeout: 5000 })
  await opened.page.waitForFunction(() => typeof window.__emit === 'function')
  return opened
}

/** Where the tail's tip lies against the bubble: its reach beyond the edge on the pet's side, and its x. */
const tailLook = (page) =>
  page.evaluate(() => {
    const bubble = document.querySelector('.bubble').getBoundingClientRect()
    const tail = document.querySelector('[data-tail]').getBoundingClientRect()
    return {
      below: tail.bottom - bubble.bottom,
      above: bubble.top - tail.top,
      tipX: tail.left + tail.width / 2,
      inWindow: tail.top >= 0 && tail.bottom <= innerHeight && tail.left >= 0 && tail.right <= innerWidth,
    }
  })

export function registerTasksTests(test) {
  for (const lang of ['zh', 'en']) {
    test(`the tasks bubble keeps long ${lang} texts inside their boxes at the window's size`, async (browser, origin) => {
      const { page, problems } = await openBubble(browser, origin, lang)
      await page.evaluate((u) => window.__emit('monitor-update', u), longUpdate(lang === 'zh'))
      await page.waitForSelector('[data-task]', { timeout: 3000 })
      await page.waitForTimeout(150)
      await mkdir(SCREENSHOTS, { recursive: true })
      await page.screenshot({ path: join(SCREENSHOTS, `tasks-long-${lang}.png`) })
      problems.push(...(await findTextOverflow(page)))
      problems.push(...(await findWrapped(page, '.pill, .chip, .status-pill, .action')))
      problems.push(...(await findWideScrollbars(page)))
      // Scrolled to its end the footer and the last task still draw inside the window.
      await scrollAllToEnd(page)
      await page.screenshot({ path: join(SCREENSHOTS, `tasks-long-${lang}-end.png`) })
      problems.push(...(await findTextOverflow(page)))
      const pill = await page.evaluate(() => {
        const el = document.querySelector('[data-card="mode"] .pill')
        return { width: el.getBoundingClientRect().width, card: el.parentElement.clientWidth }
      })
      if (pill.width > pill.card / 2) problems.push(`the mode pill is ${pill.width} px wide in a ${pill.card} px card`)
      // Buttons take the page's font, not the engine's default for form controls.
      const offFont = await page.evaluate(() => {
        const want = getComputedStyle(document.querySelector('.bubble')).fontFamily
        return [...document.querySelectorAll('.bubble button')].filter((b) => getComputedStyle(b).fontFamily !== want).map((b) => b.textContent.trim())
      })
      if (offFont.length) problems.push(`buttons in another font: ${offFont.join(', ')}`)
      // The part that scrolls keeps its scrollbar clear of the bubble's round corners.
      const scroller = await page.evaluate(() => {
        const el = document.querySelector('[data-scroll]')
        if (!el) return null
        const bubble = document.querySelector('.bubble')
        const b = bubble.getBoundingClientRect()
        const r = el.getBoundingClientRect()
        const radius = parseFloat(getComputedStyle(bubble).borderTopRightRadius)
        return { scrolls: el.scrollHeight > el.clientHeight, clear: r.top >= b.top + radius && r.bottom <= b.bottom - radius && r.right <= b.right - 2 }
      })
      if (!scroller?.scrolls) problems.push('long texts did not make the middle scroll')
      else if (!scroller.clear) problems.push("the bubble's scrollbar runs into its round corners")
      await page.close()
      if (problems.length) throw new Error(problems.join('; '))
    })
  }

  test('the tasks bubble points its tail at the pet above and below it', async (browser, origin) => {
    const { page, problems } = await openBubble(browser, origin, 'zh')
    await mkdir(SCREENSHOTS, { recursive: true })
    // "top": the bubble sits above the pet, so the tail hangs below it; "bottom": the other way round.
    for (const [placement, tailLeft] of [['top', 46], ['bottom', 286], ['top', 160]]) {
      await page.evaluate((p) => window.__emit('tasks-anchor-updated', p), { side: 'right', tailLeft, placement })
      await page.waitForFunction((p) => document.querySelector('.bubble-wrap').classList.contains(`placement-${p}`), placement)
      const look = await tailLook(page)
      await page.screenshot({ path: join(SCREENSHOTS, `tasks-tail-${placement}-${tailLeft}.png`) })
      const reach = placement === 'top' ? look.below : look.above
      const wrong = placement === 'top' ? look.above : look.below
      if (reach < 12) problems.push(`${placement}: the tail reaches ${reach} px beyond the bubble toward the pet`)
      if (wrong > 0) problems.push(`${placement}: the tail stands out on the far side too (${wrong} px)`)
      if (Math.abs(look.tipX - tailLeft) > 1) problems.push(`${placement}: the tip is at x ${look.tipX}, not ${tailLeft}`)
      if (!look.inWindow) problems.push(`${placement}: the tail is cut by the window at tailLeft ${tailLeft}`)
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
