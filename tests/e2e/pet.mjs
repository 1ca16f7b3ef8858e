// What the pet page draws, read from inside the page: the visible elements and whether each lies in the window.
import assert from 'node:assert/strict'
import { sleep, waitFor } from './harness.mjs'

// Every element that paints (not hidden, not fully transparent along its ancestors, not empty) with its rectangle.
const DRAWN = `(() => {
  const seen = (el) => {
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const cs = getComputedStyle(e)
      if (cs.display === 'none' || cs.visibility === 'hidden' || parseFloat(cs.opacity) === 0) return false
    }
    return true
  }
  const out = []
  for (const el of document.querySelectorAll('#app *')) {
    const r = el.getBoundingClientRect()
    if (r.width < 1 || r.height < 1 || !seen(el)) continue
    out.push({ cls: String(el.className?.baseVal ?? el.className ?? el.tagName), left: r.left, top: r.top, right: r.right, bottom: r.bottom })
  }
  return { width: innerWidth, height: innerHeight, drawn: out }
})()`

export async function drawnElements(session) {
  return session.eval('pet', DRAWN)
}

/** Visible elements that stick out of the pet window, with a pixel of slack for rounding. */
export async function outsideElements(session) {
  const { width, height, drawn } = await drawnElements(session)
  return drawn.filter((r) => r.left < -1 || r.top < -1 || r.right > width + 1 || r.bottom > height + 1)
}

export async function rectOf(session, selector) {
  return session.eval(
    'pet',
    `(() => { const el = document.querySelector(${JSON.stringify(selector)}); if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height } })()`,
  )
}

export async function textOf(session, selector) {
  return session.eval('pet', `document.querySelector(${JSON.stringify(selector)})?.textContent?.trim() ?? null`)
}

/** The pet window lies wholly on the screen, and so does every element it draws. */
export async function assertPetOnScreen(session) {
  const win = await session.petWindow()
  assert.ok(win, 'the pet window is mapped')
  const { width, height } = session.x
  assert.ok(win.x >= 0 && win.y >= 0 && win.x + win.width <= width && win.y + win.height <= height, `pet window on screen: ${JSON.stringify(win)}`)
  assert.deepEqual(await outsideElements(session), [], 'every drawn element lies inside the pet window')
  return win
}

/** The pet's own area on screen: the window's position plus where the page placed the pet in it. */
export async function ownArea(session, win) {
  // One read of the page, so the pet's place in it belongs to the viewport read with it.
  const page = await session.eval(
    'pet',
    `(() => { const el = document.querySelector('.pet-app'); if (!el) return null; const r = el.getBoundingClientRect(); return { vw: innerWidth, vh: innerHeight, dpr: devicePixelRatio || 1, left: r.left, top: r.top, width: r.width, height: r.height } })()`,
  )
  if (!page || !win) return null
  // The window is in device pixels, the page in CSS pixels of the scale factor.
  const d = (v) => Math.round(v * page.dpr)
  // A window that grew or shrank since it was read holds a page laid out for another size: no answer yet.
  if (Math.abs(d(page.vw) - win.width) > 1 || Math.abs(d(page.vh) - win.height) > 1) return null
  return { x: win.x + d(page.left), y: win.y + d(page.top), width: d(page.width), height: d(page.height) }
}

/** The pet window once it has held still for a moment, with its own area on the screen. */
export async function settledPet(session) {
  return waitFor('a settled pet', async () => {
    const a = await session.petWindow()
    await sleep(300)
    const b = await session.petWindow()
    if (!a || !b || JSON.stringify(a) !== JSON.stringify(b)) return null
    const own = await ownArea(session, b)
    return own && { win: b, own }
  })
}
