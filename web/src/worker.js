// Runs zelstrip on one file, or makes a run's output into Blobs, or packs
// finished .PRN files into a zip.
//   {type: "run", module, name, size, skip, sink, store} -> read..., then done
//     The page answers each {type: "read", offset, length} with
//     {type: "block", offset, bytes} or {type: "block", offset, error}.
//     With `store` ({path, name}: the page's folder on disk and a name in
//     it) the first output file is written there, where the disk has room.
//     Any other goes through the port `sink`: {type: "output", id, bytes,
//     length}, its next bytes, and at the end {type: "end"}; the buffers
//     come back as {type: "recycle", id, bytes}. done lists the output
//     files: [{name, id, size, stored}], `stored` naming a file on disk.
//   {type: "collect", port} -> collected {blobs: Map of id to Blob}, or
//     failed {message} when the browser could not keep them
//     The other end of a run's `sink`, in a worker of its own, so that the
//     Blobs are made while the run goes on.
//   {type: "zip", members: [{name, blob}]} -> zipped
import { WASI, WASIProcExit, wasi } from "@bjorn3/browser_wasi_shim";
import { Zip, ZipDeflate } from "fflate";
import { AsyncifiedRun } from "./asyncify.js";
import { openForWriting } from "./store.js";
import { Collector, DiskOutput, EmptyInput, InputFd, InputFile, OutputFd, OutputFile, StagedOutput, makeFolder } from "./vfs.js";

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
    const { view, list } = iovecs(iovsPtr, iovsLen);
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

// An LF file's .PRN may be twice its size: each LF becomes CR LF.
const roomFor = (size) => 2 * size + (16 << 20);

async function run({ module, name, size, skip, sink, store }) {
  const stdout = new Collector();
  const stderr = new Collector();
  input = new InputFile(size, (offset, length) => postMessage({ type: "read", offset, length }));
  let disk = store ? await openForWriting(store.path, store.name, roomFor(size)) : null;
  const stored = new Map(); // DiskOutput -> its name on disk
  const newFile = () => {
    const id = outputs.length;
    let file;
    if (disk) {
      file = new DiskOutput(disk);
      stored.set(file, store.name);
      disk = null;
    } else {
      file = new StagedOutput((bytes, length) => sink.postMessage({ type: "output", id, bytes, length }, [bytes]));
    }
    outputs.push(file);
    return file;
  };
  const folder = makeFolder(new Map([[name, input]]), newFile);
  const shim = new WASI(["zelstrip", name, skip], [], [new EmptyInput(), stdout, stderr, folder], { debug: false });
  fixArgSizes(shim);
  const asyncified = new AsyncifiedRun();
  streamFiles(shim, asyncified);
  sink.onmessage = ({ data }) => outputs[data.id]?.recycle(data.bytes);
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
  sink.onmessage = null;
  if (disk) new DiskOutput(disk).flush(); // no file was made: the handle is let go
  const made = [];
  for (const [entryName, entry] of folder.dir.contents) {
    if (!(entry instanceof OutputFile)) continue;
    if (!entry.flush() && failure === null) failure = `${entryName} could not be written out`;
    made.push({ name: entryName, id: outputs.indexOf(entry), size: entry.size, stored: stored.get(entry) });
  }
  sink.postMessage({ type: "end" });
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

// A Blob the browser could not keep fails when it is read. Chromium keeps at
// most 500 MB of Blobs in memory until, a moment after it starts, it has
// worked out how much it may move to disk: a Blob made before then, beyond
// that, is lost.
const readable = (blob) => (blob.size === 0 ? Promise.resolve() : blob.slice(0, 1).arrayBuffer());

// The output of a run, made into Blobs as it comes; each is checked before
// the run's output is handed over.
function collect({ port }) {
  const parts = new Map();
  port.onmessage = ({ data }) => {
    if (data.type === "end") {
      port.close();
      const all = [...parts.values()].flat();
      Promise.all(all.map(readable)).then(
        () => postMessage({ type: "collected", blobs: new Map([...parts].map(([id, list]) => [id, new Blob(list)])) }),
        () =>
          postMessage({
            type: "failed",
            retry: true,
            message: "the browser could not keep the whole .PRN (a browser just started keeps less for a moment): convert it again",
          }),
      );
      return;
    }
    const { id, bytes, length } = data;
    if (!parts.has(id)) parts.set(id, []);
    parts.get(id).push(new Blob([new Uint8Array(bytes, 0, length)]));
    port.postMessage({ type: "recycle", id, bytes }, [bytes]);
  };
}

const ZIP_BLOCK = 1 << 20;

function zip({ members }) {
  const parts = [];
  let result = null;
  const archive = new Zip((err, chunk, final) => {
    if (err) throw err;
    parts.push(chunk);
    if (final) result = new Blob(parts, { type: "application/zip" });
  });
  const reader = new FileReaderSync();
  for (const { name, blob } of members) {
    const entry = new ZipDeflate(name, { level: 6 });
    archive.add(entry);
    if (blob.size === 0) entry.push(new Uint8Array(0), true);
    for (let pos = 0; pos < blob.size; pos += ZIP_BLOCK) {
      const end = Math.min(blob.size, pos + ZIP_BLOCK);
      entry.push(new Uint8Array(reader.readAsArrayBuffer(blob.slice(pos, end))), end === blob.size);
    }
  }
  archive.end();
  postMessage({ type: "zipped", blob: result });
}

onmessage = async ({ data: job }) => {
  if (job.type === "block") {
    input?.deliver(job.offset, job.bytes ? new Uint8Array(job.bytes) : null, job.error);
    return;
  }

  try {
    if (job.type === "run") await run(job);
    else if (job.type === "collect") collect(job);
    else if (job.type === "zip") zip(job);
  } catch (e) {
    postMessage({ type: "error", message: String(e && e.message ? e.message : e) });
  }
};
