// The page's side of its workers (web/src/protocol.js): a conversion, which
// takes a run worker and a sink worker, and the zip of several .PRN files.
// The page reads the results file for the run worker, and passes each
// output buffer from it to the sink and back, by way of the zip's workers
// where the batch has a zip.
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
 * moves again (false); `handle.retry()` ends it with Retried. With `zip`,
 * each output buffer is deflated into the zip too.
 * @typedef {{ module: WebAssembly.Module, reducer: WebAssembly.Module | null, file: File, early?: Early | null, output: string, skip: string,
 *   target: import("./protocol.js").Target, onRead: (read: number) => void, onStall?: (stalled: boolean) => void, handle?: Handle,
 *   zip?: ZipPart | null }} Conversion
 *
 * @typedef {{ retry: () => void }} Handle
 *
 * An output file as the page offers it: its Blob (or File on disk), or the
 * name it was saved under in the folder chosen; its member of the zip.
 * @typedef {{ name: string, size: number, blob: Blob | undefined, savedAs: string | undefined, member: Member | undefined }} Made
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
export function convert({ module, reducer, file, early = null, output, skip, target, onRead, onStall = () => {}, handle = { retry() {} }, zip = null }) {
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
      if (m.type === "passed") {
        const { id } = m;
        const back = (/** @type {ArrayBuffer} */ bytes) => toRun({ type: "recycle", id, bytes }, [bytes]);
        if (!zip) return back(m.bytes);
        zip.pass(id, m.bytes, m.length).then((bytes) => {
          watch.heard();
          back(bytes);
        }, fail);
      } else if (m.type === "ended") {
        const timed = (/** @type {Assembled} */ c) => {
          const now = performance.now();
          return { ...c, timing: { ...c.timing, convertMs: now - called, endMs: now - ranAt } };
        };
        // Every buffer deflated before the run is handed on (done): a late one would go to its next file.
        const finished = /** @type {Done | null} */ (result);
        if (finished) (zip?.lent() ?? Promise.resolve()).then(() => assemble(finished, m, zip)).then(timed).then(done, fail);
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
 * @param {ZipPart | null} zip
 * @returns {Promise<Assembled>}
 */
async function assemble(result, { files, figures }, zip) {
  if (result.status !== 0 || result.failure !== null) return { ...result, outputs: [], figures: null };
  const outputs = [];
  for (const { name, id, size } of result.outputs) {
    const { blobs, file: stored, savedAs } = files.find((f) => f.id === id) ?? {};
    if (blobs && !(await allReadable(blobs))) throw new NotKept();
    const blob = blobs ? (blobs.length === 1 ? blobs[0] : new Blob(blobs)) : stored;
    if (!blob && !savedAs) throw new Error(`${name}: the sink kept nothing of it`);
    if (blob && blob.size !== size) throw new Error(`${name}: ${blob.size} of its ${size} bytes came`);
    outputs.push({ name, size, blob, savedAs, member: zip?.member(id) });
  }
  return { ...result, outputs, figures };
}

// The zip's members are deflated as their conversions make them: each
// output buffer, once the sink has written it, goes to whichever zip
// worker has the fewest waiting (ZipPart), so that no .PRN is read back
// for the zip. Each buffer is a block of its
// member, deflated by itself and joined to the others in order
// (web/src/zip.worker.js); at the fastest level (doc/performance.md weighs
// it against level 6).
const ZIP_WORKERS = 8;
const ZIP_AHEAD = 256 << 20;
/** @type {import("./protocol.js").DeflateLevel} */
const ZIP_LEVEL = 1;
// The general purpose flag's bits 1 and 2 (as fflate takes them): the
// fastest deflating.
const ZIP_FLAG = 3;
// An empty final block of fixed codes: the end of each member's stream.
const DEFLATE_END = new Uint8Array([3, 0]);

/** @typedef {{ bytes: Uint8Array<ArrayBuffer>, crc: number, length: number }} DeflatedBlock */

/**
 * An output file's member of the zip: its blocks, each in its place once
 * deflated, and how many have been given.
 * @typedef {{ blocks: (DeflatedBlock | undefined)[], count: number }} Member
 *
 * A conversion's share of the zip: `pass(id, buffer, length)` deflates the
 * next `length` bytes of output `id` and settles with `buffer`, for the run
 * to use again: at once, from a copy, while the zip has less than
 * ZIP_AHEAD bytes waiting, else once it is deflated, so that a file made
 * faster than it is deflated is held to the zip's pace. Once every buffer
 * is back (`lent()` settles), `member(id)` is that output's member.
 * @typedef {{ pass: (id: number, buffer: ArrayBuffer, length: number) => Promise<ArrayBuffer>,
 *   lent: () => Promise<unknown>, member: (id: number) => Member }} ZipPart
 */

/**
 * Puts the members' blocks into the zip `archive`, in the members' order
 * and each in its place, whatever the order they are deflated in, once
 * the names are known: `add(member)` gives the next member (undefined: one
 * that has no blocks to give, which spoils the zip), `name(names,
 * onPacked)` every member's name, once the last is added, and who hears how
 * far the packing is; `flush()` puts in what it can. The zip is ended
 * after the last member.
 * @param {Zip} archive
 * @param {(e: unknown) => void} fail
 */
function inOrder(archive, fail) {
  /** @type {(Member | undefined)[]} */
  const order = [];
  /** @type {import("fflate").ZipInputFile | null} */
  let entry = null; // the member being put in
  /** @type {string[] | null} */
  let names = null;
  /** @type {(files: number, bytes: number) => void} */
  let onPacked = () => {};
  let m = 0; // the member being put in
  let n = 0; // its next block
  let packed = 0;
  const flush = () => {
    for (; names && m < order.length; m++, n = 0, entry = null) {
      const member = order[m];
      if (!member) return fail(new Error(`${names[m]} was not deflated`));
      if (!entry) {
        entry = { filename: names[m], size: 0, crc: 0, compression: 8, flag: ZIP_FLAG };
        archive.add(entry);
      }
      for (let got; n < member.count && (got = member.blocks[n]); n++) {
        member.blocks[n] = undefined;
        entry.crc = n === 0 ? got.crc : crc32Joined(entry.crc, got.crc, got.length);
        entry.size += got.length;
        entry.ondata?.(null, got.bytes, false);
        packed += got.length;
        onPacked(m, packed);
      }
      if (n < member.count) return;
      entry.ondata?.(null, DEFLATE_END, true);
      onPacked(m + 1, packed);
    }
    if (names && m === order.length) {
      m++; // ended once
      archive.end();
    }
  };
  return {
    /** @param {Member | undefined} member */
    add: (member) => order.push(member),
    /**
     * @param {string[]} given
     * @param {(files: number, bytes: number) => void} told
     */
    name(given, told) {
      names = given;
      onPacked = told;
      flush();
    },
    flush,
  };
}

/**
 * The zip workers of a job begun with `start`: the function returned
 * deflates `length` bytes of `bytes` in the one with the fewest waiting,
 * as `ticket`, whose Deflated goes to `asked`.
 * @param {JobControls<Blob>["start"]} start
 * @param {Map<number, Asked>} asked
 * @returns {(ticket: number, bytes: ArrayBuffer, length: number) => void}
 */
function zipWorkers(start, asked) {
  const count = Math.max(1, Math.min(ZIP_WORKERS, navigator.hardwareConcurrency || 2));
  const waiting = Array.from({ length: count }, () => 0);
  const workers = waiting.map((_, w) =>
    start("zip", (/** @type {import("./protocol.js").FromZip} */ m) => {
      if (m.type !== "deflated") return;
      waiting[w]--;
      asked.get(m.ticket)?.resolve(m);
      asked.delete(m.ticket);
    }),
  );
  return (ticket, bytes, length) => {
    const w = waiting.indexOf(Math.min(...waiting));
    waiting[w]++;
    /** @type {import("./protocol.js").ToZip} */
    const message = { type: "deflate", ticket, bytes, length, level: ZIP_LEVEL };
    workers[w].postMessage(message, [bytes]);
  };
}

/**
 * A conversion's share of a zip, whose blocks `deflate(buffer, length)`
 * deflates, with `waiting()` bytes given it and not yet deflated; `flush()`
 * is told of each block deflated.
 * @param {(buffer: ArrayBuffer, length: number) => Promise<import("./protocol.js").Deflated>} deflate
 * @param {() => number} waiting
 * @param {() => void} flush
 * @returns {ZipPart}
 */
function zipPart(deflate, waiting, flush) {
  /** @type {Map<number, Member>} */
  const members = new Map();
  /** @type {Set<Promise<unknown>>} */
  const lent = new Set(); // the passes that hold a buffer of the run's
  const member = (/** @type {number} */ id) => members.get(id) ?? /** @type {Member} */ (members.set(id, { blocks: [], count: 0 }).get(id));
  return {
    pass(id, buffer, length) {
      const into = member(id);
      const n = into.count++;
      const copied = waiting() < ZIP_AHEAD;
      const deflated = deflate(copied ? buffer.slice(0, length) : buffer, length).then(({ bytes, crc, back }) => {
        into.blocks[n] = { bytes: new Uint8Array(bytes), crc, length };
        flush();
        return back;
      });
      if (copied) {
        deflated.catch(() => {}); // the zip's failure, told when it is finished
        return Promise.resolve(buffer);
      }
      const back = () => lent.delete(deflated);
      lent.add(deflated);
      deflated.then(back, back);
      return deflated;
    },
    lent: () => Promise.all(lent),
    member,
  };
}

/** @typedef {{ resolve: (d: import("./protocol.js").Deflated) => void, reject: (e: unknown) => void }} Asked */

/**
 * A zip whose members are deflated as their conversions make them, while
 * the batch goes on: `part()` is a conversion's share of it (a new one for
 * each attempt), `add(member)` gives the next member, in the zip's order,
 * `finish(names, onPacked)` every member's name once the last is added,
 * and settles with the zip, telling `onPacked` how many members and bytes
 * are packed as it goes; `drop()` ends it, unfinished. Stop ends it only
 * once it is being finished.
 * @returns {{ part: () => ZipPart, add: (member: Member | undefined) => void, drop: () => void,
 *   finish: (names: string[], onPacked: (files: number, bytes: number) => void) => Promise<Blob> }}
 */
export function zipAsMade() {
  /** @type {Map<number, Asked>} */
  const asked = new Map(); // ticket -> who waits for its block
  let tickets = 0;
  let queued = 0; // bytes given to the zip workers, not yet deflated
  /** @type {unknown} */
  let broken = null; // why the zip failed
  /** @type {(ticket: number, bytes: ArrayBuffer, length: number) => void} */
  let send = () => {};
  /** @type {ReturnType<typeof inOrder> | null} */
  let packer = null;
  /** @type {(e: unknown) => void} */
  let end = () => {};
  /** @type {(names: string[], onPacked: (files: number, bytes: number) => void) => void} */
  let named = () => {};
  const zipped = job(({ start, done, fail, stoppable }) => {
    end = fail;
    /** @type {Uint8Array<ArrayBuffer>[]} */
    const parts = [];
    const archive = new Zip((err, chunk, final) => {
      if (err) return fail(err);
      parts.push(/** @type {Uint8Array<ArrayBuffer>} */ (chunk));
      if (final) done(new Blob(parts, { type: "application/zip" }));
    });
    const pack = (packer = inOrder(archive, fail));
    named = (names, onPacked) => {
      stoppable();
      pack.name(names, onPacked);
    };
    send = zipWorkers(start, asked);
  }, { unstoppable: true });
  zipped.catch((e) => {
    broken = e;
    for (const { reject } of asked.values()) reject(e);
    asked.clear();
  });
  /** @type {(buffer: ArrayBuffer, length: number) => Promise<import("./protocol.js").Deflated>} */
  const deflate = (buffer, length) =>
    new Promise((resolve, reject) => {
      if (broken) return reject(broken);
      const ticket = tickets++;
      queued += length;
      const answered = () => (queued -= length);
      asked.set(ticket, { resolve: (d) => (answered(), resolve(d)), reject: (e) => (answered(), reject(e)) });
      send(ticket, buffer, length);
    });
  return {
    part: () => zipPart(deflate, () => queued, () => packer?.flush()),
    add: (member) => packer?.add(member),
    drop: () => end(new Error("not wanted")),
    finish(names, onPacked) {
      named(names, onPacked);
      return zipped;
    },
  };
}
