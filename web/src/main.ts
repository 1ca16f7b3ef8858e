// First: settings kept by the shell go into local storage before anything reads it.
import './boot'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import { installLangSync } from './i18n'
import { installProviderReplyMock } from './adapters/mockBridge'
import './style.css'

installLangSync()
installProviderReplyMock()
createApp(App).use(createPinia()).mount('#app')
