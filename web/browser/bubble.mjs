// Browser checks of the pet's speech bubble in each tone, with the reminder pill and developer strip
// (screenshots land in build/bubble-shots for a look by eye).
import { mkdir } from 'node:fs/promises'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..')
export const BUBBLE_SHOTS = join(WEB, '..', 'build', 'bubble-shots')

/** The workflow inputs that bring each tone, and the background the tone must paint. */
const TONES = [
  ['blocked', [{ workflowState: 'blocked', workflowMessage: '构建失败，需要你看一眼', nextAction: 'Open the build log', interventionTask: { status: 'error', recommendedAction: 'Retry' } }], 'rgba(127, 29, 29, 0.95)'],
  ['intervention', [{ interventionTask: { status: 'running', interventionHint: 'Two ways forward', interventionReason: 'The migration touches 40 files', suggestedActions: ['Split it', 'Go ahead'] } }], 'rgba(180, 83, 9, 0.95)'],
  ['waiting', [{ reminderNeeded: true, workflowState: 'waiting_input', nextAction: 'Approve the plan 🚀', focusTask: { title: 'Codex', waitingFor: 'your approval' } }], 'rgba(146, 64, 14, 0.94)'],
  ['warning', [{ riskItems: [{ level: 'high', title: 'Tests are failing', detail: '3 suites red since 10 min', source: 'ci' }] }], 'rgba(120, 53, 15, 0.94)'],
  ['success', [{ workflowState: 'working' }, { workflowState: 'review', workflowMessage: '这一步做完了，可以复盘', nextAction: 'Read the diff' }], 'rgba(22, 101, 52, 0.93)'],
  ['working', [{ workflowState: 'multi_tool', workflowMessage: 'Two agents at work', focusTask: { title: 'Refactor' }, monitorIssueSummary: 'Issue：Cursor Unavailable' }], 'rgba(30, 64, 175, 0.94)'],
  ['calm', [{ workflowMessage: '一切安静，随时待命', healthSummary: 'Health: active 2 / idle 1' }], 'rgba(15, 23, 42, 0.92)'],
]

export async function buildBubbleHarness(outDir) {
  await build({
    configFile: join(WEB, 'vite.config.ts'),
    root: join(WEB, 'browser', 'bubble'),
    base: '/bubble/',
    publicDir: false,
    logLevel: 'error',
    build: { outDir: join(outDir, 'bubble'), emptyOutDir: true },
  })
}

async function openHarness(browser, origin) {
  const page = await browser.newPage({ viewport: { width: 300, height: 260 }, deviceScaleFactor: 2 })
  const problems = []
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`))
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`))
  // Chinese pages, as on a Chinese system, so the CJK texts are drawn too
  await page.addInitScript(() => localStorage.setItem('orvika-lang', 'zh'))
  await page.goto(`${origin}/bubble/index.html`)
  await page.waitForFunction(() => typeof window.__bubble === 'object')
  return { page, problems }
}

export function registerBubbleTests(test) {
  for (const [tone, records, background] of TONES) {
    test(`the speech bubble draws in tone ${tone} above the pet`, async (browser, origin) => {
      const { page, problems } = await openHarness(browser, origin)
      await page.evaluate((r) => window.__bubble.sync(r), records)
      const bubble = page.locator(`.status-bubble.tone-${tone}`)
      await bubble.waitFor({ state: 'visible', timeout: 2000 })
      // let the entering transition finish before measuring and taking the picture
      await page.waitForTimeout(250)
      const look = await page.evaluate(() => {
        const el = document.querySelector('.status-bubble')
        const box = el.getBoundingClientRect()
        const canvas = document.querySelector('.pet-canvas').getBoundingClientRect()
        return {
          background: getComputedStyle(el).backgroundColor,
          gapAbove: canvas.top - box.bottom,
          offCentre: Math.abs(box.left + box.width / 2 - (canvas.left + canvas.width / 2)),
          width: box.width,
        }
      })
      await mkdir(BUBBLE_SHOTS, { recursive: true })
      await page.screenshot({ path: join(BUBBLE_SHOTS, `${tone}.png`) })
      await page.close()
      if (look.background !== background) problems.push(`background ${look.background}, expected ${background}`)
      // 8 px above the container, lifted by at most 2 px by the mini mode
      if (look.gapAbove < 7.5 || look.gapAbove > 10.5) problems.push(`bubble ends ${look.gapAbove} px above the pet`)
      if (look.offCentre > 1) problems.push(`bubble is ${look.offCentre} px off centre`)
      if (look.width < 96 || look.width > 236) problems.push(`bubble width ${look.width}`)
      if (problems.length) throw new Error(problems.join('; '))
    })
  }

  test('the reminder pill and developer strip follow the monitor, and the idle bubble hides by itself', async (browser, origin) => {
    const { page, problems } = await openHarness(browser, origin)
    await page.evaluate(() =>
      window.__bubble.monitor({
        workflowState: 'blocked',
        reminderNeeded: true,
        workflowMessage: '<b>build</b> 卡住了',
        activeProviderCount: 2,
        providers: [
          { providerId: 'a', providerName: 'A', activity: 'active_high' },
          { providerId: 'b', providerName: 'B', activity: 'active_low' },
        ],
        monitorHealth: { level: 'ok', sourceStates: [{ sourceId: 'cursor', sourceName: 'Cursor', state: 'unavailable' }] },
      }),
    )
    const pill = page.locator('.reminder-pill.tone-blocked')
    await pill.waitFor({ state: 'visible', timeout: 2000 })
    const pillText = await pill.textContent()
    if (pillText.trim() !== '<b>build</b> 卡住了') problems.push(`pill text ${JSON.stringify(pillText)}`)
    if ((await page.locator('.reminder-pill b').count()) > 0) problems.push('pill rendered markup')
    const strip = (await page.locator('.dev-strip.tone-blocked').textContent()).replace(/\s+/g, ' ').trim()
    if (!strip.includes('阻塞中') || !strip.includes('2 工具') || !strip.includes('Cursor 失联')) problems.push(`strip text ${strip}`)
    await page.waitForTimeout(250)
    await mkdir(BUBBLE_SHOTS, { recursive: true })
    await page.screenshot({ path: join(BUBBLE_SHOTS, 'pill-and-strip.png') })

    await page.evaluate(() => window.__bubble.sync([{ workflowMessage: 'All quiet' }]))
    await page.locator('.status-bubble.tone-calm').waitFor({ state: 'visible', timeout: 1000 })
    await page.locator('.status-bubble').waitFor({ state: 'detached', timeout: 4000 })
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
