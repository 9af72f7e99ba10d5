// The sink worker: keeps a run's output files (web/src/protocol.js: ToSink,
// FromSink). Each buffer is taken once: written to its file, read for the
// chart where the file is the first, and handed back. Messages are handled
// one after another, in the order they came.
import { messageOf } from "./protocol.js";
import { Reducer } from "./reduce.js";
import { freeName } from "./text.js";

const post = (/** @type {import("./protocol.js").FromSink} */ message, transfer = []) => postMessage(message, transfer);

// The ways of keeping a file, by Target kind: open(id, name) gives a file
// under way, to write(bytes) to, then close() (its Kept) or discard().
/** @type {Record<string, (target: any) => Promise<{ open: (id: number, name: string) => Promise<any> }>>} */
const targets = {
  // Blobs, one a buffer, which the page checks and joins.
  memory: async () => ({
    open: async (id) => {
      const blobs = [];
      return { write: (bytes) => blobs.push(new Blob([bytes])), close: async () => ({ id, blobs }), discard: async () => {} };
    },
  }),
  // The page's folder on disk, through a synchronous access handle; the
  // page removes it with the batch.
  disk: async ({ path }) => {
    let dir = await navigator.storage.getDirectory();
    for (const part of path) dir = await dir.getDirectoryHandle(part, { create: true });
    return {
      open: async (id) => {
        const handle = await dir.getFileHandle(`${id}.PRN`, { create: true });
        const access = await handle.createSyncAccessHandle();
        let at = 0;
        const write = (bytes) => {
          const n = access.write(bytes, { at });
          at += n;
          if (n !== bytes.length) throw new Error(`the disk took ${at} bytes of it`);
        };
        const close = async () => (access.flush(), access.close(), { id, file: await handle.getFile() });
        return { write, close, discard: async () => access.close() };
      },
    };
  },
  // The folder the user chose, through a writable stream (which writes to a
  // file beside it until it is closed); a name already there, in any letter
  // case, is never overwritten: the file is given " (2)" ... instead.
  folder: async ({ folder }) => ({
    open: async (id, name) => {
      const taken = new Set();
      for await (const key of folder.keys()) taken.add(key.toLowerCase());
      const savedAs = freeName(name, taken);
      const stream = await (await folder.getFileHandle(savedAs, { create: true })).createWritable();
      return {
        write: (bytes) => stream.write(bytes),
        close: async () => (await stream.close(), { id, savedAs }),
        discard: async () => {
          await stream.abort().catch(() => {});
          await folder.removeEntry(savedAs).catch(() => {});
        },
      };
    },
  }),
};

let target = null;
const files = new Map(); // id -> the file under way
const writes = new Set(); // promises of the writes under way
let reducer = null;
let head = null; // the results file's Head
let failed = false; // after a failure only End is heard, to discard the files

const fail = (e) => {
  if (failed) return;
  failed = true;
  post({ type: "error", message: messageOf(e) });
};

/** @param {import("./protocol.js").ToSink} m */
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
    target = await targets[m.target.kind](m.target);
    reducer = m.reducer && new Reducer(m.reducer);
  } else if (m.type === "head") {
    head = m;
  } else if (m.type === "open") {
    files.set(m.id, await target.open(m.id, m.name));
  } else if (m.type === "output") {
    const bytes = new Uint8Array(m.bytes, 0, m.length);
    // A stream takes the next buffer while it writes this one, which goes
    // back when it is written.
    const written = Promise.resolve(files.get(m.id).write(bytes));
    if (m.id === 0) reducer?.feed(bytes);
    writes.add(written);
    written.then(() => {
      writes.delete(written);
      if (!failed) post({ type: "passed", id: m.id, bytes: m.bytes }, [m.bytes]);
    }, fail);
  }
}

let queue = Promise.resolve();
onmessage = ({ data }) => {
  queue = queue.then(() => handle(data)).catch(fail);
};
