// The zip worker: packs finished .PRN files into one zip (web/src/protocol.js:
// ToZip, FromZip), their bytes read by the page (a worker of a page from disk
// may not read a Blob in WebKit) and handed over a chunk at a time.
import { Zip, ZipDeflate } from "fflate";
import { messageOf } from "./protocol.js";

/** @type {(message: import("./protocol.js").FromZip) => void} */
const post = (message) => postMessage(message);

// The zip's bytes as fflate makes them, each chunk in a buffer of its own
// (never a shared one).
/** @type {Uint8Array<ArrayBuffer>[]} */
const parts = [];
const archive = new Zip((err, chunk, final) => {
  if (err) return post({ type: "error", message: messageOf(err) });
  parts.push(/** @type {Uint8Array<ArrayBuffer>} */ (chunk));
  if (final) post({ type: "zipped", blob: new Blob(parts, { type: "application/zip" }) });
});
/** @type {ZipDeflate | null} */
let entry = null;

onmessage = (/** @type {MessageEvent<import("./protocol.js").ToZip>} */ { data }) => {
  try {
    if (data.type === "member") {
      entry = new ZipDeflate(data.name, { level: 6 });
      archive.add(entry);
    } else if (data.type === "chunk") {
      if (!entry) throw new Error("a chunk came before its member's name");
      entry.push(new Uint8Array(data.bytes), data.last);
      post({ type: "ack" });
    } else {
      archive.end();
    }
  } catch (e) {
    post({ type: "error", message: messageOf(e) });
  }
};
