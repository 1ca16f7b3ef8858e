// The pet window's shortcuts to the tasks bubble share one command; its failures change nothing on the page.
import { invoke } from '@/platform'

export function toggleTasksWindow(): void {
  invoke('toggle_tasks_window').catch(() => undefined)
}
