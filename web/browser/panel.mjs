// The control panel at the manifest's window size, in both languages and both themes: no text out of
// its box or the window, each tab from its top, and the market's preview and confirmation beside
// their card (pictures in build/screenshots).
import { mkdir } from 'node:fs/promises'
import { join } from 'node:path'
import { openPage } from './pages.mjs'
import { findTextOverflow, findWideScrollbars, findWrapped, scrollAllToEnd } from './layout.mjs'
import { SCREENSHOTS } from './paths.mjs'
import { windowSize } from './tasks.mjs'

const SKINS = ['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube', 'boy']

/** Page start-up for the panel: language, theme, stored settings, and a catalogue where `imported` is not built in. */
const panelInit = ({ lang = 'zh', theme = 'dark', settings = null, imported = null } = {}) => `
  localStorage.setItem('orvika-lang', '${lang}');
  localStorage.setItem('orvika-theme', '${theme}');
  ${settings ? `localStorage.setItem('orvika-settings', ${JSON.stringify(JSON.stringify({ ...settings, preferredLang: lang }))});` : ''}
  window.__answers = { 'list_skins': ${JSON.stringify(SKINS)}.map((id) => ({ id, builtin: id !== ${JSON.stringify(imported)} })) };
`
const SET_UP = { nickname: 'Mika', initialSetupCompleted: true, workspaceMode: 'developer' }

async function openPanel(browser, origin, options) {
  const viewport = await windowSize('social')
  const opened = await openPage(browser, origin, 'social', { channel: true, init: panelInit(options), viewport })
  await opened.page.waitForSelector(options.settings ? '[data-tab]' : '[data-view="wizard"]', { timeout: 5000 })
  return opened
}

const contentScroll = (page) => page.evaluate(() => document.querySelector('.content').scrollTop)

/** Checks the whole height of the open tab: at its top, and scrolled to its end. */
async function checkTab(page, shot) {
  const faults = [...(await findTextOverflow(page)), ...(await findWideScrollbars(page)), ...(await findWrapped(page, '.badge, .chip, .choice, .pill'))]
  await page.screenshot({ path: join(SCREENSHOTS, `${shot}.png`) })
  await scrollAllToEnd(page)
  await page.waitForTimeout(50)
  faults.push(...(await findTextOverflow(page)))
  await page.screenshot({ path: join(SCREENSHOTS, `${shot}-end.png`) })
  return [...new Set(faults)]
}

/** The box of a selector against the window and against another box. */
const boxes = (page, sel, near) =>
  page.evaluate(
    ([a, b]) => {
      const r = (s) => {
        const el = document.querySelector(s)
        if (!el) return null
        const { left, top, right, bottom } = el.getBoundingClientRect()
        return { left, top, right, bottom }
      }
      return { box: r(a), near: r(b), win: { right: innerWidth, bottom: innerHeight } }
    },
    [sel, near],
  )

function placedBeside({ box, near, win }, what) {
  if (!box) return [`no ${what}`]
  const faults = []
  if (box.left < 0 || box.top < 0 || box.right > win.right || box.bottom > win.bottom) faults.push(`${what} at ${JSON.stringify(box)} leaves the window`)
  // Next to its card: touching or within 16 px of it on some side, and overlapping it along the other axis.
  const gapX = Math.max(near.left - box.right, box.left - near.right, 0)
  const gapY = Math.max(near.top - box.bottom, box.top - near.bottom, 0)
  const overlapX = Math.min(box.right, near.right) - Math.max(box.left, near.left)
  const overlapY = Math.min(box.bottom, near.bottom) - Math.max(box.top, near.top)
  if (!((gapY <= 16 && overlapX > 0) || (gapX <= 16 && overlapY > 0))) faults.push(`${what} at ${JSON.stringify(box)} is not beside its card ${JSON.stringify(near)}`)
  return faults
}

