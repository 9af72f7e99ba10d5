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
  { files: ["src/*.worker.js"], languageOptions: { globals: globals.worker } },
  { files: ["**/*.mjs"], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
];
