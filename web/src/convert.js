// The page's side of its workers (web/src/protocol.js): a conversion, which
// takes a run worker and a sink worker, and the zip of several .PRN files.
// The page reads the results file for the run worker, and passes each
// output buffer from it to the sink and back.
import { messageOf } from "./protocol.js";

// Each kind of worker from its bundle, a <script> element of the page;
// workers are started before they are needed, so that a run need not wait
// for them to load.
const urls = {};
const newWorker = (kind) =>
  new Worker((urls[kind] ??= URL.createObjectURL(new Blob([document.getElementById(`${kind}-worker`).textContent], { type: "text/javascript" }))));
const spares = { run: [], sink: [], zip: [] };
export function startSpares() {
  for (const kind of ["run", "sink"]) if (spares[kind].length === 0) spares[kind].push(newWorker(kind));
}

let stopCurrent = null;
/** Stops the job under way, if there is one. */
export const stop = () => stopCurrent?.();

// Runs one job of workers, settled once. `body({ start, done, fail })` begins
// it: `start(kind, onMessage)` takes a worker whose messages go to
// `onMessage`; `done(value)` resolves the job. It fails at the first Failed
// message, error event, throw, `fail(e)` or Stop, after what `body` returned,
// if anything, has had a few seconds to tidy up. Every worker is then ended.
function job(body) {
  return new Promise((resolve, reject) => {
    const workers = [];
    let live = true;
    let tidy = null;
    const settle = (fn, value) => {
      stopCurrent = null;
      for (const worker of workers) worker.terminate();
      fn(value);
    };
    const done = (value) => live && ((live = false), settle(resolve, value));
    const fail = async (e) => {
      if (!live) return;
      live = false;
      if (tidy) await Promise.race([tidy().catch(() => {}), new Promise((gone) => setTimeout(gone, 5000))]);
      settle(reject, e instanceof Error ? e : new Error(messageOf(e)));
    };
    stopCurrent = () => fail(new Error("stopped"));
    const start = (kind, onMessage) => {
      const worker = spares[kind].shift() ?? newWorker(kind);
      workers.push(worker);
      worker.onmessage = ({ data }) => {
        if (!live) return;
        if (data.type === "error") return fail(new Error(data.message));
        try {
          onMessage(data);
        } catch (e) {
          fail(e);
        }
      };
      worker.onerror = (event) => {
        event.preventDefault();
        fail(new Error(event.message || `the ${kind} worker failed`));
      };
      return worker;
    };
    try {
      tidy = body({ start, done, fail });
    } catch (e) {
      fail(e);
    }
  });
}

// The bytes of `blob`, read into a buffer of `spare` of its size if there is
// one: new buffers leave more garbage than the collector keeps up with (a
// peak of 219 MiB for 1 GB in Chromium, against 122). WebKit's Blob streams
// cannot be read so: there each block is a new buffer.
async function readBlock(blob, spare) {
  let reader;
  try {
    reader = blob.stream().getReader({ mode: "byob" });
  } catch {
    return blob.arrayBuffer();
  }
  let buffer = spare.at(-1)?.byteLength === blob.size ? spare.pop() : new ArrayBuffer(blob.size);
  for (let used = 0; used < blob.size; ) {
    const { value, done } = await reader.read(new Uint8Array(buffer, used, blob.size - used));
    if (done) throw new Error(`${used} of the block's ${blob.size} bytes came`);
    buffer = value.buffer;
    used += value.length;
  }
  return buffer;
}

// A Blob the browser could not keep fails when it is read. Chromium keeps at
// most 500 MB of Blobs in memory until, a moment after it starts, it has
// worked out how much it may move to disk: a Blob made before then, beyond
// that, is lost. True when every one of `blobs` can be read.
const allReadable = (blobs) =>
  Promise.all(blobs.map((blob) => (blob.size === 0 ? null : blob.slice(0, 1).arrayBuffer()))).then(
    () => true,
    () => false,
  );

// How much of the results file's start the chart reads for column names.
const HEAD_BYTES = 1 << 20;

