// Product addresses live under a reserved example domain until the product has its own.
const website = 'https://orvika.example.com'

export const BRAND = Object.freeze({
  en: 'Orvika',
  zh: '岚豆',
  setupBadge: 'Orvika Setup',
  website,
  domain: 'orvika.example.com',
  privacyUrl: `${website}/privacy`,
  skinDemoZipUrl: `${website}/demo/vita-example.zip`,
  contactEmail: 'hello@orvika.example.com',
})
