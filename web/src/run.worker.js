// The run worker: runs zelstrip on one file (web/src/protocol.js: ToRun,
// FromRun). The page answers each Read with the file's Block; each output
// buffer goes out as an Output and comes back as a Recycle.
import { WASI, WASIProcExit, wasi } from "@bjorn3/browser_wasi_shim";
import { AsyncifiedRun } from "./asyncify.js";
import { messageOf } from "./protocol.js";
import { guardMemory, unchecked } from "./memory-guard.js";
import { Collector, EmptyInput, InputFile, InputFd, OutputFd, OutputFile, makeFolder, PROGRAM_INPUT, PROGRAM_OUTPUT } from "./vfs.js";

/** @type {(message: import("./protocol.js").FromRun, transfer?: Transferable[]) => void} */
const post = (message, transfer = []) => postMessage(message, transfer);

/**
 * The shim counts UTF-16 units for the argument sizes; the program gets
 * UTF-8, so an argument with letters beyond ASCII (a skip factor as typed)
 * needs the byte count.
 * @param {WASI} shim
 */
function fixArgSizes(shim) {
  const enc = new TextEncoder();
  shim.wasiImport.args_sizes_get = (/** @type {number} */ argcPtr, /** @type {number} */ sizePtr) => {
    const view = new DataView(shim.inst.exports.memory.buffer);
    view.setUint32(argcPtr, shim.args.length, true);
    view.setUint32(sizePtr, shim.args.reduce((n, a) => n + enc.encode(a).length + 1, 0), true);
    return 0;
  };
}

/**
 * Reads of the input file wait for its blocks, and writes of the output go
 * from the program's memory straight into the file's buffer; every other
 * descriptor is the shim's.
 * @param {WASI} shim
 * @param {AsyncifiedRun} run
 */
function streamFiles(shim, run) {
  const { fd_read: shimRead, fd_write: shimWrite } = shim.wasiImport;
  // The buffers an iovec array at `ptr` of `count` entries names, each
  // checked against the memory's bounds already (memory-guard.js); a view
  // made so would throw, never shrink, were one past the end.
  const iovecs = (/** @type {number} */ ptr, /** @type {number} */ count) => {
    const { buffer } = shim.inst.exports.memory;
    const view = new DataView(buffer);
    const list = [];
    for (let i = 0; i < count; i++) {
      list.push(new Uint8Array(buffer, view.getUint32(ptr + 8 * i, true), view.getUint32(ptr + 8 * i + 4, true)));
    }
    return { view, list };
  };
  /** @type {(fd: number, iovsPtr: number, iovsLen: number, resultPtr: number) => unknown} */
  shim.wasiImport.fd_read = (fd, iovsPtr, iovsLen, nreadPtr) => {
    const file = shim.fds[fd];
    if (!(file instanceof InputFd)) return shimRead(fd, iovsPtr, iovsLen, nreadPtr);
    run.resuming();
    if (!file.ready()) {
      run.suspend(file.next());
      return 0;
    }
    const { view, list } = iovecs(iovsPtr, iovsLen);
    let total = 0;
    for (const target of list) {
      const n = file.readInto(target);
      if (n < 0) return wasi.ERRNO_IO;
      total += n;
      if (n < target.length) break;
    }
    view.setUint32(nreadPtr, total, true);
    return wasi.ERRNO_SUCCESS;
  };
  /** @type {(fd: number, iovsPtr: number, iovsLen: number, resultPtr: number) => unknown} */
  shim.wasiImport.fd_write = (fd, iovsPtr, iovsLen, nwrittenPtr) => {
    const file = shim.fds[fd];
    if (!(file instanceof OutputFd)) return shimWrite(fd, iovsPtr, iovsLen, nwrittenPtr);
    run.resuming();
    const { view, list } = iovecs(iovsPtr, iovsLen);
    // All of it or nothing: the write waits, before it takes any, until
    // the output has room (the call is made again when it has).
    const wait = list.map((data) => file.inode.waitFor(data)).find((w) => w !== null);
    if (wait) {
      run.suspend(wait);
      return 0;
    }
    let total = 0;
    for (const data of list) {
      const { ret, nwritten } = file.fd_write(data);
      if (ret !== wasi.ERRNO_SUCCESS) {
        view.setUint32(nwrittenPtr, total, true);
        return ret;
      }
      total += nwritten;
    }
    view.setUint32(nwrittenPtr, total, true);
    return wasi.ERRNO_SUCCESS;
  };
}

