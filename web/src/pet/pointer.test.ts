import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { usePetPointer } from './pointer'

const canvas = document.createElement('div')
canvas.className = 'pet-canvas'
const sprite = canvas.appendChild(document.createElement('span'))
const fab = document.createElement('button')
fab.className = 'tasks-fab'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

function setup() {
  const startDrag = vi.fn()
  const played: string[] = []
  const pointer = usePetPointer({ startDrag, play: (kind) => played.push(kind) })
  pointer.onPointerEnter()
  const click = (held = 0, target: Element = sprite) => {
    pointer.onPointerDown({ button: 0 })
    vi.advanceTimersByTime(held)
    pointer.onPointerUp({ target })
  }
  return { pointer, startDrag, played, click }
}

describe('pet pointer', () => {
  it.each([
    [149, ['pat'], 0],
    [150, [], 1],
  ])('a press held %i ms plays %j and drags %i times', (held, plays, drags) => {
    const { startDrag, played, pointer } = setup()
    pointer.onPointerDown({ button: 0 })
    vi.advanceTimersByTime(held)
    expect(pointer.pressing.value).toBe(drags === 0)
    pointer.onPointerUp({ target: sprite })
    expect(pointer.pressing.value).toBe(false)
    vi.advanceTimersByTime(1000)
    expect(played).toEqual(plays)
    expect(startDrag).toHaveBeenCalledTimes(drags)
  })

  it('a single click pats 250 ms after its release', () => {
    const { played, click } = setup()
    click()
    vi.advanceTimersByTime(249)
    expect(played).toEqual([])
    vi.advanceTimersByTime(1)
    expect(played).toEqual(['pat'])
  })

  it.each([
    [249, ['poke']],
    [250, ['pat', 'pat']],
  ])('two clicks whose releases are %i ms apart play %j', (gap, plays) => {
    const { played, click } = setup()
    click()
    vi.advanceTimersByTime(gap)
    click()
    vi.advanceTimersByTime(1000)
    expect(played).toEqual(plays)
  })

  it('three quick clicks poke once, then pat for the third', () => {
    const { played, click } = setup()
    click(10)
    click(10)
    expect(played).toEqual(['poke'])
    click(10)
    vi.advanceTimersByTime(249)
    expect(played).toEqual(['poke'])
    vi.advanceTimersByTime(1)
    expect(played).toEqual(['poke', 'pat'])
  })

  it('a release outside the pet canvas, a secondary button or a stray release is no click', () => {
    const { played, click, pointer } = setup()
    click(10, fab)
    pointer.onPointerDown({ button: 2 })
    pointer.onPointerUp({ target: sprite })
    pointer.onPointerUp({ target: sprite })
    vi.advanceTimersByTime(1000)
    expect(played).toEqual([])
    expect(pointer.pressing.value).toBe(false)
  })

  it('leaving the window ends the press: no drag, and a release back inside is no click', () => {
    const { played, startDrag, pointer } = setup()
    pointer.onPointerDown({ button: 0 })
    vi.advanceTimersByTime(100)
    pointer.onPointerLeave()
    expect([pointer.hovering.value, pointer.pressing.value]).toEqual([false, false])
    vi.advanceTimersByTime(100)
    pointer.onPointerEnter()
    pointer.onPointerUp({ target: sprite })
    vi.advanceTimersByTime(1000)
    expect(startDrag).not.toHaveBeenCalled()
    expect(played).toEqual([])
  })

  it('a pending pat is dropped when the page goes away', () => {
    const { played, click, pointer } = setup()
    click()
    pointer.dispose()
    vi.advanceTimersByTime(1000)
    expect(played).toEqual([])
  })
})
