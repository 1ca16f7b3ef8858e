// Frame pacing of a sprite animation on the display's frame callback, carrying the remainder over.

export interface FrameClock {
  request(callback: (time: number) => void): number
  cancel(handle: number): void
  visible(): boolean
}

export const browserClock: FrameClock = {
  request: (cb) => requestAnimationFrame(cb),
  cancel: (h) => cancelAnimationFrame(h),
  visible: () => document.visibilityState !== 'hidden',
}

export interface PlaybackConfig {
  frameCount: number
  fps: number
  loop: boolean
}

export class SpritePlayer {
  frame = 0
  private lastAdvance = 0
  private handle: number | null = null

  constructor(
    private readonly draw: (frame: number) => void,
    public config: PlaybackConfig,
    private readonly clock: FrameClock = browserClock,
  ) {}

  get running(): boolean {
    return this.handle !== null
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
    this.handle = null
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
    this.schedule()
  }
}
