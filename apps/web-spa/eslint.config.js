// Lint rules of the front end. Formatting is Prettier's alone (eslint-config-prettier comes last).
import { defineConfig } from "eslint/config";
import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
import prettier from "eslint-config-prettier";
import globals from "globals";
import { fileURLToPath } from "node:url";

const THROUGH_A_HOOK = "Screens reach the back end through a hook in hooks/";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },

  js.configs.recommended,

  // Not the type-checked set: a lint run stays a few seconds, and tsc already checks types.
  {
    files: ["**/*.{ts,tsx}"],
    extends: [tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser } },
  },

  {
    files: ["**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, "import-x": importX },
    settings: {
      // Which files the plugin parses, and with what, when it follows an import: without these it
      // reads no .ts file and so sees no cycle.
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/external-module-folders": ["node_modules", "node_modules/@types"],
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: "./tsconfig.json" })],
    },
    rules: {
      // Only the two classic hook rules: the plugin's preset also turns on the React-compiler checks,
      // which this code is not written for.
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": "error",
      // `_name` marks a parameter or binding kept on purpose (a callback's signature, a left-out field).
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrorsIgnorePattern: "^_", ignoreRestSiblings: true },
      ],
    },
  },

  {
    files: ["**/*.test.{ts,tsx}"],
    rules: {
      // A fake of a browser class keeps the instance the code under test made, to drive it from the test.
      "@typescript-eslint/no-this-alias": "off",
    },
  },

  // One road from a screen to the back end: screens and their parts call hooks from hooks/, which alone
  // talk to the adapter and the query cache. Record types may still be imported from the adapter.
  {
    files: ["src/routes/**/*.{ts,tsx}", "src/components/**/*.{ts,tsx}"],
    ignores: ["**/*.test.{ts,tsx}"],
    rules: {
      "@typescript-eslint/no-restricted-imports": [
        "error",
        {
          paths: [
            {
              name: "@tanstack/react-query",
              importNames: [
                "useQuery",
                "useQueries",
                "useMutation",
                "useInfiniteQuery",
                "useSuspenseQuery",
                "useSuspenseQueries",
                "useSuspenseInfiniteQuery",
                "useQueryClient",
              ],
              message: `${THROUGH_A_HOOK}: call one of those hooks (or add one there) instead of the query cache.`,
            },
          ],
          patterns: [
            {
              regex: "(^|/)lib/adapter(/|$)",
              allowTypeImports: true,
              message: `${THROUGH_A_HOOK}: only \`import type\` of record types from lib/adapter is allowed here.`,
            },
          ],
        },
      ],
    },
  },

  // lib/ is the floor the rest stands on: logic a screen, a hook or a test can use without React's
  // tree. An import from above would tie it to the screens and let cycles in, so code both need
  // moves down into lib/ instead. test/ is the tests' own support and never ships in the app.
  {
    files: ["src/**/*.{ts,tsx}"],
    rules: {
      "import-x/no-restricted-paths": [
        "error",
        {
          basePath: fileURLToPath(new URL(".", import.meta.url)),
          zones: [
            {
              target: "src/lib/**",
              from: [
                "src/hooks/**",
                "src/components/**",
                "src/routes/**",
                "src/routesConfig*",
                "src/App*",
                "src/main*",
                "src/mountApp*",
                "src/appContext*",
              ],
              message: "lib/ imports nothing from the screens, components or hooks above it: move the shared code down into lib/.",
            },
            {
              target: "src/**/!(*.test).{ts,tsx}",
              from: "src/test/**",
              message: "test/ is support for the unit tests; the app's own code does not import it.",
            },
          ],
        },
      ],
    },
  },

  // The browser cases: plain JavaScript. The .mjs runners are Node modules whose page callbacks run in
  // the browser; the .js files are scripts injected into the page.
  {
    files: ["e2e/**/*.mjs"],
    languageOptions: { sourceType: "module", globals: { ...globals.node, ...globals.browser } },
  },
  {
    files: ["e2e/**/*.js"],
    languageOptions: { sourceType: "script", globals: { ...globals.browser } },
  },
  {
    files: ["eslint.config.js"],
    languageOptions: { globals: { ...globals.node } },
  },

  prettier,
);
