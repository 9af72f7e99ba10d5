// The bounds of the program's memory, checked before an import touches it.
// Each import the program hands a pointer has every buffer that pointer
// names checked first: the buffer must lie in the program's own memory, at
// or above where its data begin (below them is the page's: the stack of a
// run that waits, web/src/asyncify.js) and within the memory's size. An
// import whose buffer does not returns WASI's EFAULT and touches nothing.
// Without the check a typed array's subarray or slice of the memory would
// cut a buffer at the end of memory without a word, and a buffer at address
// 0 (a null pointer) would be written over the page's own area.
import { wasi } from "@bjorn3/browser_wasi_shim";

/** @typedef {[pointer: number, length: number]} Span */

/**
 * What an import's buffers are worked out from: its arguments (pointers
 * and lengths as the module passes them, i32 as signed numbers), a word of
 * the memory (for an array of iovecs, itself checked first), and the sizes
 * of the arguments and environment the shim hands over.
 * @typedef {{ word: (pointer: number) => number, holds: (span: Span) => boolean, argv: Sizes, environ: Sizes }} Memory
 * @typedef {{ count: number, bytes: number }} Sizes
 * @typedef {(a: (number | bigint)[], m: Memory) => Span[]} Spans
 */

const u32 = (/** @type {number | bigint} */ n) => Number(n) >>> 0;

/**
 * The array of `count` iovecs at `pointer` (8 bytes each: a buffer and its
 * length), and, where the array is in bounds, each buffer it names.
 * @param {Memory} m
 * @param {number | bigint} pointer
 * @param {number | bigint} count
 * @returns {Span[]}
 */
function iovecs(m, pointer, count) {
  const array = /** @type {Span} */ ([u32(pointer), 8 * u32(count)]);
  if (!m.holds(array)) return [array];
  const spans = [array];
  for (let i = 0; i < array[1]; i += 8) spans.push([m.word(array[0] + i), m.word(array[0] + i + 4)]);
  return spans;
}

/** @type {(at: number, bytes: number) => Spans} a result of `bytes` at argument `at` */
const result = (at, bytes) => (a) => [[u32(a[at]), bytes]];
/** @type {(...spans: Spans[]) => Spans} */
const all =
  (...spans) =>
  (a, m) =>
    spans.flatMap((s) => s(a, m));
/** @type {(at: number) => Spans} a path: its pointer at argument `at`, its length after it */
const path = (at) => (a) => [[u32(a[at]), u32(a[at + 1])]];
/** @type {(at: number) => Spans} an array of iovecs at argument `at`, its count after it */
const vectors = (at) => (a, m) => iovecs(m, a[at], a[at + 1]);
/** @type {(sizes: (m: Memory) => Sizes) => Spans} argv or environ: the array of pointers and the strings */
const strings = (sizes) => (a, m) => [
  [u32(a[0]), 4 * sizes(m).count],
  [u32(a[1]), sizes(m).bytes],
];
const none = () => [];

// The buffers of each WASI import the page gives the program. Layouts of
// WASI's preview 1: a filestat is 64 bytes, an fdstat 24, a prestat 8, a
// subscription 48 and an event 32.
/** @type {Record<string, Spans>} */
const SPANS = {
  args_get: strings((m) => m.argv),
  args_sizes_get: all(result(0, 4), result(1, 4)),
  environ_get: strings((m) => m.environ),
  environ_sizes_get: all(result(0, 4), result(1, 4)),
  clock_res_get: result(1, 8),
  clock_time_get: result(2, 8),
  fd_advise: none,
  fd_close: none,
  fd_fdstat_get: result(1, 24),
  fd_filestat_get: result(1, 64),
  fd_filestat_set_size: none,
  fd_prestat_get: result(1, 8),
  fd_prestat_dir_name: path(1),
  fd_read: all(vectors(1), result(3, 4)),
  fd_readdir: all(path(1), result(4, 4)),
  fd_seek: result(3, 8),
  fd_tell: result(1, 8),
  fd_write: all(vectors(1), result(3, 4)),
  path_filestat_get: all(path(2), result(4, 64)),
  path_open: all(path(2), result(8, 4)),
  path_readlink: all(path(1), path(3), result(5, 4)),
  poll_oneoff: (a) => [
    [u32(a[0]), 48 * u32(a[2])],
    [u32(a[1]), 32 * u32(a[2])],
    [u32(a[3]), 4],
  ],
  proc_exit: none,
  random_get: path(0),
  sched_yield: none,
};

/**
 * The WASI imports of `module` that the page cannot check: none, or the
 * page refuses to run it.
 * @param {WebAssembly.Module} module
 */
export const unchecked = (module) =>
  WebAssembly.Module.imports(module)
    .filter((i) => i.module === "wasi_snapshot_preview1" && !(i.name in SPANS))
    .map((i) => i.name);

/**
 * Wraps each of `imports` that takes a pointer so that it checks every
 * buffer first, against `memory()` from `low()` to its end. `args` and
 * `env` are what the shim hands the program.
 * @param {Record<string, (...a: (number | bigint)[]) => unknown>} imports
 * @param {{ memory: () => WebAssembly.Memory, low: () => number, args: string[], env: string[] }} program
 */
export function guardMemory(imports, { memory, low, args, env }) {
  const enc = new TextEncoder();
  /** @type {(list: string[]) => Sizes} */
  const sizes = (list) => ({ count: list.length, bytes: list.reduce((n, s) => n + enc.encode(s).length + 1, 0) });
  const argv = sizes(args);
  const environ = sizes(env);
  for (const [name, spans] of Object.entries(SPANS)) {
    const call = imports[name];
    if (!call) continue;
    imports[name] = (/** @type {(number | bigint)[]} */ ...a) => {
      const { buffer } = memory();
      const from = low();
      const view = new DataView(buffer);
      /** @type {Memory} */
      const m = {
        word: (pointer) => view.getUint32(pointer, true),
        holds: ([pointer, length]) => length === 0 || (pointer >= from && pointer + length <= buffer.byteLength),
        argv,
        environ,
      };
      if (!spans(a, m).every(m.holds)) return wasi.ERRNO_FAULT;
      return call(...a);
    };
  }
}
