// Same-origin reads on XMLHttpRequest: the engine's fetch() cannot reach the page's own scheme.

export interface FetchOptions {
  signal?: AbortSignal
}

export function fetchText(url: string, options: FetchOptions = {}): Promise<string> {
  const { signal } = options
  return new Promise<string>((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortError())
      return
    }
    const xhr = new XMLHttpRequest()
    const onAbort = () => xhr.abort()
    const done = () => signal?.removeEventListener('abort', onAbort)
    xhr.open('GET', url, true)
    xhr.responseType = 'text'
    xhr.onload = () => {
      done()
      // Custom schemes answer status 0 on success in some engines.
      if ((xhr.status >= 200 && xhr.status < 300) || (xhr.status === 0 && xhr.responseText !== '')) {
        resolve(xhr.responseText)
      } else {
        reject(new Error(`HTTP ${xhr.status} for ${url}`))
      }
    }
    xhr.onerror = () => {
      done()
      reject(new Error(`request failed for ${url}`))
    }
    xhr.onabort = () => {
      done()
      reject(abortError())
    }
    signal?.addEventListener('abort', onAbort, { once: true })
    xhr.send()
  })
}

export async function fetchJson<T = unknown>(url: string, options: FetchOptions = {}): Promise<T> {
  const text = await fetchText(url, options)
  return JSON.parse(text) as T
}

function abortError(): Error {
  const err = new Error('The operation was aborted.')
  err.name = 'AbortError'
  return err
}