export function registerPanelTests(test) {
  test('the control panel draws its wizard in both steps, languages and themes without spilling text', async (browser, origin) => {
    await mkdir(SCREENSHOTS, { recursive: true })
    const problems = []
    for (const [lang, theme] of [['zh', 'dark'], ['en', 'light']]) {
      const { page, problems: seen } = await openPanel(browser, origin, { lang, theme })
      await page.waitForTimeout(250)
      problems.push(...(await findTextOverflow(page)).map((f) => `${lang} step 1: ${f}`))
      await page.screenshot({ path: join(SCREENSHOTS, `panel-wizard-1-${lang}.png`) })
      await page.click('[data-action="continue"]')
      await page.waitForSelector('.skin-card', { timeout: 5000 })
      await page.waitForTimeout(250)
      problems.push(...(await findTextOverflow(page)).map((f) => `${lang} step 2: ${f}`))
      await page.screenshot({ path: join(SCREENSHOTS, `panel-wizard-2-${lang}.png`) })
      await page.close()
      problems.push(...seen)
    }
    if (problems.length) throw new Error(problems.join('; '))
  })

  for (const lang of ['zh', 'en'])
    for (const theme of ['dark', 'light'])
      test(`every control-panel tab in ${lang}, ${theme}, keeps its text in its boxes and opens at its top`, async (browser, origin) => {
        await mkdir(SCREENSHOTS, { recursive: true })
        const { page, problems } = await openPanel(browser, origin, { lang, theme, settings: SET_UP })
        for (const tab of ['assets', 'settings', 'about']) {
          await page.click(`[data-tab="${tab}"]`)
          await page.waitForSelector(`[data-view="${tab}"]`, { timeout: 5000 })
          // the tab before this one was left scrolled to its end
          const top = await contentScroll(page)
          if (top !== 0) problems.push(`${tab} opens scrolled to ${top}`)
          if (tab === 'assets') await page.waitForSelector('[data-section="current"] canvas', { timeout: 5000 })
          await page.waitForTimeout(250)
          problems.push(...(await checkTab(page, `panel-${tab}-${lang}-${theme}`)).map((f) => `${tab}: ${f}`))
        }
        await page.close()
        if (problems.length) throw new Error(problems.join('; '))
      })

  for (const lang of ['zh', 'en'])
    test(`the market's preview and removal confirmation open inside the window beside their card (${lang})`, async (browser, origin) => {
      await mkdir(SCREENSHOTS, { recursive: true })
      const { page, problems } = await openPanel(browser, origin, { lang, settings: SET_UP, imported: 'boy' })
      await page.click('[data-tab="assets"]')
      await page.waitForSelector('[data-skin="boy"]', { timeout: 5000 })
      await page.waitForTimeout(200)
      // The last card lies near the window's bottom edge: the preview has to open upward or beside it.
      for (const id of ['boy', 'dinosaur']) {
        await page.hover(`[data-skin="${id}"] .skin-name`)
        await page.waitForSelector('[data-popover]', { timeout: 2000 })
        await page.waitForTimeout(250)
        problems.push(...placedBeside(await boxes(page, '[data-popover]', `[data-skin="${id}"]`), `the preview of ${id}`))
        problems.push(...(await findTextOverflow(page)).map((f) => `preview of ${id}: ${f}`))
        await page.screenshot({ path: join(SCREENSHOTS, `market-preview-${id}-${lang}.png`) })
        await page.mouse.move(5, 5)
        await page.waitForSelector('[data-popover]', { state: 'detached', timeout: 2000 })
      }
      // Resting on the card long enough for its preview, then ×: the confirmation shows at once, alone.
      await page.hover('[data-skin="boy"] .skin-name')
      await page.waitForSelector('[data-popover]', { timeout: 2000 })
      await page.click('[data-skin="boy"] [data-action="remove"]')
      const shown = await page.evaluate(() => ({
        confirm: document.querySelector('[data-confirm]') !== null,
        preview: document.querySelector('[data-popover]:not(.pop-leave-active)') !== null,
      }))
      if (!shown.confirm) problems.push('no confirmation right after ×')
      if (shown.preview) problems.push('the preview stays over the confirmation')
      await page.waitForTimeout(250)
      problems.push(...placedBeside(await boxes(page, '[data-confirm]', '[data-skin="boy"]'), 'the confirmation'))
      problems.push(...(await findTextOverflow(page)).map((f) => `confirmation: ${f}`))
      await page.screenshot({ path: join(SCREENSHOTS, `market-confirm-${lang}.png`) })
      // Moving over other skins while it is open brings no preview over it.
      await page.hover('[data-skin="dinosaur"] .skin-name')
      await page.waitForTimeout(300)
      if (await page.$('[data-popover]')) problems.push('a preview opened over the confirmation')
      await page.click('[data-confirm] [data-action="cancel"]')
      await page.waitForSelector('[data-confirm]', { state: 'detached', timeout: 2000 })
      await page.close()
      if (problems.length) throw new Error(problems.join('; '))
    })

  test('a long import outcome shows whole and wrapped beside the import buttons at the window\'s bottom edge', async (browser, origin) => {
    await mkdir(SCREENSHOTS, { recursive: true })
    const { page, problems } = await openPanel(browser, origin, { lang: 'zh', settings: SET_UP })
    await page.click('[data-tab="assets"]')
    await page.waitForSelector('[data-action="import-folder"]', { timeout: 5000 })
    const message = '导入失败：/home/someone/Downloads/a-very-long-folder-name-without-any-break-points/skins/pixel-pack-2026/skin.json 缺少 animations.idle 字段，请按格式说明补全后再试。'
    await page.evaluate((m) => {
      window.__answers['plugin:dialog|open'] = '/home/someone/skin'
      window.__answers['import_skin_from_dir'] = { success: false, skin_id: null, message: m }
    }, message)
    // The buttons at the window's bottom edge, as a user finds them before scrolling further.
    await page.evaluate(() => {
      const content = document.querySelector('.content')
      const buttons = document.querySelector('[data-action="import-folder"]').getBoundingClientRect()
      content.scrollTop += buttons.bottom - content.getBoundingClientRect().bottom + 4
    })
    await page.click('[data-action="import-folder"]')
    await page.waitForSelector('[data-status-line]', { timeout: 3000 })
    await page.waitForTimeout(400)
    const line = await page.evaluate(() => {
      const r = document.querySelector('[data-status-line]').getBoundingClientRect()
      const content = document.querySelector('.content').getBoundingClientRect()
      return { top: r.top, bottom: r.bottom, height: r.height, shown: content.bottom, text: document.querySelector('[data-status-line]').textContent }
    })
    if (line.bottom > line.shown + 0.5 || line.top < 0) problems.push(`the status line at ${line.top}..${line.bottom} lies outside the shown ${line.shown} px`)
    if (line.text !== message) problems.push(`the status line reads ${line.text}`)
    if (line.height < 30) problems.push(`the long message does not wrap (${line.height} px tall)`)
    problems.push(...(await findTextOverflow(page)).map((f) => `status: ${f}`))
    await page.screenshot({ path: join(SCREENSHOTS, 'market-import-status.png') })
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
