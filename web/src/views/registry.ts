// The root view of each window label; any other label shows the pet.
import type { Component } from 'vue'
import PetView from './PetView.vue'
import TasksView from './TasksView.vue'
import SocialView from './SocialView.vue'

export const ROOT_VIEWS: Record<string, Component> = {
  social: SocialView,
  tasks: TasksView,
}

export function rootViewFor(label: string): Component {
  return ROOT_VIEWS[label] ?? PetView
}
