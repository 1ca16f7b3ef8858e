// Frame pacing of a sprite animation on a plain timer, carrying the remainder over: the page sleeps
// between frames and wakes once a frame, as a page stepping a sheet from a timer does.

export interface FrameClock {
  now(): number
  visible(): boolean
  after(ms: number, callback: () => void): number
  cancelAfter(handle: number): void
}

export const browserClock: FrameClock = {
  now: () => performance.now(),
  visible: () => document.visibilityState !== 'hidden',
  after: (ms, cb) => window.setTimeout(cb, ms),
  cancelAfter: (h) => window.clearTimeout(h),
}

export interface PlaybackConfig {
  frameCount: number
  fps: number
  loop: boolean
}

// Timers round their delay to whole milliseconds; a wake this close to the due time counts as on time.
const EARLY_MS = 1

export class SpritePlayer {
  frame = 0
  private lastAdvance = 0
  private timer: number | null = null

  constructor(
    private readonly draw: (frame: number) => void,
    public config: PlaybackConfig,
    private readonly clock: FrameClock = browserClock,
    /** Called once a sprite played once has shown its last frame for a frame's time and stops. */
    private readonly ended?: () => void,
  ) {}

  get running(): boolean {
    return this.timer !== null
  }

  start(): void {
    this.stop()
    this.frame = 0
    this.lastAdvance = this.clock.now()
    this.draw(this.frame)
    if (this.clock.visible()) this.schedule()
  }

  stop(): void {
    if (this.timer !== null) this.clock.cancelAfter(this.timer)
    this.timer = null
  }

  private schedule(): void {
    const interval = 1000 / this.config.fps
    const wait = Math.max(0, this.lastAdvance + interval - this.clock.now())
    this.timer = this.clock.after(wait, () => this.tick())
  }

  private tick(): void {
    this.timer = null
    const t = this.clock.now()
    const interval = 1000 / this.config.fps
    const due = this.lastAdvance + interval
    if (t >= due - EARLY_MS) {
      // The frame counts from when it was due, so a late wake does not push the later frames back;
      // after a wake more than a frame late the remainder is carried over.
      this.lastAdvance = due
      if (t - this.lastAdvance >= interval) this.lastAdvance = t - ((t - this.lastAdvance) % interval)
      if (this.frame >= this.config.frameCount - 1) {
        if (!this.config.loop) {
          this.ended?.()
          return
        }
        this.frame = 0
      } else {
        this.frame += 1
      }
      this.draw(this.frame)
    }
    this.schedule()
  }
}
