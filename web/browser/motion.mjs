// The pet page's endless motions must move in steps: a smoothly eased endless animation makes the
// engine draw and composite the pet window on every display frame, all day long.
import { openPage } from './pages.mjs'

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

  test('sleepy and excited particles are drawn on one canvas that moves them, with no element of theirs animating', async (browser, origin) => {
    const { page, problems } = await openPage(browser, origin, 'pet')
    await page.waitForSelector('.pet-renderer', { timeout: 5000 })
    for (const [mood, selector] of [['sleepy', '.me-zzz'], ['excited', '.me-smoke']]) {
      const seen = await page.evaluate(
        async ([mood, selector]) => {
          const pet = document.querySelector('[data-v-app]').__vue_app__.config.globalProperties.$pinia._s.get('pet')
          pet.setMood(mood)
          await new Promise((r) => setTimeout(r, 700))
          const canvas = document.querySelector('.mood-effect canvas')
          const picture = () => {
            const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data
            let lit = 0
            let sum = 0
            for (let i = 3; i < d.length; i += 4) {
              if (d[i] > 0) lit++
              sum = (sum * 31 + d[i] + d[i - 1]) % 1000000007
            }
            return { lit, sum }
          }
          const first = picture()
          const markers = document.querySelectorAll(selector).length
          const animating = document.querySelector('.mood-effect').getAnimations({ subtree: true }).length
          // Asleep the z's step on the sprite's frames, two a second.
          await new Promise((r) => setTimeout(r, 1000))
          const later = picture()
          pet.setMood('normal')
          return { first, later, markers, animating }
        },
        [mood, selector],
      )
      if (seen.markers < 2) problems.push(`${mood}: ${seen.markers} particles in flight`)
      if (seen.animating > 0) problems.push(`${mood}: ${seen.animating} animations among the particles`)
      if (seen.first.lit === 0) problems.push(`${mood}: nothing drawn`)
      if (seen.first.sum === seen.later.sum) problems.push(`${mood}: no particle moved in a second`)
    }
    await page.close()
    if (problems.length) throw new Error(problems.join('; '))
  })
}
