// The page's static checks, as CTest runs them: ESLint over web/
// (eslint.config.mjs) and the TypeScript checker over the page's code and
// its workers' (tsconfig.json, tsconfig.worker.json: checkJs, strict, no output),
// the message protocol of web/src/protocol.js among it.
//
//   node web/test/check.mjs lint|types
//
// Exits 77, with the reason, where web/node_modules lacks the tool (under
// CI, with CI set, 1 instead).
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const runs = {
  lint: [["eslint/bin/eslint.js", "--max-warnings", "0", "."]],
  types: [
    ["typescript/bin/tsc", "-p", "tsconfig.json"],
    ["typescript/bin/tsc", "-p", "tsconfig.worker.json"],
  ],
}[process.argv[2]];
if (!runs) {
  console.error("usage: node web/test/check.mjs lint|types");
  process.exit(2);
}
for (const [tool, ...args] of runs) {
  const path = join(web, "node_modules", tool);
  if (!existsSync(path)) {
    const underCi = !["", "false", "0"].includes(process.env.CI ?? "");
    console.log(`# ${underCi ? "FAIL" : "SKIP"}: web/node_modules has no ${tool.split("/")[0]} (npm ci --prefix web --cache BUILDDIR/npm-cache)`);
    process.exit(underCi ? 1 : 77);
  }
  const { status } = spawnSync(process.execPath, [path, ...args], { cwd: web, stdio: "inherit" });
  if (status !== 0) process.exit(1);
}
console.log(`${process.argv[2]}: clean`);
