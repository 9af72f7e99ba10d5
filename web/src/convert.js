// The page's side of its workers (web/src/protocol.js): a conversion, which
// takes a run worker and a sink worker, and the zip of several .PRN files.
// The page reads the results file for the run worker, and passes each
// output buffer from it to the sink and back.
import { Zip } from "fflate";
import { crc32Joined } from "./crc32.js";
import { INPUT_BLOCK, messageOf } from "./protocol.js";

/** @typedef {import("./protocol.js").Done} Done */
/** @typedef {import("./protocol.js").Ended} Ended */
/** @typedef {import("./protocol.js").ToRun} ToRun */
/** @typedef {import("./protocol.js").ToSink} ToSink */
/** @typedef {"run" | "sink" | "zip"} WorkerKind */

// Each kind of worker from its bundle, a <script> element of the page;
// workers are started before they are needed, so that a run need not wait
// for them to load.
/** @type {Partial<Record<WorkerKind, string>>} */
const urls = {};
/** @param {WorkerKind} kind */
const newWorker = (kind) =>
  new Worker((urls[kind] ??= URL.createObjectURL(new Blob([document.getElementById(`${kind}-worker`)?.textContent ?? ""], { type: "text/javascript" }))));
/** @type {Record<WorkerKind, Worker[]>} */
const spares = { run: [], sink: [], zip: [] };
export function startSpares() {
  for (const kind of /** @type {const} */ (["run", "sink"])) if (spares[kind].length === 0) spares[kind].push(newWorker(kind));
}

/**
 * Keeps `worker`, of a job that ended well, for the next job of its kind:
 * a run and a sink worker each begin a new file from its start message, so
 * a batch starts its workers once. Anything it says meanwhile is dropped;
 * an error ends it.
 * @param {WorkerKind} kind
 * @param {Worker} worker
 */
function keep(kind, worker) {
  worker.onmessage = null;
  worker.onerror = (event) => {
    event.preventDefault();
    spares[kind] = spares[kind].filter((w) => w !== worker);
    worker.terminate();
  };
  spares[kind].push(worker);
}

/** @type {Set<(e: Error) => void>} */
const underWay = new Set(); // how each job under way is ended
/** Stops every job under way. */
export const stop = () => {
  for (const end of [...underWay]) end(new Error("stopped"));
};

/** A conversion ended to be begun again, clean. */
export class Retried extends Error {
  constructor() {
    super("retried");
  }
}

/**
 * What a job's body is given: `start(kind, onMessage)` takes a worker whose
 * messages go to `onMessage`; `done(value)` resolves the job; `fail(e)`
 * fails it.
 * @template T
 * @typedef {{ start: <M>(kind: WorkerKind, onMessage: (message: M) => void) => Worker,
 *   done: (value: T) => void, fail: (e: unknown) => void, stoppable: () => void }} JobControls
 */

/**
 * Runs one job of workers, settled once. `body(controls)` begins it. It
 * fails at the first Failed message, error event, throw, `fail(e)`, Stop
 * or Retry,
 * after what `body` returned, if anything, has had a few seconds to tidy
 * up. Every worker is then ended, so that the next job starts clean; a
 * job that ends well keeps its workers where `reuse` says so. An
 * `unstoppable` job is left out of Stop until its body calls
 * `stoppable()`.
 * @template T
 * @param {(controls: JobControls<T>) => (() => Promise<void>) | void} body
 * @param {{ reuse?: boolean, unstoppable?: boolean }} [options]
 * @returns {Promise<T>}
 */
