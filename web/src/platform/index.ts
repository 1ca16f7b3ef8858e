export { invoke, listen, emit, emitTo, BRIDGE_UNAVAILABLE } from './bridge'
export type { BridgeEvent, EventHandler, UnlistenFn } from './bridge'
export { getCurrentWindow, windowByLabel, currentWindowLabel, WindowHandle, CurrentWindow } from './window'
export type { WindowLabel, Theme, PhysicalPosition, PhysicalSize, Monitor, CloseRequestedEvent } from './window'
export { loadStore, getStore, Store } from './store'
export {
  openDialog,
  openUrl,
  revealItemInDir,
  autostart,
  checkForUpdate,
  updatesSetUp,
  updatesBySystem,
  relaunch,
  getVersion,
  getName,
} from './plugins'
export type { OpenDialogOptions, DialogFilter, Update, DownloadEvent } from './plugins'
export { fetchText, fetchJson } from './fetch'
export type { FetchOptions } from './fetch'
