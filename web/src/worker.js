// Runs zelstrip on one file, or makes a run's output into Blobs, or packs
// finished .PRN files into a zip.
//   {type: "run", module, name, size, skip, store, chart} -> read...,
//     output..., end, then done
//     The page answers each {type: "read", offset, length} with
//     {type: "block", offset, bytes} or {type: "block", offset, error}.
//     With `store` ({path, name}: the page's folder on disk and a name in
//     it) the first output file is written there, where the disk has room.
//     Any other is handed out: {type: "output", id, bytes, length, stored},
//     its next bytes, and after the last file's {type: "end"}; the buffers
//     come back as {type: "recycle", id, bytes}. done lists the output
//     files: [{name, id, size, stored}], `stored` naming a file on disk.
//     With `chart` the file on disk is handed out as well, to be read, and
//     the start of the input ({type: "head", bytes}) first.
//   {type: "collect"}, then output... and end -> passed..., collected
//     {parts: Map of id to Blobs}: a run's output made into Blobs in a
//     worker of its own, while the run goes on; each buffer goes back as
//     {type: "passed", ...the output message} once its Blob is made.
//   {type: "chart", reducer}, then head, output... and end -> passed...,
//     figures {figures}: the chart's figures of a run's first output file,
//     in a third worker, beside the Blobs' making.
//   {type: "zip"}, then each member's name and bytes -> zipped (see zip)
// The page passes the buffers between the workers: a worker's own messages
// to the page and back move them without a copy in every engine, where a
// MessagePort between two workers copies them in Firefox (32 ms for 8 MiB).
import { WASI, WASIProcExit, wasi } from "@bjorn3/browser_wasi_shim";
import { Zip, ZipDeflate } from "fflate";
import { AsyncifiedRun } from "./asyncify.js";
import { openForWriting } from "./store.js";
import { Reducer } from "./reduce.js";
import { Collector, EmptyInput, InputFd, InputFile, OutputFd, OutputFile, makeFolder } from "./vfs.js";

// The shim counts UTF-16 units for the argument sizes; the program gets
// UTF-8, so a name with non-ASCII letters needs the byte count.
function fixArgSizes(shim) {
  const enc = new TextEncoder();
  shim.wasiImport.args_sizes_get = (argcPtr, sizePtr) => {
    const view = new DataView(shim.inst.exports.memory.buffer);
    view.setUint32(argcPtr, shim.args.length, true);
    view.setUint32(sizePtr, shim.args.reduce((n, a) => n + enc.encode(a).length + 1, 0), true);
    return 0;
  };
}

// Reads of the input file wait for its blocks, and writes of the output go
// from the program's memory straight into the file's buffer; every other
// descriptor is the shim's.
function streamFiles(shim, run) {
  const { fd_read: shimRead, fd_write: shimWrite } = shim.wasiImport;
  const iovecs = (ptr, count) => {
    const view = new DataView(shim.inst.exports.memory.buffer);
    const memory = new Uint8Array(shim.inst.exports.memory.buffer);
    const list = [];
    for (let i = 0; i < count; i++) {
      const buf = view.getUint32(ptr + 8 * i, true);
      list.push(memory.subarray(buf, buf + view.getUint32(ptr + 8 * i + 4, true)));
    }
    return { view, list };
  };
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

let input = null; // the InputFile of the run, which the page's blocks feed
const outputs = []; // the OutputFiles of the run, by id

// How much of the start of the file the chart reads for column names.
const HEAD_BYTES = 1 << 20;

// An LF file's .PRN may be twice its size: each LF becomes CR LF.
const roomFor = (size) => 2 * size + (16 << 20);

async function run({ module, name, size, skip, store, chart }) {
  const stdout = new Collector();
  const stderr = new Collector();
  input = new InputFile(size, (offset, length) => postMessage({ type: "read", offset, length }));
  // The start of the file goes to the chart too, for its column names.
  if (chart) {
    input.onFirst = (bytes) => postMessage({ type: "head", bytes: bytes.slice(0, HEAD_BYTES), whole: bytes.length === size && size <= HEAD_BYTES });
  }
  let disk = store ? await openForWriting(store.path, store.name, roomFor(size)) : null;
  const stored = new Map(); // OutputFile -> its name on disk
  const newFile = () => {
    const id = outputs.length;
    const file = new OutputFile({
      sink: (bytes, length) => postMessage({ type: "output", id, bytes, length, stored: Boolean(file.disk) }, [bytes]),
      disk,
      keep: chart,
    });
    if (disk) stored.set(file, store.name);
    disk = null;
    outputs.push(file);
    return file;
  };
  const folder = makeFolder(new Map([[name, input]]), newFile);
  const shim = new WASI(["zelstrip", name, skip], [], [new EmptyInput(), stdout, stderr, folder], { debug: false });
  fixArgSizes(shim);
  const asyncified = new AsyncifiedRun();
  streamFiles(shim, asyncified);
  let status = null;
  let failure = null;
  let started = performance.now();
  try {
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: shim.wasiImport });
    shim.inst = instance;
    started = performance.now();
    await asyncified.start(instance);
    status = 0;
  } catch (e) {
    if (e instanceof WASIProcExit) status = e.code;
    else failure = String(e && e.message ? e.message : e);
  }
  if (disk) disk.close(); // no file was made: the handle is let go
  const made = [];
  for (const [entryName, entry] of folder.dir.contents) {
    if (!(entry instanceof OutputFile)) continue;
    if (!entry.flush() && failure === null) failure = `${entryName} could not be written out`;
    made.push({ name: entryName, id: outputs.indexOf(entry), size: entry.size, stored: stored.get(entry) });
  }
  postMessage({ type: "end" });
  const text = new TextDecoder();
  postMessage({
    type: "done",
    status,
    failure,
    stdout: text.decode(stdout.bytes()),
    stderr: text.decode(stderr.bytes()),
    outputs: made,
    // Where the time went: the program's run, and the part of it spent
    // waiting for the page's blocks.
    timing: { runMs: performance.now() - started, waitMs: asyncified.waitedMs },
  });
}

