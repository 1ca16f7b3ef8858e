import { describe, expect, it } from 'vitest'

// Tool output, logs, peer names and skin fields reach the pages; none of it may be parsed as markup.
const sources = import.meta.glob(['./**/*.vue', './**/*.ts', '!./**/*.test.ts'], {
  query: '?raw',
  import: 'default',
  eager: true,
}) as Record<string, string>

const MARKUP_SINKS = [/\bv-html\b/, /\.(inner|outer)HTML\s*=/, /insertAdjacentHTML/, /document\.write\s*\(/, /createContextualFragment/]

describe('text is rendered as text', () => {
  it('uses no markup sink anywhere in the pages', () => {
    expect(Object.keys(sources).length).toBeGreaterThan(10)
    const hits = Object.entries(sources).flatMap(([file, text]) =>
      MARKUP_SINKS.filter((sink) => sink.test(text)).map((sink) => `${file}: ${sink}`),
    )
    expect(hits).toEqual([])
  })
})
