// A zip worker (web/src/protocol.js: ToZip, FromZip): deflates each block
// of a member it is given by itself, with no history before it, ending it
// at a byte with a sync flush and no final block, so that a member's blocks,
// deflated in several workers, join in order into one deflate stream. Each
// block's CRC-32 comes back with it, to be joined in order too.
import { Deflate } from "fflate";
import { crc32 } from "./crc32.js";
import { messageOf } from "./protocol.js";

/** @type {(message: import("./protocol.js").FromZip, transfer?: Transferable[]) => void} */
const post = (message, transfer = []) => postMessage(message, transfer);

onmessage = (/** @type {MessageEvent<import("./protocol.js").ToZip>} */ { data: { ticket, bytes, length, level } }) => {
  try {
    const block = new Uint8Array(bytes, 0, length);
    /** @type {Uint8Array[]} */
    const chunks = [];
    const deflate = new Deflate({ level }, (chunk) => chunks.push(chunk));
    deflate.push(block);
    deflate.flush(true);
    const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of chunks) out.set(c, (at += c.length) - c.length);
    post({ type: "deflated", ticket, bytes: out.buffer, crc: crc32(block), back: bytes }, [out.buffer, bytes]);
  } catch (e) {
    post({ type: "error", message: messageOf(e) });
  }
};
