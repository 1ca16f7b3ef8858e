// Fixed facts the about tab shows.
// The project's version, set once in the top-level CMakeLists.txt.
export const APP_VERSION: string = __APP_VERSION__
export const LICENSE_STATUS = 'Proprietary · all rights reserved'
export const BRAND_AVATAR = '/skins/vita/pet.png'
