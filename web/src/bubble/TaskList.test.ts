import { describe, expect, it } from 'vitest'
import { useTasksStore } from '@/stores/tasks'
import { wireTask } from '@/test/fixtures'
import { mountOnStores, NOW } from './testBubble'
import TaskList from './TaskList.vue'

const listOf = (tasks: Record<string, unknown>[]) => {
  useTasksStore().updateTasks(tasks, NOW)
  return mountOnStores(TaskList, { tasks: useTasksStore().sortedTasks })
}

describe('the task lines', () => {
  it('quotes the status line of a waiting task without a description', () => {
    expect(listOf([wireTask({ taskId: 'w', status: 'waiting', description: '   ' })]).find('[data-task]').text()).toContain(
      '“我先停一下，等你一句准话我就继续。”',
    )
  })

  it('renders tool text as text, never as markup', () => {
    const list = listOf([wireTask({ taskId: 'x', name: '<img src=x onerror=alert(1)>', errorMessage: '<b>boom</b>' })])
    expect(list.find('[data-task] img').exists()).toBe(false)
    expect(list.find('[data-task]').text()).toContain('⚠ <b>boom</b>')
  })
})