/** @type {InputFile | null} */
let input = null; // the run's input, which the page's blocks feed
/** @type {OutputFile[]} */
const outputs = []; // the run's output files, by id
/** @type {Uint8Array<ArrayBuffer>[]} */
const pool = []; // the output buffers given back, for the next file

/**
 * What the program wrote to `out`, each of its own names for the files
 * given as the user's: `name`, and `output` for the .PRN.
 * @param {Collector} out
 * @param {string} name
 * @param {string} output
 */
const textOf = (out, name, output) =>
  new TextDecoder()
    .decode(out.bytes())
    .replaceAll(PROGRAM_INPUT, () => name)
    .replaceAll(PROGRAM_OUTPUT, () => output);

/** @param {import("./protocol.js").Run} job */
async function run({ module, name, output, size, skip }) {
  outputs.length = 0; // a worker kept for the batch runs one file after another
  const stdout = new Collector();
  const stderr = new Collector();
  /** @type {(offset: number, length: number) => void} */
  const read = (offset, length) => post({ type: "read", offset, length });
  input = new InputFile(size, read, (bytes) => post({ type: "spent", bytes }, [bytes]));
  // The program's names, and the user's in their place.
  const named = (/** @type {string} */ fileName) => (fileName === PROGRAM_OUTPUT ? output : fileName);
  const newFile = (/** @type {string} */ fileName) => {
    const id = outputs.length;
    post({ type: "open", id, name: named(fileName) });
    const file = new OutputFile((bytes, length) => post({ type: "output", id, bytes, length }, [bytes]), pool);
    outputs.push(file);
    return file;
  };
  const folder = makeFolder(new Map([[PROGRAM_INPUT, input]]), newFile);
  const shim = new WASI(["zelstrip", PROGRAM_INPUT, skip], [], [new EmptyInput(), stdout, stderr, folder], { debug: false });
  fixArgSizes(shim);
  const asyncified = new AsyncifiedRun();
  streamFiles(shim, asyncified);
  guardMemory(shim.wasiImport, {
    memory: () => shim.inst.exports.memory,
    low: () => asyncified.exports.__global_base.value,
    args: shim.args,
    env: shim.env,
  });
  let status = null;
  /** @type {import("./protocol.js").Failure | null} */
  let failure = null;
  /** @type {"start" | "run"} */
  let stage = "start";
  const begun = performance.now();
  let started = begun;
  try {
    const missing = unchecked(module);
    if (missing.length > 0) throw new Error(`the page does not check the buffers the program hands ${missing.join(", ")}`);
    // Each run has an instance, and so a memory, of its own.
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: shim.wasiImport });
    shim.inst = /** @type {WASI["inst"]} */ (instance);
    stage = "run";
    started = performance.now();
    await asyncified.start(instance);
    status = 0;
  } catch (e) {
    if (e instanceof WASIProcExit) status = e.code;
    else failure = { stage, name: e instanceof Error ? e.name : "Error", message: messageOf(e) };
  }
  const made = [];
  for (const [entryName, entry] of folder.dir.contents) {
    if (!(entry instanceof OutputFile)) continue;
    entry.flush();
    made.push({ name: named(entryName), id: outputs.indexOf(entry), size: entry.size });
  }
  post({
    type: "done",
    status,
    failure,
    stdout: textOf(stdout, name, output),
    stderr: textOf(stderr, name, output),
    outputs: made,
    // Where the time went: making the module an instance, the program's
    // run, and the part of that spent waiting for the page's blocks.
    timing: { startMs: started - begun, runMs: performance.now() - started, waitMs: asyncified.waitedMs },
  });
}

onmessage = (/** @type {MessageEvent<import("./protocol.js").ToRun>} */ { data }) => {
  if (data.type === "block") input?.deliver(data.offset, data.bytes ? new Uint8Array(data.bytes) : null, data.error);
  else if (data.type === "recycle") outputs[data.id]?.recycle(data.bytes);
  else run(data).catch((e) => post({ type: "error", message: messageOf(e) }));
};
