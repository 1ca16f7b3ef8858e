// The control panel with the keyboard alone, as someone without a pointer works it: the wizard keeps
// focus on itself and finishes, skins, theme and language change, Escape closes what floats, and the
// focused control always shows a ring (pictures in build/screenshots).
import { mkdir } from 'node:fs/promises'
import { join } from 'node:path'
import { openPage } from './pages.mjs'
import { SCREENSHOTS } from './paths.mjs'
import { windowSize } from './tasks.mjs'

const SKINS = ['vita', 'dinosaur', 'doux', 'mort', 'tard', 'line', 'glube', 'boy']

const init = (settings) => `
  localStorage.setItem('orvika-lang', 'zh');
  localStorage.setItem('orvika-theme', 'dark');
  ${settings ? `localStorage.setItem('orvika-settings', ${JSON.stringify(JSON.stringify(settings))});` : ''}
  window.__answers = { 'list_skins': ${JSON.stringify(SKINS)}.map((id) => ({ id, builtin: id !== 'boy' })) };
`

/** The focused element: a selector-like name, where it sits, and how its focus ring is drawn. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement
    if (!el || el === document.body) return null
    const cs = getComputedStyle(el)
    const data = [...el.attributes].filter((a) => a.name.startsWith('data-')).map((a) => `[${a.name}="${a.value}"]`).join('')
    const panel = document.querySelector('.social-panel')
    return {
      name: `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}${data}`,
      inWizard: !!el.closest('.wizard-card'),
      ring: { style: cs.outlineStyle, width: parseFloat(cs.outlineWidth), color: cs.outlineColor },
      want: getComputedStyle(panel).getPropertyValue('--panel-focus').trim(),
      card: el.closest('[data-skin]')?.getAttribute('data-skin') ?? null,
    }
  })

const hexToRgb = (hex) => {
  const v = parseInt(hex.replace('#', ''), 16)
  return `rgb(${v >> 16}, ${(v >> 8) & 255}, ${v & 255})`
}

/** Presses Tab (or Shift+Tab) until `matches` holds for the focused element, checking every stop on the way. */
async function tabTo(page, what, matches, { back = false, max = 40, check } = {}) {
  for (let i = 0; i < max; i++) {
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab')
    const f = await focused(page)
    check?.(f)
    if (f && matches(f)) return f
  }
  throw new Error(`Tab never reached ${what}`)
}

const ringFaults = (f, where) => {
  if (!f) return [`${where}: nothing has focus`]
  if (f.ring.style === 'none' || f.ring.width < 2 || f.ring.color !== hexToRgb(f.want)) return [`${where}: ${f.name} shows no focus ring (${JSON.stringify(f.ring)})`]
  return []
}

