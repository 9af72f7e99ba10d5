#!/usr/bin/env node
// Builds the page: one self-contained HTML file holding the markup, the
// style, the page's and the worker's code, zelstrip.wasm (base64) and the
// licences of everything bundled, with the chart's reducer module
// (web/reduce/reduce.cpp, built beside zelstrip.wasm). The program's module
// goes in after binaryen's Asyncify pass, so that its reads of the input
// can wait for the blocks the page hands the worker, and its writes for
// room; nothing else of it changes.
//
//   node web/build.mjs --wasm PATH/zelstrip.wasm --out PATH/zelstrip.html
import { mkdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const usage = "usage: node web/build.mjs --wasm PATH/zelstrip.wasm --reduce PATH/zelstrip_reduce.wasm --out PATH/zelstrip.html";

let values;
try {
  ({ values } = parseArgs({ options: { wasm: { type: "string" }, reduce: { type: "string" }, out: { type: "string" } } }));
} catch (e) {
  console.error(`${e.message}\n${usage}`);
  process.exit(2);
}
if (!values.wasm || !values.reduce || !values.out) {
  console.error(usage);
  process.exit(2);
}
if (!existsSync(join(here, "node_modules", "esbuild"))) {
  console.error("web/node_modules is missing: run  npm ci --prefix web --cache BUILDDIR/npm-cache  first");
  process.exit(2);
}
const esbuild = await import("esbuild");
const binaryen = (await import("binaryen")).default;

function readModule(path) {
  const bytes = readFileSync(resolve(path));
  if (bytes.length < 8 || bytes.readUInt32LE(0) !== 0x6d736100) {
    console.error(`${path}: not a WebAssembly module`);
    process.exit(1);
  }
  return bytes;
}
const wasm = readModule(values.wasm);
const reduceWasm = readModule(values.reduce);

// Only fd_read and fd_write may suspend (a read waits for its block, a
// write for room), and no call through a table leads to them where they do
// (the standard streams, written through stdio's table, never wait), so
// only the functions between _start and those calls are rewritten.
function asyncify(bytes) {
  const module = binaryen.readBinary(bytes);
  const f = binaryen.Features;
  module.setFeatures(f.MVP | f.MutableGlobals | f.SignExt | f.NontrappingFPToInt | f.BulkMemory | f.SIMD128);
  binaryen.setPassArgument("asyncify-imports", "wasi_snapshot_preview1.fd_read,wasi_snapshot_preview1.fd_write");
  binaryen.setPassArgument("asyncify-ignore-indirect", "");
  binaryen.setOptimizeLevel(2);
  binaryen.setShrinkLevel(1);
  module.runPasses(["asyncify"]);
  module.optimize();
  if (!module.validate()) throw new Error("the module after Asyncify does not validate");
  const out = module.emitBinary();
  module.dispose();
  return Buffer.from(out);
}
const pageWasm = asyncify(wasm);

async function bundle(entry) {
  const result = await esbuild.build({
    absWorkingDir: here,
    entryPoints: [join(here, "src", entry)],
    bundle: true,
    format: "iife",
    target: ["chrome100", "firefox100", "safari16"],
    minify: true,
    legalComments: "none",
    write: false,
    logLevel: "warning",
  });
  const code = result.outputFiles[0].text;
  // Each bundle goes into a <script> element of the page.
  if (/<\/script|<!--/i.test(code)) throw new Error(`${entry}: the bundle holds "</script" or "<!--"`);
  return code;
}

const escapeHtml = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

const licences = [
  ["zelstrip", "MIT", join(here, "..", "LICENSE")],
  ["@bjorn3/browser_wasi_shim (used under its MIT option)", "MIT OR Apache-2.0", join(here, "node_modules/@bjorn3/browser_wasi_shim/LICENSE-MIT")],
  ["fflate", "MIT", join(here, "node_modules/fflate/LICENSE")],
  ["esbuild (its runtime helpers in the bundle)", "MIT", join(here, "node_modules/esbuild/LICENSE.md")],
  ["uPlot", "MIT", join(here, "node_modules/uplot/LICENSE")],
];
const licenceHtml = licences
  .map(([name, id, file]) => `<h3>${escapeHtml(name)} — ${id}</h3>\n<pre>${escapeHtml(readFileSync(file, "utf8").trim())}</pre>`)
  .join("\n");

const pieces = {
  "/*@STYLE@*/": readFileSync(join(here, "src", "style.css"), "utf8"),
  "<!--@LICENCES@-->": licenceHtml,
  "/*@WASM@*/": pageWasm.toString("base64"),
  "/*@REDUCE@*/": reduceWasm.toString("base64"),
  "/*@UPLOT-STYLE@*/": readFileSync(join(here, "node_modules/uplot/dist/uPlot.min.css"), "utf8"),
  "/*@RUN-WORKER@*/": await bundle("run.worker.js"),
  "/*@SINK-WORKER@*/": await bundle("sink.worker.js"),
  "/*@ZIP-WORKER@*/": await bundle("zip.worker.js"),
  "/*@PAGE@*/": await bundle("page.js"),
};
let html = readFileSync(join(here, "src", "index.html"), "utf8");
for (const [mark, text] of Object.entries(pieces)) {
  const at = html.indexOf(mark);
  if (at < 0) throw new Error(`index.html lacks ${mark}`);
  html = html.slice(0, at) + text + html.slice(at + mark.length);
}

const out = resolve(values.out);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, html);
console.log(`${values.out}: ${html.length} bytes (zelstrip.wasm ${wasm.length} bytes, ${pageWasm.length} after Asyncify)`);
