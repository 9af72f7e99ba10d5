// The zip's CRC-32 (polynomial 0xEDB88320) of a block, and the CRC of two
// blocks joined from each one's, so that a member's blocks may be summed in
// several workers and put together in order.

const POLY = 0xedb88320;

const TABLE = new Uint32Array(256);
for (let n = 0; n < 256; n++) {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? (c >>> 1) ^ POLY : c >>> 1;
  TABLE[n] = c;
}

/**
 * The CRC-32 of `bytes`.
 * @param {Uint8Array} bytes
 */
export function crc32(bytes) {
  let c = -1;
  for (let i = 0; i < bytes.length; i++) c = TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

// Polynomials over GF(2) modulo POLY, reflected as the CRC's are: a · b.
/**
 * @param {number} a
 * @param {number} b
 */
function times(a, b) {
  let p = 0;
  for (let m = 0x80000000; m !== 0; m >>>= 1) {
    if (a & m) p ^= b;
    b = b & 1 ? (b >>> 1) ^ POLY : b >>> 1;
  }
  return p >>> 0;
}

// x^(2^k) for each k of a length's bits.
const SQUARES = new Uint32Array(64);
SQUARES[0] = 0x40000000;
for (let k = 1; k < 64; k++) SQUARES[k] = times(SQUARES[k - 1], SQUARES[k - 1]);

/**
 * The CRC-32 of A then B, from A's CRC and B's CRC and length.
 * @param {number} crcA
 * @param {number} crcB
 * @param {number} lengthB
 */
export function crc32Joined(crcA, crcB, lengthB) {
  // A's CRC moved past B's bits: times x^(8 · lengthB).
  let shift = 0x80000000; // x^0
  for (let n = lengthB, k = 3; n > 0; n = Math.floor(n / 2), k++) if (n % 2) shift = times(SQUARES[k], shift);
  return (times(shift, crcA) ^ crcB) >>> 0;
}
