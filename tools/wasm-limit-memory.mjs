// Writes a copy of a WebAssembly module whose own memory may grow to PAGES
// of 64 KiB at the most (and starts with no more than that), so that a test
// can run it as a host short of memory would: memory.grow past the limit
// fails, as in a browser that refuses more.
//
//   node tools/wasm-limit-memory.mjs IN.wasm OUT.wasm PAGES
import { readFileSync, writeFileSync } from "node:fs";
import process from "node:process";

const [input, output, pagesArg] = process.argv.slice(2);
const pages = Number(pagesArg);
if (!input || !output || !Number.isInteger(pages) || pages < 1) {
  process.stderr.write("usage: node tools/wasm-limit-memory.mjs IN.wasm OUT.wasm PAGES\n");
  process.exit(2);
}

/** @param {number} n */
const leb = (n) => {
  const bytes = [];
  do {
    let byte = n & 0x7f;
    n >>>= 7;
    if (n !== 0) byte |= 0x80;
    bytes.push(byte);
  } while (n !== 0);
  return Buffer.from(bytes);
};
/** @param {Buffer} buf @param {number} at @returns {[number, number]} the value and where it ends */
const readLeb = (buf, at) => {
  let value = 0;
  let shift = 0;
  let byte;
  do {
    byte = buf[at++];
    value |= (byte & 0x7f) << shift;
    shift += 7;
  } while (byte & 0x80);
  return [value >>> 0, at];
};

// The sections as they stand, but the memory section (id 5), which holds
// the module's one memory: its limits become (min(initial, PAGES), PAGES).
const module = readFileSync(input);
const parts = [module.subarray(0, 8)];
let found = false;
for (let at = 8; at < module.length; ) {
  const id = module[at++];
  let size;
  [size, at] = readLeb(module, at);
  let payload = module.subarray(at, at + size);
  at += size;
  if (id === 5) {
    const [, afterCount] = readLeb(payload, 0);
    const [initial] = readLeb(payload, afterCount + 1);
    payload = Buffer.concat([Buffer.from([1, 1]), leb(Math.min(initial, pages)), leb(pages)]);
    found = true;
  }
  parts.push(Buffer.from([id]), leb(payload.length), payload);
}
if (!found) {
  process.stderr.write(`wasm-limit-memory: ${input} defines no memory of its own\n`);
  process.exit(1);
}
writeFileSync(output, Buffer.concat(parts));
