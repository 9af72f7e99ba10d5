// Runs a WASI command module built with binaryen's Asyncify pass, so that an
// import may wait for something the worker has not got yet: the import calls
// `suspend()` and returns; the module's stack is saved, `_start` returns to
// the loop here, which waits for the promise and then replays the stack to
// the same import call, which now finds what it waited for.
//
// The saved stack lives below the program's data, in memory the program
// never reads or writes: the build begins the data at 64 KiB (wasm-ld's
// --global-base), and the module tells where, as its __global_base.
const DATA = 16; // the two words: where the saved stack goes and where it ends
const STACK_START = DATA + 8;

const STATE_REWINDING = 2;

/**
 * What the page uses of such a module's exports: the WASI command's, where
 * its data begin, and the Asyncify pass's.
 * @typedef {{ memory: WebAssembly.Memory, _start: () => void, __global_base: WebAssembly.Global,
 *   asyncify_get_state: () => number, asyncify_start_unwind: (data: number) => void, asyncify_stop_unwind: () => void,
 *   asyncify_start_rewind: (data: number) => void, asyncify_stop_rewind: () => void }} AsyncifiedExports
 */

export class AsyncifiedRun {
  constructor() {
    /** @type {AsyncifiedExports | null} */
    this.module = null; // the running module's exports
    /** @type {Promise<unknown> | null} */
    this.waitFor = null; // the promise an import is waiting on
    this.waitedMs = 0; // time spent waiting, for the page's figures
  }

  /** The running module's exports. */
  get exports() {
    if (!this.module) throw new Error("no module is running");
    return this.module;
  }

  // True while the import is being called again on the way back in: the
  // import must then take up its work where it left it.
  resuming() {
    const exports = this.exports;
    if (exports.asyncify_get_state() !== STATE_REWINDING) return false;
    exports.asyncify_stop_rewind();
    return true;
  }

  /**
   * Called by an import that cannot go on until `promise` settles; the
   * import then returns at once (its value is not used).
   * @param {Promise<unknown>} promise
   */
  suspend(promise) {
    const exports = this.exports;
    const view = new DataView(exports.memory.buffer);
    view.setUint32(DATA, STACK_START, true);
    view.setUint32(DATA + 4, exports.__global_base.value, true);
    this.waitFor = promise;
    exports.asyncify_start_unwind(DATA);
  }

  /**
   * Runs `_start` to its end, waiting wherever an import suspended it.
   * Returns what `_start` returns; throws what it throws (proc_exit's
   * exception among them).
   * @param {WebAssembly.Instance} instance
   */
  async start(instance) {
    const exports = /** @type {AsyncifiedExports} */ (instance.exports);
    this.module = exports;
    for (;;) {
      exports._start();
      if (this.waitFor === null) return;
      exports.asyncify_stop_unwind();
      const promise = this.waitFor;
      this.waitFor = null;
      const waitStart = performance.now();
      await promise;
      this.waitedMs += performance.now() - waitStart;
      exports.asyncify_start_rewind(DATA);
    }
  }
}
