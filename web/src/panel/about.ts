// Fixed facts the about tab shows.
export const APP_VERSION = '0.4.5'
export const LICENSE_STATUS = 'Proprietary · all rights reserved'
export const BRAND_AVATAR = '/skins/vita/pet.png'
