// The tasks bubble in the real program: placed below a pet in the upper half of the screen and above
// one in the lower half, its tail always on the pet's side with its tip over the pet's centre.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { after, before, test } from 'node:test'
import { sleep, startSession, waitFor } from './harness.mjs'
import { ownArea } from './pet.mjs'

const run = promisify(execFile)
const BUBBLE_TITLE = '岚豆任务气泡'

let s
before(async () => {
  s = await startSession({ edge: 'top', align: 'right' })
  await s.completeWizard('en')
  // The pet first goes under the tray once its page has sized it; moving it before that is undone.
  let last = null
  let stableSince = Date.now()
  await waitFor('the pet to settle under the tray', async () => {
    const w = await s.petWindow()
    const key = w && `${w.x},${w.y}`
    if (key !== last) [last, stableSince] = [key, Date.now()]
    return key && Date.now() - stableSince > 1500
  })
})
after(() => s?.stop())

// Moves the pet's window; what the bubble anchors to is the pet's own area, which the window grows around.
async function movePet(x, y) {
  const env = { ...process.env, DISPLAY: s.display }
  const move = async () => {
    const pet = await s.petWindow()
    if (pet) await run('xdotool', ['windowmove', String(parseInt(pet.id, 16)), String(x), String(y)], { env })
  }
  await move()
  return waitFor('the pet at its new place', async () => {
    const a = await s.petWindow()
    const first = await ownArea(s, a)
    await sleep(200)
    const b = await s.petWindow()
    if (!a || !b || a.x !== b.x || a.y !== b.y || a.width !== b.width || a.height !== b.height) return null
    // A placement still on its way may have put it back under the tray: move it again.
    if (Math.abs(b.x - x) > 300 || Math.abs(b.y - y) > 300) return void (await move())
    // The page lays the pet out inside a window that grew or shrank a moment after the window did.
    const own = await ownArea(s, b)
    return own && JSON.stringify(own) === JSON.stringify(first) ? own : null
  })
}

const bubbleWindow = async () => (await s.windows()).find((w) => w.name === BUBBLE_TITLE) ?? null

// Where the tail's tip is on the screen, which way it points, and where the bubble's box is.
const TAIL = `(() => {
  const wrap = document.querySelector('.bubble-wrap')
  const box = document.querySelector('.bubble').getBoundingClientRect()
  const tail = document.querySelector('[data-tail]').getBoundingClientRect()
  const placement = wrap.classList.contains('placement-top') ? 'top' : wrap.classList.contains('placement-bottom') ? 'bottom' : null
  return { placement, tipX: tail.left + tail.width / 2, tailTop: tail.top, tailBottom: tail.bottom, boxTop: box.top, boxBottom: box.bottom }
})()`

for (const [half, y] of [
  ['upper', 150],
  ['lower', 800],
]) {
  test(`with the pet in the ${half} half of the screen the bubble's tail points at it`, { timeout: 60000 }, async () => {
    // A case that failed with the bubble open leaves it so: close it, since the button toggles it.
    if (await bubbleWindow()) {
      await s.click('pet', '.tasks-fab')
      await waitFor('the bubble left open to hide', async () => !(await bubbleWindow()))
    }
    const pet = await movePet(900, y)
    assert.ok(await s.click('pet', '.tasks-fab'), 'the pet page has its tasks button')
    const bubble = await waitFor('the bubble window', bubbleWindow)
    // The anchor reaches the page after the window has moved.
    const side = half === 'upper' ? 'bottom' : 'top'
    const tail = await waitFor(`the tail on the ${side}`, async () => {
      const t = await s.eval('tasks', TAIL)
      return t?.placement === side ? t : null
    })
    await s.screenshot(`bubble-tail-${half}`)
    const petCentre = pet.x + pet.width / 2
    if (half === 'upper') {
      assert.ok(bubble.y >= pet.y + pet.height, `the bubble ${JSON.stringify(bubble)} sits below the pet ${JSON.stringify(pet)}`)
      assert.equal(tail.placement, 'bottom')
      assert.ok(tail.tailTop < tail.boxTop - 12, `the tail stands out above the bubble: ${JSON.stringify(tail)}`)
      assert.ok(tail.tailBottom < tail.boxBottom, 'and not below it')
    } else {
      assert.ok(bubble.y + bubble.height <= pet.y, `the bubble ${JSON.stringify(bubble)} sits above the pet ${JSON.stringify(pet)}`)
      assert.equal(tail.placement, 'top')
      assert.ok(tail.tailBottom > tail.boxBottom + 12, `the tail stands out below the bubble: ${JSON.stringify(tail)}`)
      assert.ok(tail.tailTop > tail.boxTop, 'and not above it')
    }
    assert.ok(Math.abs(bubble.x + tail.tipX - petCentre) <= 2, `the tip at ${bubble.x + tail.tipX} is over the pet's centre ${petCentre}`)
    assert.ok(await s.click('pet', '.tasks-fab'))
    await waitFor('the bubble to hide', async () => !(await bubbleWindow()))
  })
}
