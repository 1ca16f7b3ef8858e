import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { useSettingsStore } from '@/stores/settings'
import { serveSkins } from './testPlatform'
import { dotColor } from './skinView'

const fake = await vi.hoisted(async () => (await import('./testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const SkinMarket = (await import('./SkinMarket.vue')).default

const sprite = (file: string) => ({ file, sprite: { frameWidth: 32, frameHeight: 32, frameCount: 4, columns: 4, fps: 8 } })

async function mountMarket() {
  const market = mount(SkinMarket, { global: { plugins: [getActivePinia()!] } })
  await flushPromises()
  return market
}

beforeEach(() => {
  fake.reset()
  serveSkins(fake, [
    { id: 'vita', builtin: true, manifest: { animations: { idle: sprite('idle.png'), walk: sprite('walk.png') }, source: 'https://example.org/vita' } },
    { id: 'doux', builtin: true },
    { id: 'mine', builtin: false, manifest: { animations: { idle: { file: 'idle.json' }, run: { file: 'run.gif' } } } },
  ])
})
afterEach(() => vi.useRealTimers())

describe('skin market', () => {
  it('shows placeholders until the catalogue is loaded', async () => {
    let answer: (v: unknown) => void = () => undefined
    fake.answers.set('list_skins', () => new Promise((r) => (answer = r)))
    const market = mount(SkinMarket, { global: { plugins: [getActivePinia()!] } })
    expect(market.findAll('[data-placeholder]')).toHaveLength(3)
    answer([{ id: 'vita', builtin: true }])
    await flushPromises()
    expect(market.findAll('[data-placeholder]')).toHaveLength(0)
    expect(market.findAll('[data-skin]')).toHaveLength(1)
  })

  it('offers removal for imported skins only, and a remove click does not select the skin', async () => {
    const market = await mountMarket()
    const removable = market.findAll('[data-skin]').filter((s) => s.find('[data-action="remove"]').exists())
    expect(removable.map((s) => s.attributes('data-skin'))).toEqual(['mine'])
    await removable[0].find('[data-action="remove"]').trigger('click')
    expect(useSettingsStore().currentSkinId).toBe('vita')
    expect(market.find('[data-confirm]').text()).toContain('确定要移除这组素材吗？移除后不可恢复。')
  })

  it('removes after confirmation, shows the running state, and clears the request even when it fails', async () => {
    let answer: (v: unknown) => void = () => undefined
    fake.answers.set('remove_skin', () => new Promise((r) => (answer = r)))
    const market = await mountMarket()
    await market.find('[data-skin="mine"] [data-action="remove"]').trigger('click')
    await market.find('[data-action="confirm-remove"]').trigger('click')
    const button = market.find('[data-action="confirm-remove"]')
    expect(button.text()).toBe('移除中...')
    expect(button.attributes('disabled')).toBeDefined()
    expect(fake.commands).toContainEqual({ cmd: 'remove_skin', args: { skinId: 'mine' } })
    answer({ success: false, message: '皮肤不存在' })
    await flushPromises()
    expect(market.find('[data-confirm]').exists()).toBe(false)
    expect(market.find('[data-skin="mine"]').exists()).toBe(true)
  })

  it('selects another skin on a click and leaves the current one alone', async () => {
    const market = await mountMarket()
    const settings = useSettingsStore()
    const writes = vi.fn()
    settings.$subscribe(writes, { flush: 'sync' })
    await market.find('[data-skin="vita"]').trigger('click')
    expect(writes).not.toHaveBeenCalled()
    await market.find('[data-skin="doux"]').trigger('click')
    expect(settings.currentSkinId).toBe('doux')
  })

  it('opens a preview only after the pointer rests 200 ms on another skin', async () => {
    const market = await mountMarket()
    vi.useFakeTimers()
    const skin = (id: string) => market.find(`[data-skin="${id}"]`)
    await skin('doux').trigger('mouseenter')
    vi.advanceTimersByTime(150)
    await skin('doux').trigger('mouseleave')
    await skin('mine').trigger('mouseenter')
    vi.advanceTimersByTime(150)
    await flushPromises()
    expect(market.find('[data-popover]').exists()).toBe(false)
    vi.advanceTimersByTime(50)
    await flushPromises()
    expect(market.find('[data-popover]').text()).toContain('MINE')

    await skin('mine').trigger('mouseleave')
    await skin('vita').trigger('mouseenter')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(market.find('[data-popover]').exists()).toBe(false)
  })


  it('puts the confirmation up at once on ×, in place of the preview, and opens no preview over it', async () => {
    const market = await mountMarket()
    vi.useFakeTimers()
    const skin = (id: string) => market.find(`[data-skin="${id}"]`)
    await skin('mine').trigger('mouseenter')
    vi.advanceTimersByTime(250)
    await flushPromises()
    expect(market.find('[data-popover]').exists()).toBe(true)
    await market.find('[data-skin="mine"] [data-action="remove"]').trigger('click')
    expect(market.find('[data-confirm]').exists()).toBe(true)
    expect(market.find('[data-popover]').exists()).toBe(false)
    await skin('mine').trigger('mouseleave')
    await skin('doux').trigger('mouseenter')
    vi.advanceTimersByTime(1000)
    await flushPromises()
    expect(market.find('[data-popover]').exists()).toBe(false)
  })
  it('draws sprite previews for the current skin, with a link to its source', async () => {
    const market = await mountMarket()
    const current = market.find('[data-section="current"]')
    const cells = current.findAll('[data-state]')
    expect(cells.map((c) => c.attributes('data-state'))).toEqual(['idle', 'walk', 'run', 'sprint'])
    expect(cells.map((c) => c.find('canvas').exists())).toEqual([true, true, true, true])
    expect(cells.map((c) => c.text())).toEqual(['空闲', '散步', '跑步', '飞跑'])
    await current.find('[data-author="link"]').trigger('click')
    expect(fake.openUrl).toHaveBeenCalledWith('https://example.org/vita')
  })

  it('leaves previews of Lottie and plain-image skins empty, dots and labels still shown', async () => {
    useSettingsStore().currentSkinId = 'mine'
    const market = await mountMarket()
    const cells = market.find('[data-section="current"]').findAll('[data-state]')
    expect(cells.some((c) => c.find('canvas').exists())).toBe(false)
    expect(cells.map((c) => c.find('.dot').attributes('style'))).toHaveLength(4)
    expect(market.find('[data-section="current"] [data-author="text"]').text()).toBe('Ana')
  })

  it.each(['file:///etc/passwd', 'javascript:alert(1)', 'vscode://run?cmd=x', 'not a url'])(
    'shows a source of %s as plain text and never opens it',
    async (source) => {
      fake.files.set('/skins/vita/skin.json', { name: 'VITA', author: 'Ana', animations: {}, source })
      const market = await mountMarket()
      expect(market.find('[data-section="current"] [data-author="link"]').exists()).toBe(false)
      expect(market.find('[data-section="current"] [data-author="text"]').text()).toBe('Ana')
    },
  )

  it.each([
    [0, '#6366f1'],
    [19, '#6366f1'],
    [20, '#4ade80'],
    [50, '#f59e0b'],
    [75, '#ef4444'],
  ])('a score of %i colours its dot %s', (score, colour) => {
    expect(dotColor(score)).toBe(colour)
  })

  it('asks for the avatar as pet.png even when a skin has only a GIF', async () => {
    const market = await mountMarket()
    expect(market.find('[data-skin="mine"] img').attributes('src')).toBe('/skins/mine/pet.png')
  })
})
