// Layout checks run inside a page: text that spills out of its box or its window, and text that wraps where it must not.

/**
 * Every piece of visible text must lie inside each block box around it (up to the nearest box taken
 * out of the flow) and inside the window. What an overflow:hidden box clips away counts as hidden,
 * so an ellipsis is fine and text scrolled out of view is not a fault. Gives one line per fault.
 */
export function findTextOverflow(page) {
  return page.evaluate(() => {
    const H_SLACK = 1
    const faults = []
    const inter = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) })
    const empty = (r) => r.right - r.left < 0.5 || r.bottom - r.top < 0.5
    const name = (el) => {
      const cls = typeof el.className === 'string' && el.className.trim() ? '.' + el.className.trim().split(/\s+/).join('.') : ''
      return el.tagName.toLowerCase() + cls
    }
    const visible = (el) => {
      for (let e = el; e; e = e.parentElement) {
        const s = getComputedStyle(e)
        if (s.visibility === 'hidden' || s.display === 'none' || Number(s.opacity) === 0) return false
      }
      return true
    }
    const win = { left: 0, top: 0, right: innerWidth, bottom: innerHeight }
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.textContent.trim()
      const parent = node.parentElement
      if (!text || !parent || ['SCRIPT', 'STYLE', 'OPTION'].includes(parent.tagName) || !visible(parent)) continue
      const range = document.createRange()
      range.selectNodeContents(node)
      const fontSize = parseFloat(getComputedStyle(parent).fontSize)
      // Glyph boxes may stand a little above and below a tight line box; that is not a spill.
      const vSlack = Math.max(2, fontSize * 0.3)
      for (const r of range.getClientRects()) {
        if (r.width < 0.5) continue
        let seen = { left: r.left, top: r.top, right: r.right, bottom: r.bottom }
        let fault = null
        for (let el = parent; el && el !== document.documentElement; el = el.parentElement) {
          const s = getComputedStyle(el)
          const box = el.getBoundingClientRect()
          if (s.overflowX !== 'visible' || s.overflowY !== 'visible') {
            seen = inter(seen, box)
            if (empty(seen)) break
          }
          if (!s.display.startsWith('inline') || s.display === 'inline-block' || s.display === 'inline-flex') {
            const out =
              seen.left < box.left - H_SLACK || seen.right > box.right + H_SLACK || seen.top < box.top - vSlack || seen.bottom > box.bottom + vSlack
            if (out && !fault) fault = `"${text.slice(0, 40)}" spills out of ${name(el)} (${Math.round(seen.left)},${Math.round(seen.top)})-(${Math.round(seen.right)},${Math.round(seen.bottom)}) vs (${Math.round(box.left)},${Math.round(box.top)})-(${Math.round(box.right)},${Math.round(box.bottom)})`
          }
          if (s.position === 'absolute' || s.position === 'fixed') break
        }
        if (empty(seen)) continue
        if (!fault && (seen.left < -H_SLACK || seen.right > win.right + H_SLACK || seen.top < -vSlack || seen.bottom > win.bottom + vSlack))
          fault = `"${text.slice(0, 40)}" lies outside the window`
        if (fault) {
          faults.push(fault)
          break
        }
      }
    }
    return faults
  })
}

/** Elements matched by the selector whose text takes more than one line. */
export function findWrapped(page, selector) {
  return page.evaluate((sel) => {
    const faults = []
    for (const el of document.querySelectorAll(sel)) {
      const range = document.createRange()
      range.selectNodeContents(el)
      const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)))
      if (tops.size > 1) faults.push(`"${el.textContent.trim()}" wraps over ${tops.size} lines in ${el.className}`)
      if (el.scrollWidth > el.clientWidth + 1 && el.title !== el.textContent.trim())
        faults.push(`"${el.textContent.trim()}" is cut without its whole text as tooltip (${JSON.stringify(el.title)})`)
    }
    return faults
  }, selector)
}

/** Scroll areas whose scrollbar is wider than the pages' thin one. */
export function findWideScrollbars(page, widest = 8) {
  return page.evaluate((max) => {
    const faults = []
    for (const el of document.querySelectorAll('*')) {
      const s = getComputedStyle(el)
      if (!['auto', 'scroll'].includes(s.overflowY) || el.scrollHeight <= el.clientHeight) continue
      const bar = el.offsetWidth - el.clientWidth - parseFloat(s.borderLeftWidth) - parseFloat(s.borderRightWidth)
      if (bar > max) faults.push(`${el.className || el.tagName} has a ${bar} px scrollbar`)
    }
    return faults
  }, widest)
}

/** Scrolls every scroll area of the page to its end, to look at what lies below the fold. */
export function scrollAllToEnd(page) {
  return page.evaluate(() => {
    for (const el of document.querySelectorAll('*')) {
      const s = getComputedStyle(el)
      if (['auto', 'scroll'].includes(s.overflowY) && el.scrollHeight > el.clientHeight) el.scrollTop = el.scrollHeight
    }
  })
}
