// Runs a WASI command module under Node's own WASI, as a program runs on any
// other host: the standard streams are passed through, the module reaches
// the whole file system, relative names start from the working folder (named
// in PWD, as WASI has none of its own), and Node ends with the module's exit
// status.
//
//   node tools/wasi-run.mjs MODULE.wasm ARGS...
import { readFile } from 'node:fs/promises';
import process from 'node:process';

// Node calls its WASI experimental, on standard error: the module's own
// standard error must carry nothing else.
process.removeAllListeners('warning');
const { WASI } = await import('node:wasi');

const [module, ...args] = process.argv.slice(2);
if (!module) {
  process.stderr.write('usage: node tools/wasi-run.mjs MODULE.wasm ARGS...\n');
  process.exit(2);
}
const wasi = new WASI({
  version: 'preview1',
  args: [module, ...args],
  env: { PWD: process.cwd() },
  preopens: { '/': '/' },
  returnOnExit: true,
});
// getImportObject() came in Node 20; before it the imports are wasiImport,
// under the name of the WASI version.
const imports = typeof wasi.getImportObject === 'function'
  ? wasi.getImportObject()
  : { wasi_snapshot_preview1: wasi.wasiImport };
const compiled = await WebAssembly.compile(await readFile(module));
const instance = await WebAssembly.instantiate(compiled, imports);
process.exitCode = wasi.start(instance);
