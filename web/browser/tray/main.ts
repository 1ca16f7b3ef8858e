// The tray pump with the real canvas and image loading; each call's frames and period are recorded instead of sent, through window.__tray.
import { createTrayPump, loadSheet, canvasSurface, type TraySprite } from '@/pet/trayPump'

const frames: Array<{ first: number[]; length: number; at: number }> = []
// The period of each call: a whole cycle's, or null for a single frame.
const periods: Array<number | null> = []

/** A one-row sheet of 16 × 16 frames, each a solid colour. */
function makeSheet(colours: string[]): string {
  const canvas = document.createElement('canvas')
  canvas.width = 16 * colours.length
  canvas.height = 16
  const ctx = canvas.getContext('2d')!
  colours.forEach((c, i) => {
    ctx.fillStyle = c
    ctx.fillRect(i * 16, 0, 16, 16)
  })
  return canvas.toDataURL('image/png')
}

const pump = createTrayPump({
  loadImage: loadSheet,
  createSurface: canvasSurface,
  send: async (call) => {
    periods.push('periodMs' in call ? call.periodMs : null)
    for (const encoded of 'frames' in call ? call.frames : [call.rgba]) {
      const rgba = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0))
      const mid = (22 * 44 + 22) * 4
      frames.push({ first: Array.from(rgba.slice(mid, mid + 4)), length: rgba.length, at: performance.now() })
    }
  },
})

Object.assign(window, {
  __tray: {
    makeSheet,
    frames,
    periods,
    show: (src: string, sprite?: TraySprite) => pump.update({ state: 'walk', src, config: { file: src.split('/').pop()!, sprite } }),
  },
})
