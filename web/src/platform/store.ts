// Key-value store files kept by the shell; one resource id per opened path.
import { invoke } from './bridge'

export class Store {
  constructor(
    readonly path: string,
    readonly rid: number,
  ) {}

  private call<T = null>(command: string, extra: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:store|${command}`, { rid: this.rid, ...extra })
  }

  async get<T = unknown>(key: string): Promise<T | undefined> {
    const answer = await this.call<[T, boolean] | null>('get', { key })
    if (!Array.isArray(answer) || !answer[1]) return undefined
    return answer[0]
  }
  set(key: string, value: unknown): Promise<void> {
    return this.call('set', { key, value })
  }
  has(key: string): Promise<boolean> {
    return this.call<boolean>('has', { key })
  }
  delete(key: string): Promise<boolean> {
    return this.call<boolean>('delete', { key })
  }
  keys(): Promise<string[]> {
    return this.call<string[]>('keys')
  }
  values<T = unknown>(): Promise<T[]> {
    return this.call<T[]>('values')
  }
  entries<T = unknown>(): Promise<Array<[string, T]>> {
    return this.call<Array<[string, T]>>('entries')
  }
  length(): Promise<number> {
    return this.call<number>('length')
  }
  clear(): Promise<void> {
    return this.call('clear')
  }
  reset(): Promise<void> {
    return this.call('reset')
  }
  reload(): Promise<void> {
    return this.call('reload')
  }
  save(): Promise<void> {
    return this.call('save')
  }
}

export async function loadStore(path: string): Promise<Store> {
  const rid = await invoke<number>('plugin:store|load', { path })
  return new Store(path, rid)
}

export async function getStore(path: string): Promise<Store | null> {
  const rid = await invoke<number | null>('plugin:store|get_store', { path })
  return typeof rid === 'number' ? new Store(path, rid) : null
}
