// Keyboard focus inside one part of the panel: what can take it, where it starts, and keeping it there.

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]'

/** The controls of `root` that Tab visits, in document order. */
export function focusables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !(el as HTMLButtonElement).disabled && el.tabIndex >= 0 && el.closest('[inert]') === null,
  )
}

/** Focuses the chosen control of `root` (the one marked active), else its first control. */
export function focusFirstIn(root: HTMLElement): void {
  const list = focusables(root)
  ;(list.find((el) => el.classList.contains('active')) ?? list[0])?.focus()
}

/** Tab and Shift+Tab wrap around inside `root`, and a focus that has left it comes back. */
export function wrapFocus(root: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return
  const list = focusables(root)
  if (list.length === 0) return
  const at = document.activeElement
  const inside = at instanceof HTMLElement && root.contains(at)
  if (event.shiftKey ? !inside || at === list[0] : !inside || at === list[list.length - 1]) {
    event.preventDefault()
    ;(event.shiftKey ? list[list.length - 1] : list[0]).focus()
  }
}
