import { readFileSync } from 'node:fs'
import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'

// Tests run with one time zone and locale whatever the machine says.
process.env.TZ = 'UTC'

// The version is written once, in the project's CMakeLists.txt.
const cmake = readFileSync(fileURLToPath(new URL('../CMakeLists.txt', import.meta.url)), 'utf8')
const version = /project\(\s*\w+\s+VERSION\s+([0-9][0-9A-Za-z.+-]*)/.exec(cmake)?.[1]
if (!version) throw new Error('no project version in CMakeLists.txt')

export default defineConfig({
  base: '/',
  plugins: [vue()],
  define: { __APP_VERSION__: JSON.stringify(version) },
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
  build: {
    // The shell's web engine (Qt 6.4) is Chromium 102.
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    rollupOptions: {
      output: {
        manualChunks(id: string) {
          if (id.includes('node_modules/lottie-web')) return 'lottie'
          if (id.includes('node_modules/vue') || id.includes('node_modules/@vue') || id.includes('node_modules/pinia'))
            return 'vue'
          if (id.includes('/src/platform/')) return 'platform'
          return undefined
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['./src/test/setup.ts'],
    include: ['src/**/*.test.ts'],
    restoreMocks: true,
  },
})
