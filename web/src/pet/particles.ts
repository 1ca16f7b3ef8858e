// Short-lived particles with a cap: adding k keeps only the newest (cap − k) alive first.

export function makeRoom<T>(alive: T[], cap: number, adding: number): T[] {
  const keep = Math.max(0, cap - adding)
  return alive.length > keep ? alive.slice(alive.length - keep) : alive
}

export const between = (min: number, max: number, random: () => number = Math.random) => min + random() * (max - min)
