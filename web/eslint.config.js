// Lint for the pages, their browser suite, the drawing tools and these config files: `npm run lint` in web/; warnings fail it too.
import js from '@eslint/js'
import { defineConfig } from 'eslint/config'
import pluginVue from 'eslint-plugin-vue'
import globals from 'globals'
import tseslint from 'typescript-eslint'

export default defineConfig(
  { ignores: ['dist/', 'node_modules/', 'public/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  pluginVue.configs['flat/recommended'],
  {
    files: ['**/*.vue'],
    languageOptions: { parserOptions: { parser: tseslint.parser } },
    rules: {
      // Templates are laid out by hand, several attributes to a line and text kept beside its tag.
      'vue/max-attributes-per-line': 'off',
      'vue/singleline-html-element-content-newline': 'off',
      'vue/multiline-html-element-content-newline': 'off',
      // A closing bracket on its own line keeps inline text free of stray spaces; these two would undo that.
      'vue/html-indent': 'off',
      'vue/html-closing-bracket-newline': 'off',
      // Empty and void elements are written self-closing throughout.
      'vue/html-self-closing': ['warn', { html: { void: 'always', normal: 'always', component: 'always' } }],
    },
  },
  {
    // A leading underscore marks a parameter kept for the signature's sake.
    rules: { '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }] },
  },
  {
    files: ['src/**', 'browser/**'],
    languageOptions: { globals: globals.browser },
  },
  {
    files: ['browser/**/*.mjs', 'tools/**', '*.config.*'],
    languageOptions: { globals: globals.node },
  },
)
