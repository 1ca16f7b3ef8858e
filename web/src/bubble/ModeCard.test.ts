import { describe, expect, it } from 'vitest'
import { setLang } from '@/i18n'
import { settle } from '@/panel/testPlatform'
import { feedMonitor, mountOnStores } from './testBubble'
import ModeCard from './ModeCard.vue'

describe('the mode strip', () => {
  it('names the first three of five watched tools and counts the rest', async () => {
    const names = ['Claude', 'Codex', 'Cursor', 'Git', 'OpenCode']
    feedMonitor({
      activeProviderCount: 5,
      providers: names.map((n) => ({ providerId: n.toLowerCase(), providerName: n, activity: 'active_high' })),
    })
    const zh = mountOnStores(ModeCard)
    expect(zh.find('.watching').text()).toBe('正在盯着 Claude、Codex、Cursor 等 2 个工具')
    setLang('en')
    await settle()
    expect(zh.find('.watching').text()).toBe('Watching Claude, Codex, Cursor 2 more tools')
  })
})
