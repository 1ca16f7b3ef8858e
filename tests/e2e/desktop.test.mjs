// The pet on the desktops users have: a window manager, a compositor, a panel that reserves its strip on
// any edge, scale factors and two monitors. Each case runs on the desktops where it can fail.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { test } from 'node:test'
import { blockedLog, waitingLog } from './agent.mjs'
import { DESKTOPS, sleep, startSession, waitFor } from './harness.mjs'
import { drawnElements, rectOf, settledPet } from './pet.mjs'

const run = promisify(execFile)
const CHECKER = '#3b6e8f'
const CHECKER_RGB = [0x3b, 0x6e, 0x8f]

/** RGB of screen pixels, read from a screenshot of the whole screen. */
async function pixels(s, file, points) {
  const out = []
  for (const [x, y] of points) {
    const { stdout } = await run('convert', [file, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '-depth', '8', 'txt:-'])
    const m = /\((\d+),(\d+),(\d+)/.exec(stdout.split('\n')[1] ?? '')
    out.push(m ? [+m[1], +m[2], +m[3]] : null)
  }
  return out
}

// Points of the idle pet's own area that nothing is drawn on: its four corners.
const corners = (own) => [
  [own.x + 2, own.y + 2],
  [own.x + own.width - 3, own.y + 2],
  [own.x + 2, own.y + own.height - 3],
  [own.x + own.width - 3, own.y + own.height - 3],
]

for (const [name, desktop] of [
  ['bare X', DESKTOPS.bare],
  ['openbox with a compositor', DESKTOPS.composited],
  ['bare X at scale 2', { scale: 2 }],
]) {
  test(`${name}: clicks on the pet's transparent pixels reach the window below, and nothing shows black`, { timeout: 120000 }, async () => {
    const s = await startSession(desktop)
    try {
      await s.completeWizard('en')
      const checker = await s.startChecker({ colour: CHECKER, where: '1920x1080+0+0' })
      // Without a window manager the last window mapped is on top; the pet goes back above the checker.
      let { win, own } = await settledPet(s)
      if (!desktop.wm) await s.xdotool('windowraise', parseInt(win.id, 16))
      await s.xdotool('mousemove', 10, 1000)
      // The greeting bubble goes after a few seconds; the idle pet is left. The monitor's first idle
      // reading may bring a bubble back while the screen is read: that screenshot is taken again.
      let shot
      for (let attempt = 1; ; attempt++) {
        await waitFor('the idle pet', async () => !(await rectOf(s, '.status-bubble')), { timeout: 20000 })
        ;({ win, own } = await settledPet(s))
        shot = await s.screenshot(`desktop-clicks-${name}`)
        const quiet = !(await rectOf(s, '.status-bubble')) && JSON.stringify(await s.petWindow()) === JSON.stringify(win)
        if (quiet || attempt === 5) break
      }
      for (const [i, colour] of (await pixels(s, shot, corners(own))).entries()) {
        assert.deepEqual(colour, CHECKER_RGB, `corner ${i} of the pet shows the window below, not ${colour}`)
      }
      for (const [x, y] of corners(own)) await s.clickAt(x, y)
      await waitFor('the clicks at the checker', () => checker.clicks.length >= 4, { timeout: 15000 }).catch(() => undefined)
      assert.equal(checker.clicks.length, 4, `all four clicks reach the window below: ${JSON.stringify(checker.clicks)}`)
      // The pet itself still takes its clicks. A window that grew or moved between measuring and clicking
      // (a mood starting, say) makes the click miss; that is measured again, not counted against the pet.
      const dpr = (await s.eval('pet', 'devicePixelRatio')) || 1
      for (let attempt = 1; ; attempt++) {
        const before = await s.petWindow()
        const pet = await rectOf(s, '.pet-renderer')
        const seen = checker.clicks.length
        await s.clickAt(before.x + ((pet.left + pet.right) / 2) * dpr, before.y + ((pet.top + pet.bottom) / 2) * dpr)
        await sleep(500)
        if (checker.clicks.length === seen) break
        const after = await s.petWindow()
        const moved = JSON.stringify(before) !== JSON.stringify(after) || JSON.stringify(pet) !== JSON.stringify(await rectOf(s, '.pet-renderer'))
        assert.ok(moved && attempt < 3, `a click on the pet stays with the pet: ${JSON.stringify({ before, after, pet })}`)
      }
    } finally {
      await s.stop()
    }
  })
}

for (const [name, desktop] of [
  ['bare X', DESKTOPS.bare],
  ['openbox', DESKTOPS.openbox],
]) {
  test(`${name}: the hover ends when the pointer leaves the pet`, { timeout: 120000 }, async () => {
    const s = await startSession(desktop)
    try {
      await s.completeWizard('en')
      await settledPet(s)
      const hovering = () => s.eval('pet', `document.querySelector('.pet-app').classList.contains('hovering')`)
      // The pointer goes to where the pet is now; a window that grew or moved since (a mood starting,
      // say) left it beside the pet, so it is moved there again, a pixel apart, until the pet feels it.
      let nudge = 0
      await waitFor(
        'the hover',
        async () => {
          if (await hovering()) return true
          const win = await s.petWindow()
          const pet = await rectOf(s, '.pet-renderer')
          if (!win || !pet) return false
          nudge = 1 - nudge
          await s.xdotool('mousemove', Math.round(win.x + (pet.left + pet.right) / 2) + nudge, Math.round(win.y + (pet.top + pet.bottom) / 2))
          return false
        },
        { timeout: 30000, every: 500 },
      )
      await s.xdotool('mousemove', 200, 700)
      await waitFor('the hover to end', async () => !(await hovering()), { timeout: 15000 })
      await waitFor('the drag hint to go', async () => !(await s.eval('pet', `!!document.querySelector('.drag-hint')`)), { timeout: 15000 })
    } finally {
      await s.stop()
    }
  })
}

// Visible parts of the pet page that must keep apart: the bubble, the notes and each particle.
const PARTS = ['status-bubble', 'reminder-pill', 'dev-strip']
for (const [edge, state, log] of [
  ['top', 'waiting', waitingLog],
  ['bottom', 'waiting', waitingLog],
  ['top', 'blocked', blockedLog],
  ['bottom', 'blocked', blockedLog],
]) {
  test(`a panel at the ${edge}: ${state}, bubble, pill and strip neither overlap nor leave the window`, { timeout: 120000 }, async () => {
    const s = await startSession({ ...DESKTOPS.panel, edge, prepare: log })
    try {
      await s.completeWizard('en')
      await waitFor('the bubble and the pill', async () => (await rectOf(s, '.status-bubble')) && (await rectOf(s, '.reminder-pill')), { timeout: 25000 })
      const { win } = await settledPet(s)
      await sleep(500)
      const { width, height, drawn } = await drawnElements(s)
      const parts = drawn.filter((r) => PARTS.some((p) => r.cls.split(' ').includes(p)))
      assert.ok(parts.length >= 2, `bubble and pill are drawn: ${JSON.stringify(parts)}`)
      for (const r of drawn) {
        assert.ok(r.left >= -1 && r.top >= -1 && r.right <= width + 1 && r.bottom <= height + 1, `${r.cls} inside the window: ${JSON.stringify(r)}`)
      }
      for (let i = 0; i < parts.length; i++) {
        for (let j = i + 1; j < parts.length; j++) {
          const [a, b] = [parts[i], parts[j]]
          const overlap = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
          assert.ok(!overlap, `${a.cls} ${JSON.stringify(a)} and ${b.cls} ${JSON.stringify(b)} keep apart`)
        }
      }
      // The panel's strip is outside the work area: the window stays off it.
      const host = await s.trayHost()
      const onPanel = win.x < host.x + host.width && host.x < win.x + win.width && win.y < host.y + host.height && host.y < win.y + win.height
      assert.ok(!onPanel, `the pet window ${JSON.stringify(win)} stays off the panel ${JSON.stringify(host)}`)
      await s.screenshot(`desktop-panel-${edge}-${state}`)
    } finally {
      await s.stop()
    }
  })
}

test('openbox: a full-screen window of another program does not cover the pet', { timeout: 120000 }, async () => {
  const s = await startSession(DESKTOPS.openbox)
  try {
    await s.completeWizard('en')
    const { win } = await settledPet(s)
    const full = await s.startChecker({ name: 'fullscreen', colour: CHECKER, where: 'fullscreen' })
    await waitFor('the full-screen window', async () => (await s.windows()).some((w) => w.name === 'fullscreen' && w.width === 1920 && w.height === 1080))
    await s.xdotool('windowactivate', '--sync', parseInt(full.window.id, 16)).catch(() => undefined)
    const { win: now } = await settledPet(s)
    const pet = await rectOf(s, '.pet-renderer')
    await s.clickAt(now.x + (pet.left + pet.right) / 2, now.y + (pet.top + pet.bottom) / 2)
    // The sprite moves within its box as it reacts to the click: a grid over the box, read until
    // some point of it shows the pet rather than the full-screen window's colour.
    const grid = []
    for (let i = 1; i <= 5; i++) for (let j = 1; j <= 5; j++) grid.push([now.x + pet.left + (pet.width * i) / 6, now.y + pet.top + (pet.height * j) / 6])
    await waitFor('the pet drawn over the full-screen window', async () => {
      const shot = await s.screenshot('desktop-fullscreen')
      return (await pixels(s, shot, grid)).some((c) => c && JSON.stringify(c) !== JSON.stringify(CHECKER_RGB))
    })
    assert.deepEqual(full.clicks, [], 'the click on the pet does not land on the full-screen window')
    assert.ok(Math.abs(now.x - win.x) < 200, 'the pet kept its place')
  } finally {
    await s.stop()
  }
})

test('openbox: a larger skin at the right edge keeps the pet on screen', { timeout: 120000 }, async () => {
  const s = await startSession(DESKTOPS.openbox)
  try {
    await s.completeWizard('en')
    const { own: before } = await settledPet(s)
    assert.ok(before.x + before.width >= 1900, `the pet starts by the right edge: ${JSON.stringify(before)}`)
    await s.eval('social', `localStorage.setItem('orvika-skin', 'dinosaur'); localStorage.setItem('kestro-skin', 'dinosaur'); true`)
    await waitFor('the larger pet', async () => (await s.eval('pet', 'document.querySelector(".pet-app").getBoundingClientRect().width')) === 80, { timeout: 15000 })
    const { win, own } = await settledPet(s)
    assert.equal(own.width, 80)
    assert.ok(own.x + own.width <= 1920 && own.x >= 0, `the pet's own area ${JSON.stringify(own)} lies on screen`)
    assert.ok(win.x + win.width <= 1920, `and so does its window ${JSON.stringify(win)}`)
    const fab = await rectOf(s, '.tasks-fab')
    assert.ok(win.x + fab.right <= 1920, 'the tasks button is whole')
    await s.screenshot('desktop-larger-skin')
  } finally {
    await s.stop()
  }
})

test('openbox with a compositor: the window holds its size for 10 s while the bubble bobs', { timeout: 120000 }, async () => {
  const s = await startSession({ ...DESKTOPS.composited, prepare: waitingLog })
  try {
    await s.completeWizard('en')
    await waitFor('the bobbing bubble', async () => !!(await s.eval('pet', `document.querySelector('.status-bubble.mini-alert')`)), { timeout: 25000 })
    const { win } = await settledPet(s)
    const sizes = new Set()
    for (const end = Date.now() + 10000; Date.now() < end; ) {
      const w = await s.petWindow(0)
      if (w) sizes.add(`${w.width}x${w.height}+${w.x}+${w.y}`)
      await sleep(250)
    }
    assert.deepEqual([...sizes], [`${win.width}x${win.height}+${win.x}+${win.y}`])
  } finally {
    await s.stop()
  }
})

// The frames the tray pump draws, each scaled to `side` by the nearest pixel, as the tray must show them.
const EXPECTED_TRAY = (side) => `(async () => {
  const skin = JSON.parse(await (await new Promise((ok) => { const x = new XMLHttpRequest(); x.open('GET', '/skins/vita/skin.json'); x.onload = () => ok({ json: async () => x.responseText }); x.send() })).json())
  const a = skin.animations.idle
  const img = new Image(); img.src = '/skins/vita/' + a.file; await img.decode()
  const frames = []
  for (let f = 0; f < a.sprite.frameCount; f++) {
    const c = document.createElement('canvas'); c.width = c.height = 44
    const g = c.getContext('2d'); g.imageSmoothingEnabled = false
    const i = (a.sprite.startFrame ?? 0) + f
    g.drawImage(img, (i % a.sprite.columns) * a.sprite.frameWidth, Math.floor(i / a.sprite.columns) * a.sprite.frameHeight, a.sprite.frameWidth, a.sprite.frameHeight, 0, 0, 44, 44)
    const d = g.getImageData(0, 0, 44, 44).data
    const out = []
    for (let y = 0; y < ${side}; y++) for (let x = 0; x < ${side}; x++) {
      const sx = Math.floor(((2 * x + 1) * 44) / (2 * ${side})), sy = Math.floor(((2 * y + 1) * 44) / (2 * ${side}))
      const k = (sy * 44 + sx) * 4
      out.push([d[k], d[k + 1], d[k + 2], d[k + 3]])
    }
    frames.push(out)
  }
  return frames
})()`

for (const scale of [1, 1.5]) {
  test(`scale ${scale}: the tray icon shows the pet's frame scaled by the nearest pixel, whole`, { timeout: 120000 }, async () => {
    const s = await startSession({ scale })
    try {
      await s.completeWizard('en')
      const icon = await waitFor('the tray icon', () => s.trayIcon())
      const side = Math.min(icon.width, icon.height)
      const frames = await s.eval('pet', EXPECTED_TRAY(side))
      // Pixels the frame draws fully must match exactly, wherever in the icon's window the square sits;
      // the others are the tray's own background.
      const matches = async () => {
        const file = await s.screenshot(`desktop-tray-${scale}`)
        const { stdout } = await run('convert', [file, '-crop', `${icon.width}x${icon.height}+${icon.x}+${icon.y}`, '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 20 })
        const at = (ox, oy, i) => ((oy + Math.floor(i / side)) * icon.width + ox + (i % side)) * 3
        for (let oy = 0; oy + side <= icon.height; oy++) {
          for (let ox = 0; ox + side <= icon.width; ox++) {
            const same = (frame) => frame.every(([r, g, b, a], i) => a < 255 || (stdout[at(ox, oy, i)] === r && stdout[at(ox, oy, i) + 1] === g && stdout[at(ox, oy, i) + 2] === b))
            if (frames.some(same)) return true
          }
        }
        return false
      }
      await waitFor('a tray frame that is the nearest-pixel scaling of a pet frame', matches, { timeout: 10000, every: 150 })
    } finally {
      await s.stop()
    }
  })
}
