// The page's own window and the other windows, addressed by label.
import { invoke, listen, type UnlistenFn } from './bridge'

export type WindowLabel = 'pet' | 'social' | 'tasks' | string
export type Theme = 'light' | 'dark' | null

export interface PhysicalPosition {
  x: number
  y: number
}
export interface PhysicalSize {
  width: number
  height: number
}
export interface Monitor {
  name: string | null
  position: PhysicalPosition
  size: PhysicalSize
  scaleFactor: number
}

export interface CloseRequestedEvent {
  preventDefault(): void
  readonly defaultPrevented: boolean
}

/** The label the shell injected before any page script ran; "pet" outside the shell. */
export function currentWindowLabel(): WindowLabel {
  const label = (globalThis as { __KESTRO_WINDOW_LABEL__?: unknown }).__KESTRO_WINDOW_LABEL__
  return typeof label === 'string' && label !== '' ? label : 'pet'
}

export class WindowHandle {
  constructor(readonly label: WindowLabel) {}

  private call<T = null>(command: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...extra })
  }

  show(): Promise<void> {
    return this.call('show')
  }
  hide(): Promise<void> {
    return this.call('hide')
  }
  close(): Promise<void> {
    return this.call('close')
  }
  setFocus(): Promise<void> {
    return this.call('set_focus')
  }
  isVisible(): Promise<boolean> {
    return this.call<boolean>('is_visible')
  }
  startDragging(): Promise<void> {
    return this.call('start_dragging')
  }
  setTitle(title: string): Promise<void> {
    return this.call('set_title', { value: title })
  }
  setTheme(theme: Theme): Promise<void> {
    return this.call('set_theme', { value: theme })
  }
  setAlwaysOnTop(value: boolean): Promise<void> {
    return this.call('set_always_on_top', { value })
  }
  /** Size in logical pixels. */
  setSize(width: number, height: number): Promise<void> {
    return this.call('set_size', { value: { type: 'Logical', width, height } })
  }
  setLogicalPosition(x: number, y: number): Promise<void> {
    return this.call('set_position', { value: { type: 'Logical', x, y } })
  }
  setPhysicalPosition(x: number, y: number): Promise<void> {
    return this.call('set_position', { value: { type: 'Physical', x, y } })
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.call<PhysicalPosition>('outer_position')
  }
  innerPosition(): Promise<PhysicalPosition> {
    return this.call<PhysicalPosition>('inner_position')
  }
  outerSize(): Promise<PhysicalSize> {
    return this.call<PhysicalSize>('outer_size')
  }
  innerSize(): Promise<PhysicalSize> {
    return this.call<PhysicalSize>('inner_size')
  }
  scaleFactor(): Promise<number> {
    return this.call<number>('scale_factor')
  }
  currentMonitor(): Promise<Monitor | null> {
    return this.call<Monitor | null>('current_monitor')
  }
  primaryMonitor(): Promise<Monitor | null> {
    return this.call<Monitor | null>('primary_monitor')
  }
}

/** The page's own window: the handle plus the events the shell sends to this label only. */
export class CurrentWindow extends WindowHandle {
  onMoved(handler: (position: PhysicalPosition) => void): Promise<UnlistenFn> {
    return listen<PhysicalPosition>('window-moved', (e) => handler(e.payload))
  }
  onResized(handler: (size: PhysicalSize) => void): Promise<UnlistenFn> {
    return listen<PhysicalSize>('window-resized', (e) => handler(e.payload))
  }
  /** The shell itself hides `social` and `tasks` on a close request; the page only gets to react to it. */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen('window-close-requested', () => {
      let prevented = false
      const event: CloseRequestedEvent = {
        preventDefault: () => {
          prevented = true
        },
        get defaultPrevented() {
          return prevented
        },
      }
      void Promise.resolve(handler(event)).catch(() => undefined)
    })
  }
}

let current: CurrentWindow | null = null

export function getCurrentWindow(): CurrentWindow {
  if (!current || current.label !== currentWindowLabel()) current = new CurrentWindow(currentWindowLabel())
  return current
}

export function windowByLabel(label: WindowLabel): WindowHandle {
  return new WindowHandle(label)
}