// The output of a run, made into Blobs as it comes (where it is not on
// disk): each file's list of Blobs goes to the page, which checks them (a
// worker of a page from disk may not read a Blob in WebKit) and joins them.
const parts = new Map();

function collect(data) {
  if (data.type === "end") {
    postMessage({ type: "collected", parts });
    return;
  }
  if (!data.stored) {
    if (!parts.has(data.id)) parts.set(data.id, []);
    parts.get(data.id).push(new Blob([new Uint8Array(data.bytes, 0, data.length)]));
  }
  postMessage({ ...data, type: "passed" }, [data.bytes]);
}

// The chart's figures of a run's first output file (web/src/reduce.js),
// each buffer read as it comes and handed back.
let figuresOf = null;
let head = null;

function readForChart(data) {
  if (data.type === "head") {
    head = data;
  } else if (data.type === "output") {
    figuresOf.feed(new Uint8Array(data.bytes, 0, data.length));
    postMessage({ ...data, type: "passed" }, [data.bytes]);
  } else if (data.type === "end") {
    const figures = figuresOf.finish(head && new Uint8Array(head.bytes), head?.whole);
    postMessage({ type: "figures", figures });
  }
}

// The zip of several .PRN files, whose bytes the page reads and hands over
// (for the same reason): {type: "member", name}, then its {type: "chunk",
// bytes, last}, each answered by {type: "ack"}; {type: "end"} -> zipped.
let archive = null;
let entry = null;
let zipParts = [];

function zip(job) {
  if (job.type === "zip") {
    zipParts = [];
    archive = new Zip((err, chunk, final) => {
      if (err) throw err;
      zipParts.push(chunk);
      if (final) postMessage({ type: "zipped", blob: new Blob(zipParts, { type: "application/zip" }) });
    });
  } else if (job.type === "member") {
    entry = new ZipDeflate(job.name, { level: 6 });
    archive.add(entry);
  } else if (job.type === "chunk") {
    entry.push(new Uint8Array(job.bytes), job.last);
    postMessage({ type: "ack" });
  } else if (job.type === "end") {
    archive.end();
  }
}

let role = null; // what this worker does after its first message
onmessage = async ({ data: job }) => {
  if (job.type === "block") {
    input?.deliver(job.offset, job.bytes ? new Uint8Array(job.bytes) : null, job.error);
    return;
  }
  if (job.type === "recycle") {
    outputs[job.id]?.recycle(job.bytes);
    return;
  }

  try {
    if (role) role(job);
    else if (job.type === "run") await run(job);
    else if (job.type === "collect") role = collect;
    else if (job.type === "chart") {
      figuresOf = new Reducer(job.reducer);
      role = readForChart;
    } else zip(job);
  } catch (e) {
    postMessage({ type: "error", message: String(e && e.message ? e.message : e) });
  }
};