// Converts `file` with the skip factor `skip`, its output kept as `target`
// (a Target) says; with `reducer`, the first .PRN is read for its chart.
// `onRead` hears how far the reading is. Where the browser did not keep
// every Blob of a file, the conversion fails with `retry` set. Resolves with the run's Done, each output file with its
// Blob (or File on disk) or the name it was saved under, and the figures.
export function convert({ module, reducer, file, skip, target, onRead }) {
  return job(({ start, done, fail }) => {
    let result = null; // the run's Done
    let handing = Promise.resolve();
    const spare = []; // buffers the run worker has read
    // The file's blocks are read here, several at once (a worker of a page
    // opened from disk may not read a File in WebKit), and handed over in order.
    const serve = (/** @type {import("./protocol.js").Read} */ { offset, length }) => {
      /** @type {Promise<import("./protocol.js").Block>} */
      const read = readBlock(file.slice(offset, offset + length), spare).then(
        (bytes) => ({ type: "block", offset, bytes }),
        (e) => ({ type: "block", offset, error: messageOf(e) }),
      );
      handing = handing.then(async () => {
        const reply = await read;
        toRun(reply, reply.bytes ? [reply.bytes] : []);
        onRead(offset + length);
      });
    };
    const run = start("run", (/** @type {import("./protocol.js").FromRun} */ m) => {
      if (m.type === "read") serve(m);
      else if (m.type === "spent") spare.push(m.bytes);
      else if (m.type === "open") toSink(m);
      // Through the page: a MessagePort between the workers copies in Firefox (page/floor 1.09, here 0.70).
      else if (m.type === "output") toSink(m, [m.bytes]);
      else if (m.type === "done") {
        result = m;
        Promise.resolve(headSent).then(() => toSink({ type: "end", keep: m.status === 0 && m.failure === null }));
      }
    });
    const sink = start("sink", (/** @type {import("./protocol.js").FromSink} */ m) => {
      if (m.type === "passed") toRun({ type: "recycle", id: m.id, bytes: m.bytes }, [m.bytes]);
      else if (m.type === "ended") assemble(result, m).then(done, fail);
    });
    const toRun = (/** @type {import("./protocol.js").ToRun} */ m, transfer = []) => run.postMessage(m, transfer);
    const toSink = (/** @type {import("./protocol.js").ToSink} */ m, transfer = []) => sink.postMessage(m, transfer);
    toSink({ type: "start", target, reducer });
    const head = reducer && file.slice(0, HEAD_BYTES).arrayBuffer();
    const headSent = head && head.then((bytes) => toSink({ type: "head", bytes, whole: file.size <= HEAD_BYTES }, [bytes]), fail);
    toRun({ type: "run", module, name: file.name, size: file.size, skip });
    // A failed run leaves nothing behind in a folder the user chose.
    return () =>
      new Promise((ended) => {
        run.terminate();
        sink.onmessage = ({ data }) => data.type === "ended" && ended(undefined);
        toSink({ type: "end", keep: false });
      });
  });

  /** @param {import("./protocol.js").Done} result @param {import("./protocol.js").Ended} ended */
  async function assemble(result, { files, figures }) {
    const outputs = [];
    for (const { name, id, size } of result.outputs) {
      const { blobs, file: stored, savedAs } = files.find((f) => f.id === id) ?? {};
      if (blobs && !(await allReadable(blobs))) {
        throw Object.assign(new Error("the browser could not keep the whole .PRN (a browser just started keeps less for a moment)"), { retry: true });
      }
      const blob = blobs ? new Blob(blobs) : stored;
      if (blob && blob.size !== size) throw new Error(`${name}: ${blob.size} of its ${size} bytes came`);
      outputs.push({ name, size, blob, savedAs });
    }
    return { ...result, outputs, figures };
  }
}

// The zip's members are read here a block at a time.
const ZIP_BLOCK = 1 << 20;

// One zip of `members` ({name, blob}), packed in a worker.
export function zipAll(members) {
  return job(({ start, done, fail }) => {
    let acked = null;
    const zip = start("zip", (/** @type {import("./protocol.js").FromZip} */ m) => {
      if (m.type === "ack") acked?.();
      else if (m.type === "zipped") done(m.blob);
    });
    const toZip = (/** @type {import("./protocol.js").ToZip} */ m, transfer = []) => zip.postMessage(m, transfer);
    (async () => {
      for (const { name, blob } of members) {
        toZip({ type: "member", name });
        let pos = 0;
        do {
          const end = Math.min(blob.size, pos + ZIP_BLOCK);
          const bytes = await blob.slice(pos, end).arrayBuffer();
          const ack = new Promise((next) => (acked = () => next(undefined)));
          toZip({ type: "chunk", bytes, last: end === blob.size }, [bytes]);
          await ack;
          pos = end;
        } while (pos < blob.size);
      }
      toZip({ type: "end" });
    })().catch(fail);
  });
}
