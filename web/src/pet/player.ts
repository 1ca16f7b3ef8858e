// Frame pacing of a sprite animation on the display's frame callback, carrying the remainder over.

export interface FrameClock {
  request(callback: (time: number) => void): number
  cancel(handle: number): void
  visible(): boolean
  /** A plain timer, so the page sleeps between sprite frames instead of waking on every display frame. */
  after(ms: number, callback: () => void): number
  cancelAfter(handle: number): void
}

export const browserClock: FrameClock = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => cancelAnimationFrame(h),
  visible: () => document.visibilityState !== 'hidden',
  after: (ms, cb) => window.setTimeout(cb, ms),
  cancelAfter: (h) => window.clearTimeout(h),
}

export interface PlaybackConfig {
  frameCount: number
  fps: number
  loop: boolean
}

// Display frames are asked for only this close to the next advance: a little over one 60 Hz frame,
// so timer lateness never makes an advance miss the display frame it is due on.
export const WAKE_AHEAD_MS = 25

export class SpritePlayer {
  frame = 0
  private lastAdvance = 0
  private handle: number | null = null
  private timer: number | null = null

  constructor(
    private readonly draw: (frame: number) => void,
    public config: PlaybackConfig,
    private readonly clock: FrameClock = browserClock,
  ) {}

  get running(): boolean {
    return this.handle !== null || this.timer !== null
  }

  start(): void {
    this.stop()
    this.frame = 0
    this.lastAdvance = 0
    this.draw(this.frame)
    if (this.clock.visible()) this.schedule()
  }

  stop(): void {
    if (this.handle !== null) this.clock.cancel(this.handle)
    if (this.timer !== null) this.clock.cancelAfter(this.timer)
    this.handle = null
    this.timer = null
  }

  private schedule(): void {
    this.handle = this.clock.request((t) => this.tick(t))
  }

  private tick(t: number): void {
    this.handle = null
    const interval = 1000 / this.config.fps
    if (t - this.lastAdvance >= interval) {
      this.lastAdvance = t - ((t - this.lastAdvance) % interval)
      if (this.frame >= this.config.frameCount - 1) {
        if (!this.config.loop) return
        this.frame = 0
      } else {
        this.frame += 1
      }
      this.draw(this.frame)
    }
    const sleep = this.lastAdvance + interval - t - WAKE_AHEAD_MS
    if (sleep > 0) {
      this.timer = this.clock.after(sleep, () => {
        this.timer = null
        this.schedule()
      })
    } else {
      this.schedule()
    }
  }
}
