// The light Lottie player (no expressions), loaded only by pages that play a Lottie skin.

export interface LottieAnimation {
  destroy(): void
}

export interface LottieLoadOptions {
  container: Element
  renderer: 'svg'
  loop: boolean
  autoplay: boolean
  path: string
}

export async function loadLottieAnimation(options: LottieLoadOptions): Promise<LottieAnimation> {
  const { default: player } = await import('lottie-web/build/player/lottie_light')
  return player.loadAnimation(options)
}

export function destroyLottieAnimation(animation: LottieAnimation | null | undefined): void {
  try {
    animation?.destroy()
  } catch {
    // A half-loaded animation may fail to tear down; nothing is left to keep.
  }
}
