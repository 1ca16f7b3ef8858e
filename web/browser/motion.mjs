// The pet page's endless motions must move in steps: a smoothly eased endless animation makes the
// engine draw and composite the pet window on every display frame, all day long.
import { openPage } from './pages.mjs'

const STEP_MS = 125

/** Every animation on the page that never ends, with its keyframes' timing. */
const endless = () =>
  document
    .getAnimations()
    .filter((a) => a.effect.getComputedTiming().iterations === Infinity)
    .map((a) => ({ name: a.animationName, easings: a.effect.getKeyframes().map((k) => k.easing) }))

export function registerMotionTests(test) {
  test('every endless motion of the pet box moves in steps, in each state that has one', async (browser, origin) => {
    const { page, problems } = await openPage(browser, origin, 'pet')
    await page.waitForSelector('.pet-renderer', { timeout: 5000 })
    const states = [
      ['', ['breathing'], 'breathe'],
      ['', ['attention-high'], 'alert-bob'],
      ['mini-watch', ['attention-high'], 'soft-watch-glow'],
      ['', ['mini-pulse-watch'], 'soft-watch-glow'],
      ['', ['mini-pulse-prompt'], 'alert-bob'],
      ['', ['mini-pulse-urgent'], 'alert-bob'],
      ['', ['mood-sleepy'], 'mood-breathe-slow'],
      ['', ['mood-excited'], 'mood-excited-shake'],
    ]
    for (const [container, classes, wanted] of states) {
      const seen = await page.evaluate(
        async ([container, classes, endlessText]) => {
          const endless = new Function(`return (${endlessText})()`)
          const canvas = document.querySelector('.pet-canvas')
          const box = document.querySelector('.pet-renderer')
          canvas.className = `pet-canvas ${container}`
          box.className = `pet-renderer ${classes.join(' ')}`
          // The states with a pulse give it a cycle; idle gives none.
          box.style.setProperty('--pulse-cycle-ms', '1800ms')
          const ownOf = () => box.getAnimations().find((a) => a.effect.getComputedTiming().iterations === Infinity)
          await new Promise((r) => setTimeout(r, 300))
          const from = Number(ownOf()?.currentTime)
          // The box's look, sampled while the motion runs: it must change.
          const looks = new Set()
          for (let i = 0; i < 13; i++) {
            looks.add(`${getComputedStyle(box).transform} ${getComputedStyle(box).translate} ${getComputedStyle(box).filter}`)
            await new Promise((r) => setTimeout(r, 100))
          }
          const own = ownOf()
          // Held, the motion is moved to its own time when it reaches a new step: it can lag by one step.
          const duration = Number(own?.effect.getComputedTiming().duration)
          const offsets = (own?.effect.getKeyframes() ?? []).map((k) => k.computedOffset)
          const longestStep = Math.max(0, ...offsets.slice(1).map((o, i) => (o - offsets[i]) * duration))
          return { animations: endless(), moved: looks.size > 1, paced: own?.playState === 'paused', ran: Number(own?.currentTime) - from, longestStep }
        },
        [container, classes, endless.toString()],
      )
      const where = `${container} ${classes.join(' ')}`.trim()
      if (!seen.animations.some((a) => a.name === wanted)) problems.push(`${where}: no ${wanted} (${JSON.stringify(seen.animations)})`)
      for (const a of seen.animations) {
        if (!a.easings.every((e) => /^steps\(1(, end)?\)$|^step-end$/.test(e))) problems.push(`${where}: ${a.name} eases ${a.easings.join(' ')}`)
      }
      if (!seen.moved) problems.push(`${where}: the box did not move in 1.3 s`)
      // The sprite plays: the box's motion waits for its frames and keeps its own time, give or take a step.
      if (!seen.paced || !(Math.abs(seen.ran - 1300) < 300 + seen.longestStep)) {
        problems.push(`${where}: not paced by the sprite (${seen.paced}, ${seen.ran} ms in 1.3 s, steps up to ${seen.longestStep} ms)`)
      }
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })

  test('sleepy and excited particles fly in steps on one shared beat that the page keeps', async (browser, origin) => {
    const { page, problems } = await openPage(browser, origin, 'pet')
    await page.waitForSelector('.pet-renderer', { timeout: 5000 })
    for (const [mood, selector] of [['sleepy', '.me-zzz'], ['excited', '.me-smoke']]) {
      const { first, later } = await page.evaluate(
        async ([mood, selector]) => {
          const pet = document.querySelector('[data-v-app]').__vue_app__.config.globalProperties.$pinia._s.get('pet')
          pet.setMood(mood)
          await new Promise((r) => setTimeout(r, 700))
          const read = () =>
            [...document.querySelectorAll(selector)].flatMap((el) =>
              el.getAnimations().map((a) => ({
                id: el.dataset.particle,
                state: a.playState,
                easings: a.effect.getKeyframes().map((k) => k.easing),
                // Time into the flight itself, past the particle's delay.
                flown: Number(a.currentTime) - a.effect.getTiming().delay,
              })),
            )
          const first = read()
          await new Promise((r) => setTimeout(r, 300))
          return { first, later: read() }
        },
        [mood, selector],
      )
      if (first.length < 2) problems.push(`${mood}: ${first.length} particles in flight`)
      for (const f of first) {
        if (!f.easings.every((e) => /^steps\(1(, end)?\)$|^step-end$/.test(e))) problems.push(`${mood}: eases ${f.easings[0]}`)
        // Paused between the beats, so the engine has nothing to do between two steps.
        if (f.state !== 'paused') problems.push(`${mood}: a flight is ${f.state}`)
        const off = ((f.flown % STEP_MS) + STEP_MS) % STEP_MS
        if (f.flown > 0 && Math.min(off, STEP_MS - off) > 0.01) problems.push(`${mood}: a flight is ${off.toFixed(2)} ms off the beat`)
      }
      const moved = later.some((l) => first.some((f) => f.id === l.id && l.flown > f.flown))
      if (!moved) problems.push(`${mood}: no particle moved in 300 ms`)
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
