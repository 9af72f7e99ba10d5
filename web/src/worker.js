// Runs zelstrip on one file, or packs finished .PRN files into a zip.
//   {type: "run", module, file, skip}  -> progress..., then done
//   {type: "zip", members: [{name, blob}]} -> zipped
import { WASI } from "@bjorn3/browser_wasi_shim";
import { Zip, ZipDeflate } from "fflate";
import { Collector, EmptyInput, InputFile, OutputFile, makeFolder } from "./vfs.js";

const PROGRESS_STEP = 8 << 20; // bytes read between progress messages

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

async function run({ module, file, skip }) {
  let posted = 0;
  const onRead = (pos) => {
    if (pos - posted >= PROGRESS_STEP) {
      posted = pos;
      postMessage({ type: "progress", read: pos, size: file.size });
    }
  };
  const stdout = new Collector();
  const stderr = new Collector();
  const folder = makeFolder(new Map([[file.name, new InputFile(file, onRead)]]));
  const shim = new WASI(["zelstrip", file.name, skip], [], [new EmptyInput(), stdout, stderr, folder], { debug: false });
  fixArgSizes(shim);
  let status = null;
  let failure = null;
  try {
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: shim.wasiImport });
    status = shim.start(instance);
  } catch (e) {
    failure = String(e && e.message ? e.message : e);
  }
  const outputs = [];
  for (const [name, entry] of folder.dir.contents) {
    if (entry instanceof OutputFile) outputs.push({ name, blob: entry.fold() });
  }
  const text = new TextDecoder();
  postMessage({
    type: "done",
    status,
    failure,
    stdout: text.decode(stdout.bytes()),
    stderr: text.decode(stderr.bytes()),
    outputs,
  });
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
  try {
    if (job.type === "run") await run(job);
    else if (job.type === "zip") zip(job);
  } catch (e) {
    postMessage({ type: "error", message: String(e && e.message ? e.message : e) });
  }
};
