import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { getActivePinia } from 'pinia'
import { BRAND } from '@/brand'
import { serveSkins } from './testPlatform'

const fake = await vi.hoisted(async () => (await import('./testPlatform')).createFakePlatform())
vi.mock('@/platform', async (original) => ({ ...(await original<typeof import('@/platform')>()), ...fake }))

const SkinImportSection = (await import('./SkinImportSection.vue')).default

const mountSection = () => mount(SkinImportSection, { global: { plugins: [getActivePinia()!] } })
const buttons = (s: ReturnType<typeof mountSection>) => s.findAll('.import-btn').map((b) => b.attributes('disabled') !== undefined)
const statusLine = (s: ReturnType<typeof mountSection>) => s.find('[data-status-line]')
const listCalls = () => fake.commands.filter((c) => c.cmd === 'list_skins').length
// The skin store lists once when it is made, to recheck the current skin; reloads are counted after that.
async function mountSettled() {
  const section = mountSection()
  await flushPromises()
  return { section, listedAtStart: listCalls() }
}

beforeEach(() => {
  fake.reset()
  serveSkins(fake, [{ id: 'vita', builtin: true }])
  vi.useFakeTimers()
})
afterEach(() => vi.useRealTimers())

describe('skin import', () => {
  it('a cancelled dialog imports nothing and leaves the buttons enabled', async () => {
    const section = mountSection()
    await section.find('[data-action="import-folder"]').trigger('click')
    await flushPromises()
    expect(fake.openDialog).toHaveBeenCalledWith({ title: '选择角色文件夹', directory: true, multiple: false })
    expect(fake.commands.some((c) => c.cmd.startsWith('import_skin'))).toBe(false)
    expect(buttons(section)).toEqual([false, false])
  })

  it('imports a ZIP, disables both buttons meanwhile, and reloads the catalogue 300 ms after success', async () => {
    fake.openDialog.mockImplementation(async () => '/home/u/cat.zip')
    let answer: (v: unknown) => void = () => undefined
    fake.answers.set('import_skin_from_zip', () => new Promise((r) => (answer = r)))
    const { section, listedAtStart } = await mountSettled()
    await section.find('[data-action="import-zip"]').trigger('click')
    await flushPromises()
    expect(fake.openDialog).toHaveBeenCalledWith({
      title: '选择角色压缩包',
      directory: false,
      multiple: false,
      filters: [{ name: '压缩包', extensions: ['zip'] }],
    })
    expect(fake.commands).toContainEqual({ cmd: 'import_skin_from_zip', args: { zipPath: '/home/u/cat.zip' } })
    expect(buttons(section)).toEqual([true, true])
    answer({ success: true, skin_id: 'cat', message: '导入成功：cat' })
    await flushPromises()
    expect(buttons(section)).toEqual([false, false])
    expect(statusLine(section).text()).toBe('导入成功：cat')
    expect(statusLine(section).classes()).toContain('status-success')
    vi.advanceTimersByTime(299)
    expect(listCalls() - listedAtStart).toBe(0)
    vi.advanceTimersByTime(1)
    expect(listCalls() - listedAtStart).toBe(1)
  })

  it.each([
    ['a refused import', () => ({ success: false, skin_id: null, message: '缺少 skin.json' }), '缺少 skin.json'],
    [
      'a rejected command',
      () => {
        throw 'invalid args `sourceDir` for command `import_skin_from_dir`: missing'
      },
      '导入失败: invalid args `sourceDir` for command `import_skin_from_dir`: missing',
    ],
  ])('%s ends in an error line and no reload', async (_name, answer, text) => {
    fake.openDialog.mockImplementation(async () => '/home/u/skin')
    fake.answers.set('import_skin_from_dir', answer)
    const { section, listedAtStart } = await mountSettled()
    await section.find('[data-action="import-folder"]').trigger('click')
    await flushPromises()
    expect(statusLine(section).text()).toBe(text)
    expect(statusLine(section).classes()).toContain('status-error')
    expect(buttons(section)).toEqual([false, false])
    vi.advanceTimersByTime(1000)
    expect(listCalls() - listedAtStart).toBe(0)
  })

  it('a second status replaces the first and stays 4 s from its own arrival', async () => {
    fake.openDialog.mockImplementation(async () => '/x')
    fake.answers.set('import_skin_from_dir', () => ({ success: false, message: 'first' }))
    const section = mountSection()
    await section.find('[data-action="import-folder"]').trigger('click')
    await flushPromises()
    vi.advanceTimersByTime(3000)
    fake.answers.set('import_skin_from_dir', () => ({ success: false, message: 'second' }))
    await section.find('[data-action="import-folder"]').trigger('click')
    await flushPromises()
    expect(statusLine(section).text()).toBe('second')
    vi.advanceTimersByTime(3999)
    await flushPromises()
    expect(statusLine(section).exists()).toBe(true)
    vi.advanceTimersByTime(1)
    await flushPromises()
    expect(statusLine(section).exists()).toBe(false)
  })

  it('the guide lists the format and falls back to naming the site when the example cannot be opened', async () => {
    fake.openUrl.mockImplementation(async () => {
      throw 'no browser'
    })
    const section = mountSection()
    await section.find('[data-action="guide"]').trigger('click')
    expect(section.findAll('[data-guide] dt').map((d) => d.text())).toEqual(['格式', '必需文件', 'pet.png', '必需状态', 'skin.json', '可选字段'])
    await section.find('[data-action="download-example"]').trigger('click')
    await flushPromises()
    expect(fake.openUrl).toHaveBeenCalledWith(BRAND.skinDemoZipUrl)
    expect(statusLine(section).text()).toBe(`请从官网下载示例：${BRAND.domain}`)
    expect(statusLine(section).classes()).toContain('status-info')
  })
})
