// ESLint over web/: the page and its workers (browser and worker globals),
// and the build, tests and benchmark (Node's, and a browser's in the
// functions they hand the page to run).
import js from "@eslint/js";
import globals from "globals";

export default [
  { ignores: ["node_modules/"] },
  js.configs.recommended,
  // { dropped, ...rest } leaves a property out.
  { rules: { "no-unused-vars": ["error", { ignoreRestSiblings: true }] } },
  { files: ["src/**/*.js"], languageOptions: { globals: globals.browser } },
  // The page's functions stay short enough to read at once: a longer one is
  // split into named steps.
  { files: ["src/**/*.js"], rules: { "max-lines-per-function": ["error", { max: 60, skipBlankLines: true, skipComments: true }] } },
  { files: ["src/*.worker.js"], languageOptions: { globals: globals.worker } },
  { files: ["**/*.mjs"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
