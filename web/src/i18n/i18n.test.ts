import { describe, expect, it, vi } from 'vitest'
import { dictionaries, detectLang, format, getLang, onLangStorage, resetLangForTest, setLang, t, tf, type DictKey } from '.'
import { NICKNAMES, defaultNickname } from './nicknames'
import { zh } from './zh'
import { en } from './en'

const setBrowserLang = (tag: string) => Object.defineProperty(navigator, 'language', { value: tag, configurable: true })

describe('language at start-up', () => {
  it.each([
    // [orvika-lang, kestro-lang, browser, expected]
    [null, null, 'zh-CN', 'zh'],
    [null, null, 'en-GB', 'en'],
    ['en', 'zh', 'zh-CN', 'en'],
    ['', 'en', 'zh-TW', 'en'],
    ['fr', 'en', 'zh-CN', 'zh'],
    [null, 'fr', 'de-DE', 'en'],
  ])('orvika-lang %s, kestro-lang %s, browser %s -> %s', (current, older, browser, expected) => {
    setBrowserLang(browser)
    if (current !== null) localStorage.setItem('orvika-lang', current)
    if (older !== null) localStorage.setItem('kestro-lang', older)
    expect(detectLang()).toBe(expected)
    setBrowserLang('zh-CN')
  })

  it('falls back to the browser when storage throws', () => {
    setBrowserLang('en-US')
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(detectLang()).toBe('en')
    spy.mockRestore()
    setBrowserLang('zh-CN')
  })
})

describe('setLang and other windows', () => {
  it('writes both keys and follows only known values from storage events', () => {
    setLang('en')
    expect([localStorage.getItem('orvika-lang'), localStorage.getItem('kestro-lang')]).toEqual(['en', 'en'])
    onLangStorage({ key: 'kestro-lang', newValue: 'zh' })
    expect(getLang()).toBe('zh')
    onLangStorage({ key: 'orvika-lang', newValue: 'fr' })
    onLangStorage({ key: 'orvika-skin', newValue: 'en' })
    expect(getLang()).toBe('zh')
  })
})

describe('lookup', () => {
  it('falls back to the Chinese text, then to the key itself', () => {
    setLang('en')
    expect(t('dragHint')).toBe('Hold to drag')
    ;(dictionaries.zh as Record<string, string>).__onlyZh = '只有中文'
    expect(t('__onlyZh' as DictKey)).toBe('只有中文')
    delete (dictionaries.zh as Record<string, string>).__onlyZh
    // @ts-expect-error a key no dictionary holds fails the type check
    expect(t('noSuchKey')).toBe('noSuchKey')
  })

  it('fills named placeholders and leaves unnamed ones', () => {
    resetLangForTest()
    expect(tf('devStripMoreIssues', { count: 3 })).toBe('另有 3 项')
    expect(format('{active} / {idle} / {active}', { active: 2 })).toBe('2 / {idle} / 2')
  })

  it('holds the same 216 keys in both languages, none empty', () => {
    expect(Object.keys(zh)).toHaveLength(216)
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort())
    for (const table of [zh, en]) for (const text of Object.values(table)) expect(text).not.toBe('')
  })

  it('builds the brand into the texts that embed it', () => {
    expect(zh.settingsAutoStartHint).toBe('登录系统时自动运行岚豆')
    expect(en.aboutDesc).toBe('Orvika is a desktop AI companion that helps you move work forward.')
    expect(en.taskPanelPortraitAlt).toBe('Orvika portrait')
    expect(zh.skinsDownloadExampleFallback).toMatch(/^请从官网下载示例：\S+\.\S+$/)
    for (const table of [zh, en]) for (const text of Object.values(table)) expect(text).not.toContain('{}')
  })
})

describe('default nicknames', () => {
  it('picks from the list of the language asked for, English for anything but zh', () => {
    expect(defaultNickname('zh', () => 0)).toBe('奔跑的猫')
    expect(defaultNickname('fr', () => 0.9999)).toBe('ThinkBear')
    expect(NICKNAMES.zh).toHaveLength(15)
    expect(NICKNAMES.en).toHaveLength(15)
  })
})
