// The sink worker: keeps a run's output files (web/src/protocol.js: ToSink,
// FromSink). Each buffer is taken once: written to its file, read for the
// chart where the file is the first, and handed back. Messages are handled
// one after another, in the order they came.
import { messageOf } from "./protocol.js";
import { Reducer } from "./reduce.js";
import { freeName } from "./text.js";

/** @typedef {import("./protocol.js").Kept} Kept */

/** @type {(message: import("./protocol.js").FromSink, transfer?: Transferable[]) => void} */
const post = (message, transfer = []) => postMessage(message, transfer);

/**
 * A file under way: `write(bytes)` to it (what it returns settles when the
 * bytes are written), then `close()` it (its Kept) or `discard()` it.
 * @typedef {{ write: (bytes: Uint8Array<ArrayBuffer>) => unknown, close: () => Promise<Kept>, discard: () => Promise<void> }} Keeping
 *
 * A way of keeping files: `open(id, name)` gives a file under way.
 * @typedef {{ open: (id: number, name: string) => Promise<Keeping> }} Keeper
 */

/**
 * Blobs, one a buffer, which the page checks and joins.
 * @returns {Keeper}
 */
const inMemory = () => ({
  open: async (id) => {
    /** @type {Blob[]} */
    const blobs = [];
    return { write: (bytes) => blobs.push(new Blob([bytes])), close: async () => ({ id, blobs }), discard: async () => {} };
  },
});

/**
 * The page's folder on disk at `path`, through a synchronous access handle
 * for each file; the page removes it with the batch.
 * @param {string[]} path
 * @returns {Promise<Keeper>}
 */
async function onDisk(path) {
  let dir = await navigator.storage.getDirectory();
  for (const part of path) dir = await dir.getDirectoryHandle(part, { create: true });
  return {
    open: async (id) => {
      const handle = await dir.getFileHandle(`${id}.PRN`, { create: true });
      const access = await handle.createSyncAccessHandle();
      let at = 0;
      const write = (/** @type {Uint8Array<ArrayBuffer>} */ bytes) => {
        const n = access.write(bytes, { at });
        at += n;
        if (n !== bytes.length) throw new Error(`the disk took ${at} bytes of it`);
      };
      const close = async () => (access.flush(), access.close(), { id, file: await handle.getFile() });
      return { write, close, discard: async () => access.close() };
    },
  };
}

/**
 * The folder at `path` in `folder`, each part made where it is missing,
 * and the parts made, each with the folder it was made in.
 * @param {FileSystemDirectoryHandle} folder
 * @param {string[]} path
 */
async function subfolder(folder, path) {
  let dir = folder;
  /** @type {[FileSystemDirectoryHandle, string][]} */
  const made = [];
  for (const part of path) {
    const there = await dir.getDirectoryHandle(part).catch(() => null);
    if (!there) made.push([dir, part]);
    dir = there ?? (await dir.getDirectoryHandle(part, { create: true }));
  }
  return { dir, made };
}

/**
 * The folder the user chose, at `path` in it, through a writable stream
 * (which writes to a file beside it until it is closed); a name already
 * there, in any letter case, is never overwritten: the file is given
 * " (2)" ... instead. A file discarded takes with it the folders made for
 * it that it leaves empty.
 * @param {FileSystemDirectoryHandle} folder
 * @param {string[]} path
 * @returns {Keeper}
 */
const intoFolder = (folder, path) => ({
  open: async (id, name) => {
    const { dir, made } = await subfolder(folder, path);
    /** @type {Set<string>} */
    const taken = new Set();
    for await (const key of dir.keys()) taken.add(key.toLowerCase());
    const savedAs = freeName(name, taken);
    const stream = await (await dir.getFileHandle(savedAs, { create: true })).createWritable();
    return {
      write: (bytes) => stream.write(bytes),
      close: async () => (await stream.close(), { id, savedAs: [...path, savedAs].join("/") }),
      discard: async () => {
        await stream.abort().catch(() => {});
        await dir.removeEntry(savedAs).catch(() => {});
        // One that is not empty (another file went there meanwhile) stays.
        for (const [parent, part] of made.reverse()) await parent.removeEntry(part).catch(() => {});
      },
    };
  },
});

/**
 * The way of keeping files that `target` names.
 * @param {import("./protocol.js").Target} target
 * @returns {Promise<Keeper>}
 */
async function keeperFor(target) {
  switch (target.kind) {
    case "memory":
      return inMemory();
    case "disk":
      return onDisk(target.path);
    case "folder":
      return intoFolder(target.folder, target.path);
  }
}

/** @type {Keeper | null} */
let keeper = null;
/** @type {Map<number, Keeping>} */
const files = new Map(); // id -> the file under way
/** @type {Set<Promise<unknown>>} */
const writes = new Set(); // promises of the writes under way
/** @type {Reducer | null} */
let reducer = null;
/** @type {import("./protocol.js").Head | null} */
let head = null; // the results file's Head
let failed = false; // after a failure only End is heard, to discard the files

/** @param {unknown} e */
const fail = (e) => {
  if (failed) return;
  failed = true;
  post({ type: "error", message: messageOf(e) });
};

/** @param {import("./protocol.js").ToSink} m */
async function handle(m) {
  if (m.type === "end") {
    await Promise.allSettled(writes);
    /** @type {Kept[]} */
    const kept = [];
    for (const file of files.values()) {
      if (m.keep && !failed) kept.push(await file.close());
      else await file.discard();
    }
    files.clear();
    const figures = m.keep && !failed ? (reducer?.finish(head && new Uint8Array(head.bytes), head?.whole) ?? null) : null;
    post({ type: "ended", files: kept, figures });
  } else if (failed) {
    return;
  } else if (m.type === "start") {
    head = null; // a worker kept for the batch keeps one file after another
    keeper = await keeperFor(m.target);
    reducer = m.reducer && new Reducer(m.reducer);
  } else if (m.type === "head") {
    head = m;
  } else if (m.type === "open") {
    if (!keeper) throw new Error("a file was opened before the sink was started");
    files.set(m.id, await keeper.open(m.id, m.name));
  } else if (m.type === "output") {
    const file = files.get(m.id);
    if (!file) throw new Error(`output to file ${m.id}, which was never opened`);
    const bytes = new Uint8Array(m.bytes, 0, m.length);
    // A stream takes the next buffer while it writes this one, which goes
    // back when it is written.
    const written = Promise.resolve(file.write(bytes));
    if (m.id === 0) reducer?.feed(bytes);
    writes.add(written);
    written.then(() => {
      writes.delete(written);
      if (!failed) post({ type: "passed", id: m.id, bytes: m.bytes, length: m.length }, [m.bytes]);
    }, fail);
  }
}

let queue = Promise.resolve();
onmessage = (/** @type {MessageEvent<import("./protocol.js").ToSink>} */ { data }) => {
  queue = queue.then(() => handle(data)).catch(fail);
};