function job(body, { reuse = false, unstoppable = false } = {}) {
  return new Promise((resolve, reject) => {
    /** @type {[WorkerKind, Worker][]} */
    const workers = [];
    let live = true;
    /** @type {(() => Promise<void>) | void} */
    let tidy;
    const end = (/** @type {boolean} */ well) => {
      live = false;
      underWay.delete(fail);
      for (const [kind, worker] of workers) {
        if (well && reuse) keep(kind, worker);
        else worker.terminate();
      }
    };
    /** @param {T} value */
    const done = (value) => {
      if (!live) return;
      end(true);
      resolve(value);
    };
    /** @param {unknown} e */
    const fail = async (e) => {
      if (!live) return;
      live = false;
      if (tidy) await Promise.race([tidy().catch(() => {}), new Promise((gone) => setTimeout(gone, 5000))]);
      end(false);
      reject(e instanceof Error ? e : new Error(messageOf(e)));
    };
    if (!unstoppable) underWay.add(fail);
    /** @type {JobControls<T>["start"]} */
    const start = (kind, onMessage) => {
      const worker = spares[kind].shift() ?? newWorker(kind);
      workers.push([kind, worker]);
      worker.onmessage = ({ data }) => {
        if (!live) return;
        if (data.type === "error") return fail(new Error(/** @type {import("./protocol.js").Failed} */ (data).message));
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
      tidy = body({ start, done, fail, stoppable: () => live && underWay.add(fail) });
    } catch (e) {
      fail(e);
    }
  });
}

// The Blob streams being read, in a set for each conversion. Nothing else
// holds a stream whose read is waiting for the disk but that read's own
// promise, and Chromium collects such a stream (a File's, for a page opened
// from disk) with its read, which then never settles: each is held here
// until its block is whole.
/** @type {Set<Set<ReadableStreamBYOBReader>>} */
const reading = new Set();

/**
 * The bytes of `blob`, read into a buffer of `spare` of its size if there is
 * one: a new buffer for each block leaves more garbage than the collector
 * keeps up with. WebKit's Blob streams cannot be read so: there each block
 * is a new buffer. `heard()` is told of each part that comes; the stream
 * is in `readers` while it is read.
 * @param {Blob} blob
 * @param {ArrayBuffer[]} spare
 * @param {() => void} heard
 * @param {Set<ReadableStreamBYOBReader>} readers
 * @returns {Promise<ArrayBuffer>}
 */
async function readBlock(blob, spare, heard, readers) {
  let reader;
  try {
    reader = blob.stream().getReader({ mode: "byob" });
  } catch {
    return blob.arrayBuffer();
  }
  readers.add(reader);
  try {
    let buffer = spare.at(-1)?.byteLength === blob.size ? /** @type {ArrayBuffer} */ (spare.pop()) : new ArrayBuffer(blob.size);
    for (let used = 0; used < blob.size; ) {
      const { value, done } = await reader.read(new Uint8Array(buffer, used, blob.size - used));
      if (done || !value) throw new Error(`${used} of the block's ${blob.size} bytes came`);
      buffer = value.buffer;
      used += value.length;
      heard();
    }
    return buffer;
  } finally {
    readers.delete(reader);
  }
}

/**
 * A Blob the browser could not keep fails when it is read. Chromium keeps
 * at most 500 MB of Blobs in memory until, a moment after it starts, it has
 * worked out how much it may move to disk: a Blob made before then, beyond
 * that, is lost. True when every one of `blobs` can be read.
 * @param {Blob[]} blobs
 */
const allReadable = (blobs) =>
  Promise.all(blobs.map((blob) => (blob.size === 0 ? null : blob.slice(0, 1).arrayBuffer()))).then(
    () => true,
    () => false,
  );

/** A conversion whose .PRN the browser did not keep: it may be tried again a little later. */
export class NotKept extends Error {
  constructor() {
    super("the browser could not keep the whole .PRN (a browser just started keeps less for a moment)");
  }
}

// How much of the results file's start the chart reads for column names.
export const HEAD_BYTES = 1 << 20;

/**
 * What a conversion takes: the program's module and the chart's reducer
 * (null: no chart), the results file and its first block if it was read
 * early, the name its .PRN is given and the skip factor as typed, where
 * the output goes, who hears how far the reading is, and who hears when
 * the conversion stalls (true: nothing has moved for STALL_MS) and when it
 * moves again (false); `handle.retry()` ends it with Retried.
 * @typedef {{ module: WebAssembly.Module, reducer: WebAssembly.Module | null, file: File, early?: Early | null, output: string, skip: string,
 *   target: import("./protocol.js").Target, onRead: (read: number) => void, onStall?: (stalled: boolean) => void, handle?: Handle }} Conversion
 *
 * @typedef {{ retry: () => void }} Handle
 *
 * An output file as the page offers it: its Blob (or File on disk), or the
 * name it was saved under in the folder chosen.
 * @typedef {{ name: string, size: number, blob: Blob | undefined, savedAs: string | undefined }} Made
 *
 * A conversion's result: the run's Done, each output file as Made, and the
 * first one's figures.
 * @typedef {Omit<Done, "outputs" | "timing"> & { outputs: Made[], figures: import("./protocol.js").Figures | null, timing: Timing }} Converted
 *
 * Where a conversion's time went: the run's Timing, the whole of it from
 * the call on, and inside that the end, from the run's Done to its files
 * checked.
 * @typedef {import("./protocol.js").Timing & { convertMs: number, endMs: number }} Timing
 */

/**
 * The first block of a file, read while the file before it converts, so
 * that a batch of small files does not wait for the disk at each one's
 * start; `take()` gives it once, to the file's first attempt.
 * @typedef {{ take: () => Promise<ArrayBuffer> | null }} Early
 */

/**
 * Begins reading the first block of `file`, as its run will first ask.
 * @param {File} file
 * @returns {Early}
 */
export function readEarly(file) {
  // A slice of a File costs more than the read of a small one.
  /** @type {Promise<ArrayBuffer> | null} */
  let bytes = (file.size <= INPUT_BLOCK ? file : file.slice(0, INPUT_BLOCK)).arrayBuffer();
  bytes.catch(() => {}); // a failure is the run's to tell, when it asks
  return {
    take() {
      const first = bytes;
      bytes = null;
      return first;
    },
  };
}

/**
 * The reading of `file` for the run worker: `serve(read)` reads the block
 * a Read asks for, several at once (a worker of a page opened from disk may
 * not read a File in WebKit), into a buffer of `spare` where it can, and
 * hands each to `toRun` in order, telling `onRead` how far it is and
 * `heard` of each part that comes; `end()` cancels the reads under way,
 * and what they give goes nowhere. The first block is `early`'s, where
 * it has one.
 * @param {File} file
 * @param {ArrayBuffer[]} spare
 * @param {(m: ToRun, transfer?: Transferable[]) => void} toRun
 * @param {(read: number) => void} onRead
 * @param {() => void} heard
 * @param {Promise<ArrayBuffer> | null} early
 */
function blockServer(file, spare, toRun, onRead, heard, early) {
  let handing = Promise.resolve();
  let over = false;
  /** @type {Set<ReadableStreamBYOBReader>} */
  const readers = new Set();
  reading.add(readers);
  /** @param {import("./protocol.js").Read} read */
  const serve = ({ offset, length }) => {
    const first = offset === 0 ? early : null;
    early = null;
    /** @type {Promise<import("./protocol.js").Block>} */
    const read = (first ?? readBlock(file.slice(offset, offset + length), spare, heard, readers)).then(
      (bytes) => ({ type: "block", offset, bytes }),
      (e) => ({ type: "block", offset, error: messageOf(e) }),
    );
    handing = handing.then(async () => {
      const reply = await read;
      if (over) return;
      toRun(reply, reply.bytes ? [reply.bytes] : []);
      onRead(offset + length);
    });
  };
  const end = () => {
    over = true;
    reading.delete(readers);
    for (const reader of readers) reader.cancel().catch(() => {});
  };
  return { serve, end };
}

// How long a conversion may go without a part of its file read or a
// message from its workers (a block asked for, a buffer written) before it
// is said to have stalled.
export const STALL_MS = 15_000;

/**
 * Tells `onStall(true)` when `heard()` has not been called for STALL_MS,
 * and `onStall(false)` at the next call after that, until `end()`.
 * @param {(stalled: boolean) => void} onStall
 */
function watchdog(onStall) {
  let stalled = false;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  const arm = () => {
    clearTimeout(timer);
    timer = setTimeout(() => {
      stalled = true;
      onStall(true);
    }, STALL_MS);
  };
  arm();
  return {
    heard() {
      if (stalled) {
        stalled = false;
        onStall(false);
      }
      arm();
    },
    end: () => clearTimeout(timer),
  };
}

/**
 * Converts `file` with the skip factor `skip`, its output kept as `target`
 * says; with `reducer`, the first .PRN is read for its chart. Where the
 * browser did not keep every Blob of a file, it fails with NotKept.
 * @param {Conversion} conversion
 * @returns {Promise<Converted>}
 */
export function convert({ module, reducer, file, early = null, output, skip, target, onRead, onStall = () => {}, handle = { retry() {} } }) {
  const called = performance.now();
  const watch = watchdog(onStall);
  let endReads = () => {};
  return job(({ start, done, fail }) => {
    handle.retry = () => fail(new Retried());
    /** @type {Done | null} */
    let result = null;
    let ranAt = 0; // when the run's Done came
    /** @type {ArrayBuffer[]} */
    const spare = []; // buffers the run worker has read
    const run = start("run", (/** @type {import("./protocol.js").FromRun} */ m) => {
      watch.heard();
      if (m.type === "read") blocks.serve(m);
      else if (m.type === "spent") spare.push(m.bytes);
      else if (m.type === "open") toSink(m);
      // Through the page: a MessagePort between the workers copies the buffers in Firefox.
      else if (m.type === "output") toSink(m, [m.bytes]);
      else if (m.type === "done") {
        result = m;
        ranAt = performance.now();
        const keep = m.status === 0 && m.failure === null;
        headSent.then(() => toSink({ type: "end", keep }));
      }
    });
    const sink = start("sink", (/** @type {import("./protocol.js").FromSink} */ m) => {
      watch.heard();
      if (m.type === "passed") toRun({ type: "recycle", id: m.id, bytes: m.bytes }, [m.bytes]);
      else if (m.type === "ended") {
        const timed = (/** @type {Assembled} */ c) => {
          const now = performance.now();
          return { ...c, timing: { ...c.timing, convertMs: now - called, endMs: now - ranAt } };
        };
        if (result) assemble(result, m).then(timed).then(done, fail);
        else fail(new Error("the sink ended before the run"));
      }
    });
    /** @type {(m: ToRun, transfer?: Transferable[]) => void} */
    const toRun = (m, transfer = []) => run.postMessage(m, transfer);
    /** @type {(m: ToSink, transfer?: Transferable[]) => void} */
    const toSink = (m, transfer = []) => sink.postMessage(m, transfer);
    const blocks = blockServer(file, spare, toRun, onRead, watch.heard, early?.take() ?? null);
    endReads = blocks.end;
    toSink({ type: "start", target, reducer });
    const headSent = reducer ? sendHead(file, toSink).catch(fail) : Promise.resolve();
    toRun({ type: "run", module, name: file.name, output, size: file.size, skip });
    // A failed run leaves nothing behind in a folder the user chose.
    return () =>
      new Promise((ended) => {
        run.terminate();
        sink.onmessage = ({ data }) => data.type === "ended" && ended(undefined);
        toSink({ type: "end", keep: false });
      });
  }, { reuse: true }).finally(() => {
    watch.end();
    endReads();
  });
}

/**
 * Gives the sink the results file's first bytes, for the column names.
 * @param {File} file
 * @param {(m: ToSink, transfer?: Transferable[]) => void} toSink
 */
async function sendHead(file, toSink) {
  const bytes = await file.slice(0, HEAD_BYTES).arrayBuffer();
  toSink({ type: "head", bytes, whole: file.size <= HEAD_BYTES }, [bytes]);
}

/**
 * The conversion's result, from the run's Done and the sink's Ended: each
 * output checked, as kept in full; none for a run that failed, whose files
 * the sink discarded.
 * @typedef {Omit<Converted, "timing"> & Pick<Done, "timing">} Assembled
 * @param {Done} result
 * @param {Ended} ended
 * @returns {Promise<Assembled>}
 */
async function assemble(result, { files, figures }) {
  if (result.status !== 0 || result.failure !== null) return { ...result, outputs: [], figures: null };
  const outputs = [];
  for (const { name, id, size } of result.outputs) {
    const { blobs, file: stored, savedAs } = files.find((f) => f.id === id) ?? {};
    if (blobs && !(await allReadable(blobs))) throw new NotKept();
    const blob = blobs ? (blobs.length === 1 ? blobs[0] : new Blob(blobs)) : stored;
    if (!blob && !savedAs) throw new Error(`${name}: the sink kept nothing of it`);
    if (blob && blob.size !== size) throw new Error(`${name}: ${blob.size} of its ${size} bytes came`);
    outputs.push({ name, size, blob, savedAs });
  }
  return { ...result, outputs, figures };
}

// The zip's members are read by the page's thread (a worker of a page from
// disk may not read a Blob in WebKit) a block at a time, each block
// deflated in whichever zip worker has the fewest waiting, at most
// ZIP_AHEAD blocks for each worker read beyond the first not yet
// deflated; at the fastest level (doc/performance.md weighs it against
// level 6). Blocks of 4 MiB cost the page's thread, which also serves the
// runs, a quarter of the reads of 1 MiB.
const ZIP_BLOCK = 4 << 20;
const ZIP_AHEAD = 2;
const ZIP_WORKERS = 8;
/** @type {import("./protocol.js").DeflateLevel} */
const ZIP_LEVEL = 1;
// The general purpose flag's bits 1 and 2 (as fflate takes them): the
// fastest deflating.
const ZIP_FLAG = 3;
// An empty final block of fixed codes: the end of each member's stream.
const DEFLATE_END = new Uint8Array([3, 0]);

/** @typedef {{ bytes: Uint8Array<ArrayBuffer>, crc: number }} DeflatedBlock */

/**
 * A member's blocks; an empty member has one, of no bytes.
 * @param {Blob} blob
 * @param {number} member
 */
const blocksOf = (blob, member) =>
  Array.from({ length: Math.max(1, Math.ceil(blob.size / ZIP_BLOCK)) }, (_, n) => ({ member, start: n * ZIP_BLOCK, end: Math.min(blob.size, (n + 1) * ZIP_BLOCK) }));

/**
 * Puts the blocks deflated into the zip `archive` in order, whatever the
 * order they come in, once the members' names are known: `put(seq, block)`
 * holds each until those before it are in; `name(names, onPacked)` gives
 * the names, once the last member is added, and who hears how far the
 * packing is; `next()` is the first block not yet deflated. The zip is ended after the last member's last block.
 * @param {Blob[]} members
 * @param {{ member: number, start: number, end: number }[]} blocks
 * @param {Zip} archive
 */
function inOrder(members, blocks, archive) {
  /** @type {Map<number, DeflatedBlock>} */
  const held = new Map();
  /** @type {import("fflate").ZipInputFile} */
  let entry = { filename: "", size: 0, crc: 0, compression: 8 };
  /** @type {string[] | null} */
  let names = null;
  /** @type {(files: number, bytes: number) => void} */
  let onPacked = () => {};
  let next = 0; // the first block not yet in the zip
  let deflated = 0; // the first block not yet deflated
  let packed = 0;
  const flush = () => {
    for (let got; names && (got = held.get(next)); next++) {
      held.delete(next);
      const { member, start: from, end } = blocks[next];
      const blob = members[member];
      if (from === 0) archive.add((entry = { filename: names[member], size: 0, crc: 0, compression: 8, flag: ZIP_FLAG }));
      entry.crc = from === 0 ? got.crc : crc32Joined(entry.crc, got.crc, end - from);
      entry.size = end;
      entry.ondata?.(null, got.bytes, false);
      const last = end === blob.size;
      if (last) entry.ondata?.(null, DEFLATE_END, true);
      packed += end - from;
      onPacked(last ? member + 1 : member, packed);
    }
    if (names && next === blocks.length) archive.end();
  };
  return {
    /** @type {(seq: number, block: DeflatedBlock) => void} */
    put(seq, block) {
      held.set(seq, block);
      while (held.has(deflated)) deflated++;
      flush();
    },
    /**
     * @param {string[]} given
     * @param {(files: number, bytes: number) => void} told
     */
    name(given, told) {
      names = given;
      onPacked = told;
      flush();
    },
    next: () => deflated,
  };
}

/**
 * The zip workers of a job begun with `start`, and what feeds them: the
 * returned `feed()` reads the next of `blocks` (of `members`) and hands
 * each to the worker with the fewest waiting, at most ZIP_AHEAD for each
 * beyond the first not yet deflated; each comes back to `packer`.
 * @param {JobControls<Blob>["start"]} start
 * @param {Blob[]} members
 * @param {{ member: number, start: number, end: number }[]} blocks
 * @param {ReturnType<typeof inOrder>} packer
 * @param {(e: unknown) => void} fail
 */
function deflating(start, members, blocks, packer, fail) {
  const count = Math.max(1, Math.min(ZIP_WORKERS, navigator.hardwareConcurrency || 2));
  const waiting = Array.from({ length: count }, () => 0);
  const workers = waiting.map((_, w) =>
    start("zip", (/** @type {import("./protocol.js").FromZip} */ m) => {
      if (m.type !== "deflated") return;
      waiting[w]--;
      packer.put(m.seq, { bytes: new Uint8Array(m.bytes), crc: m.crc });
      feed();
    }),
  );
  let sent = 0;
  let feeding = false;
  const feed = () => {
    if (feeding) return;
    feeding = true;
    (async () => {
      while (sent < blocks.length && sent - packer.next() < count * ZIP_AHEAD) {
        const seq = sent++;
        const { member, start: from, end } = blocks[seq];
        if (from === end) {
          packer.put(seq, { bytes: new Uint8Array(0), crc: 0 });
          continue;
        }
        const blob = members[member];
        const bytes = await (end - from === blob.size ? blob : blob.slice(from, end)).arrayBuffer();
        const w = waiting.indexOf(Math.min(...waiting));
        waiting[w]++;
        /** @type {import("./protocol.js").ToZip} */
        const message = { type: "deflate", seq, bytes, level: ZIP_LEVEL };
        workers[w].postMessage(message, [bytes]);
      }
      feeding = false;
    })().catch(fail);
  };
  return feed;
}

/**
 * A zip whose members are deflated as they come, while the batch goes on:
 * `add(blob)` gives the next member, in the zip's order; `finish(names,
 * onPacked)` gives every member's name once the last is added, and settles
 * with the zip, telling `onPacked` how many members and bytes are packed
 * as it goes. Each member is deflated in blocks by several workers. Stop
 * ends it only once it is being finished.
 * @returns {{ add: (blob: Blob) => void, finish: (names: string[], onPacked: (files: number, bytes: number) => void) => Promise<Blob> }}
 */
export function zipAsMade() {
  /** @type {Blob[]} */
  const members = [];
  /** @type {{ member: number, start: number, end: number }[]} */
  const blocks = [];
  /** @type {(names: string[], onPacked: (files: number, bytes: number) => void) => void} */
  let named = () => {};
  let feed = () => {};
  const zipped = job(({ start, done, fail, stoppable }) => {
    /** @type {Uint8Array<ArrayBuffer>[]} */
    const parts = [];
    const archive = new Zip((err, chunk, final) => {
      if (err) return fail(err);
      parts.push(/** @type {Uint8Array<ArrayBuffer>} */ (chunk));
      if (final) done(new Blob(parts, { type: "application/zip" }));
    });
    const packer = inOrder(members, blocks, archive);
    named = (names, onPacked) => {
      stoppable();
      packer.name(names, onPacked);
    };
    feed = deflating(start, members, blocks, packer, fail);
  }, { unstoppable: true });
  zipped.catch(() => {}); // told by finish, where it is asked for
  return {
    add(blob) {
      blocks.push(...blocksOf(blob, members.length));
      members.push(blob);
      feed();
    },
    finish(names, onPacked) {
      named(names, onPacked);
      return zipped;
    },
  };
}
