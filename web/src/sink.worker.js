// The sink worker: keeps a run's output files (web/src/protocol.js: ToSink,
// FromSink). Each buffer is taken once: written to its file, read for the
// chart where the file is the first, and handed back. Messages are handled
// one after another, in the order they came.
import { messageOf } from "./protocol.js";
import { Reducer } from "./reduce.js";
import { freeName } from "./text.js";

/** @typedef {import("./protocol.js").ToSink} ToSink */
/** @typedef {import("./protocol.js").FromSink} FromSink */
/** @typedef {import("./protocol.js").Kept} Kept */
/**
 * A file under way.
 * @typedef {{ write(bytes: Uint8Array<ArrayBuffer>): unknown, close(): Promise<Kept>, discard(): Promise<unknown> }} Writer
 */

/** @type {(message: FromSink, transfer?: Transferable[]) => void} */
const post = (message, transfer = []) => postMessage(message, transfer);

/** The files' ways of being kept, by Target kind: each opens file `id`, named `name` by the program. */
const targets = {
  // Blobs, one a buffer, which the page checks and joins.
  memory: async () => ({
    open: async (/** @type {number} */ id) => {
      /** @type {Blob[]} */
      const blobs = [];
      return { write: (bytes) => blobs.push(new Blob([bytes])), close: async () => ({ id, blobs }), discard: async () => {} };
    },
  }),
  // The page's folder on disk, written through a synchronous access handle;
  // the page removes it with the batch.
  disk: async (/** @type {{ path: string[] }} */ { path }) => {
    let dir = await navigator.storage.getDirectory();
    for (const part of path) dir = await dir.getDirectoryHandle(part, { create: true });
    return {
      open: async (/** @type {number} */ id) => {
        const handle = await dir.getFileHandle(`${id}.PRN`, { create: true });
        const access = await handle.createSyncAccessHandle();
        access.truncate(0);
        let at = 0;
        return {
          write: (/** @type {Uint8Array} */ bytes) => {
            const n = access.write(bytes, { at });
            at += n;
            if (n !== bytes.length) throw new Error(`the disk took ${at} bytes of it`);
          },
          close: async () => {
            access.flush();
            access.close();
            return { id, file: await handle.getFile() };
          },
          discard: async () => access.close(),
        };
      },
    };
  },
  // The folder the user chose, through a writable stream (whose bytes go to
  // a file beside it until it is closed); a name that is there already is
  // never overwritten: the file is given " (2)" ... instead.
  folder: async (/** @type {{ folder: FileSystemDirectoryHandle }} */ { folder }) => ({
    open: async (/** @type {number} */ id, /** @type {string} */ name) => {
      const taken = new Set();
      for await (const key of folder.keys()) taken.add(key.toLowerCase());
      const savedAs = freeName(name, taken);
      const stream = await (await folder.getFileHandle(savedAs, { create: true })).createWritable();
      return {
        write: (/** @type {Uint8Array<ArrayBuffer>} */ bytes) => stream.write(bytes),
        close: async () => {
          await stream.close();
          return { id, savedAs };
        },
        discard: async () => {
          await stream.abort().catch(() => {});
          await folder.removeEntry(savedAs).catch(() => {});
        },
      };
    },
  }),
};

/** @type {{ open(id: number, name: string): Promise<Writer> } | null} */
let target = null;
/** @type {Map<number, Writer>} */
const files = new Map();
/** @type {Reducer | null} */
let reducer = null;
/** @type {import("./protocol.js").Head | null} */
let head = null;
let failed = false; // after a failure only End is heard, to discard the files

/** @param {ToSink} m */
async function handle(m) {
  if (m.type === "end") {
    await Promise.allSettled(writes);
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
    target = await targets[m.target.kind](/** @type {any} */ (m.target));
    reducer = m.reducer && new Reducer(m.reducer);
  } else if (m.type === "head") {
    head = m;
  } else if (m.type === "open") {
    files.set(m.id, await target.open(m.id, m.name));
  } else if (m.type === "output") {
    const bytes = new Uint8Array(m.bytes, 0, m.length);
    // The next buffer is taken while a stream writes this one: the buffer
    // goes back when the write is done.
    const written = Promise.resolve(files.get(m.id).write(bytes));
    if (m.id === 0) reducer?.feed(bytes);
    writes.add(written);
    written.then(() => {
      writes.delete(written);
      if (!failed) post({ type: "passed", id: m.id, bytes: m.bytes }, [m.bytes]);
    }, fail);
  }
}

/** @type {Set<Promise<unknown>>} */
const writes = new Set(); // under way
const fail = (/** @type {unknown} */ e) => {
  if (failed) return;
  failed = true;
  post({ type: "error", message: messageOf(e) });
};

let queue = Promise.resolve();
onmessage = (/** @type {MessageEvent<ToSink>} */ { data }) => {
  queue = queue.then(() => handle(data)).catch(fail);
};