export function registerKeyboardTests(test) {
  test('the first-run wizard goes from language to finish with the keyboard alone, focus never leaving it', async (browser, origin) => {
    await mkdir(SCREENSHOTS, { recursive: true })
    const viewport = await windowSize('social')
    const { page, problems } = await openPage(browser, origin, 'social', { channel: true, init: init(null), viewport })
    await page.waitForSelector('[data-view="wizard"] [data-lang]', { timeout: 5000 })
    const stayIn = (f) => {
      if (f && !f.inWizard) problems.push(`focus left the wizard for ${f.name}`)
      if (!f) problems.push('focus left the wizard for the page itself')
    }
    // Opening, the wizard holds focus on the chosen language.
    await page.waitForFunction(() => document.activeElement?.matches('[data-lang="zh"]'), null, { timeout: 2000 }).catch(() => problems.push('the wizard opens without focus'))
    let f = await tabTo(page, 'English', (x) => x.name.includes('data-lang="en"'), { check: stayIn })
    problems.push(...ringFaults(f, 'dark step 1'))
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.documentElement.lang === 'en', null, { timeout: 2000 }).catch(() => problems.push('Enter on English did not switch the language'))
    await tabTo(page, 'Continue', (x) => x.name.includes('data-action="continue"'), { check: stayIn })
    // From the last control Tab comes back to the first, never into the sidebar behind.
    await tabTo(page, 'the first card again', (x) => x.name.includes('data-lang="zh"'), { check: stayIn, max: 3 })
    await tabTo(page, 'Continue from behind', (x) => x.name.includes('data-action="continue"'), { back: true, check: stayIn, max: 3 })
    await page.keyboard.press('Space')
    await page.waitForSelector('.wizard-card[data-step="2"]', { timeout: 2000 })
    await tabTo(page, 'the light theme', (x) => x.name.includes('data-theme="light"'), { check: stayIn })
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.documentElement.classList.contains('theme-light'), null, { timeout: 2000 }).catch(() => problems.push('Enter on Light did not switch the theme'))
    f = await tabTo(page, 'the Dinosaur card', (x) => x.name.includes('data-skin="dinosaur"'), { check: stayIn })
    problems.push(...ringFaults(f, 'light step 2'))
    await page.keyboard.press('Space')
    await page.screenshot({ path: join(SCREENSHOTS, 'keyboard-wizard-2.png') })
    await tabTo(page, 'Finish', (x) => x.name.includes('data-action="finish"'), { check: stayIn })
    await tabTo(page, 'the first control again', (x) => x.name.includes('data-mode'), { check: stayIn, max: 3 })
    await tabTo(page, 'Finish from behind', (x) => x.name.includes('data-action="finish"'), { back: true, check: stayIn, max: 3 })
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-view="wizard"]', { state: 'detached', timeout: 2000 })
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('orvika-settings')))
    const skin = await page.evaluate(() => localStorage.getItem('orvika-skin'))
    if (!stored?.initialSetupCompleted || stored.preferredLang !== 'en') problems.push(`settings after finishing: ${JSON.stringify(stored)}`)
    if (skin !== 'dinosaur') problems.push(`skin after finishing: ${skin}`)
    await page.close()
    if (problems.length) throw new Error([...new Set(problems)].join('; '))
  })

  test('the control panel changes skin, theme and language from the keyboard, and Escape closes the preview and the confirmation', async (browser, origin) => {
    await mkdir(SCREENSHOTS, { recursive: true })
    const viewport = await windowSize('social')
    const settings = { nickname: 'Mika', initialSetupCompleted: true, workspaceMode: 'developer', preferredLang: 'zh' }
    const { page, problems } = await openPage(browser, origin, 'social', { channel: true, init: init(settings), viewport })
    await page.waitForSelector('[data-skin="boy"] .skin-pick', { timeout: 5000 })
    // A skin card takes focus with its ring, and Enter makes it the current skin.
    let f = await tabTo(page, 'the Doux card', (x) => x.card === 'doux' && x.name.startsWith('button.skin-pick'))
    problems.push(...ringFaults(f, 'dark market'))
    // Resting on a card opens its preview; Escape closes it.
    await page.waitForSelector('[data-popover]', { timeout: 2000 }).catch(() => problems.push('no preview for the focused card'))
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-popover]', { state: 'detached', timeout: 2000 }).catch(() => problems.push('Escape left the preview open'))
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-skin="doux"].active', { timeout: 2000 }).catch(() => problems.push('Enter on a card did not choose it'))
    // An imported skin's ×: the question takes focus, Escape closes it and gives focus back to the ×.
    await tabTo(page, "the imported skin's ×", (x) => x.card === 'boy' && x.name.includes('data-action="remove"'))
    await page.keyboard.press('Enter')
    await page.waitForSelector('[data-confirm]', { timeout: 2000 })
    f = await focused(page)
    if (!f?.name.includes('data-action="cancel"')) problems.push(`the confirmation opened with focus on ${f?.name}`)
    await page.screenshot({ path: join(SCREENSHOTS, 'keyboard-confirm.png') })
    await page.keyboard.press('Escape')
    await page.waitForSelector('[data-confirm]', { state: 'detached', timeout: 2000 }).catch(() => problems.push('Escape left the confirmation open'))
    f = await focused(page)
    if (!(f?.card === 'boy' && f.name.includes('data-action="remove"'))) problems.push(`after Escape focus is on ${f?.name}`)
    if (await page.evaluate(() => window.__calls.some((c) => c.cmd === 'remove_skin'))) problems.push('Escape removed the skin')

    // Settings by its key, then theme and language there.
    await page.keyboard.press('2')
    await page.waitForSelector('[data-view="settings"]', { timeout: 2000 })
    await tabTo(page, 'the light theme', (x) => x.name.includes('data-theme="light"'))
    await page.keyboard.press('Space')
    await page.waitForFunction(() => document.documentElement.classList.contains('theme-light'), null, { timeout: 2000 }).catch(() => problems.push('Space on Light did not switch the theme'))
    f = await tabTo(page, 'English', (x) => x.name.includes('data-lang="en"'), { back: true })
    problems.push(...ringFaults(f, 'light settings'))
    await page.screenshot({ path: join(SCREENSHOTS, 'keyboard-settings-light.png') })
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.documentElement.lang === 'en' && document.querySelector('[data-tab="settings"]').textContent.includes('Settings'), null, { timeout: 2000 }).catch(() => problems.push('Enter on English did not switch the language'))
    // The sidebar's toggle too.
    await tabTo(page, 'the language toggle', (x) => x.name.includes('data-action="lang-toggle"'), { back: true })
    await page.keyboard.press('Enter')
    await page.waitForFunction(() => document.documentElement.lang === 'zh-CN', null, { timeout: 2000 }).catch(() => problems.push('Enter on the toggle did not switch the language'))
    await page.close()
    if (problems.length) throw new Error([...new Set(problems)].join('; '))
  })
}
