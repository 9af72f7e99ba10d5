// The chart's reducer module (web/reduce/reduce.cpp, which says what it
// keeps and how it reads a line) fed a .PRN piece by piece, and its figures.

/**
 * The module's exports (web/reduce/reduce.cpp): addresses and counts are
 * numbers.
 * @typedef {{ memory: WebAssembly.Memory, _initialize?: () => void, reduce_start: () => void,
 *   reduce_input: () => number, reduce_room: () => number, reduce_feed: (n: number) => void, reduce_end: () => void,
 *   reduce_layout: () => number, reduce_stats: () => number, reduce_lines: () => number, reduce_columns: () => number,
 *   reduce_numeric: (column: number) => number, reduce_bucket_size: () => number, reduce_buckets: () => number,
 *   reduce_width: () => number, reduce_table_rows: () => number, reduce_table_row_end: (row: number) => number,
 *   reduce_table_field_end: (field: number) => number, reduce_table_text: () => number,
 *   reduce_names: (n: number, whole: number) => number, reduce_name_start: (name: number) => number,
 *   reduce_name_end: (name: number) => number }} ReducerExports
 */

export class Reducer {
  /** @param {WebAssembly.Module | WebAssembly.Instance} module the compiled reducer, or an instance of it not yet used */
  constructor(module) {
    const instance = module instanceof WebAssembly.Instance ? module : new WebAssembly.Instance(module, {});
    const e = /** @type {ReducerExports} */ (instance.exports);
    e._initialize?.();
    e.reduce_start();
    this.e = e;
  }

  /**
   * Takes the next bytes of the .PRN.
   * @param {Uint8Array} bytes
   */
  feed(bytes) {
    const e = this.e;
    for (let at = 0; at < bytes.length; ) {
      const n = Math.min(bytes.length - at, e.reduce_room());
      new Uint8Array(e.memory.buffer, e.reduce_input(), n).set(bytes.subarray(at, at + n));
      e.reduce_feed(n);
      at += n;
    }
  }

  /**
   * The .PRN has ended: its Figures, with the column names read from the
   * results file's first bytes (`head`; `whole` when that is all of it).
   * @param {Uint8Array | null} [head]
   * @param {boolean} [whole]
   * @returns {import("./protocol.js").Figures}
   */
  finish(head, whole = false) {
    const e = this.e;
    e.reduce_end();
    const memory = () => new Uint8Array(e.memory.buffer);
    const text = (/** @type {number} */ at, /** @type {number} */ end, /** @type {TextDecoder} */ decoder) => decoder.decode(memory().subarray(at, end));
    const layout = text(e.reduce_layout(), memory().indexOf(0, e.reduce_layout()), new TextDecoder());
    const stats = layout.split(" ");
    const count = stats.indexOf("count");
    const columns = e.reduce_columns();
    const buckets = e.reduce_buckets();
    const width = e.reduce_width();
    const all = new Float64Array(e.memory.buffer, e.reduce_stats(), buckets * width);
    // Per column null where it is not numeric, else Float64Arrays over the
    // buckets (a bucket without a value of the column: count 0, NaN else),
    // which pass to the page as blocks of bytes, where an array of numbers
    // is copied value by value.
    const series = Array.from({ length: columns }, (_, c) => {
      if (!e.reduce_numeric(c)) return null;
      const column = stats.map(() => new Float64Array(buckets));
      for (let b = 0; b < buckets; b++) {
        const at = b * width + c * stats.length;
        const empty = all[at + count] === 0;
        stats.forEach((_, f) => (column[f][b] = empty && f !== count ? NaN : all[at + f]));
      }
      return Object.fromEntries(stats.map((name, f) => [name, column[f]]));
    });
    const latin1 = new TextDecoder("latin1");
    const table = [];
    for (let row = 0, field = 0, from = 0; row < e.reduce_table_rows(); row++) {
      const fields = [];
      for (const end = e.reduce_table_row_end(row); field < end; field++) {
        const to = e.reduce_table_field_end(field);
        fields.push(text(e.reduce_table_text() + from, e.reduce_table_text() + to, latin1));
        from = to;
      }
      table.push(fields);
    }
    let names = null;
    if (head && columns > 0) {
      const n = Math.min(head.length, e.reduce_room());
      memory().set(head.subarray(0, n), e.reduce_input());
      const found = e.reduce_names(n, whole && n === head.length ? 1 : 0);
      const utf8 = new TextDecoder();
      if (found > 0) names = Array.from({ length: found }, (_, i) => text(e.reduce_input() + e.reduce_name_start(i), e.reduce_input() + e.reduce_name_end(i), utf8));
    }
    return { lines: e.reduce_lines(), columns, bucketSize: e.reduce_bucket_size(), buckets, series, table, names };
  }
}

// The page reads a .PRN for its chart a block at a time.
const BLOCK = 1 << 20;

/**
 * The Figures of the .PRN `prn`, reduced where this is called (a page's
 * main thread: the module is instantiated without blocking it, and each
 * block read lets the page go on), the column names read from `head`, the
 * results file's first bytes (`whole` when that is all of it).
 * @param {WebAssembly.Module} module the compiled reducer
 * @param {Blob} prn
 * @param {Blob} head
 * @param {boolean} whole
 */
export async function reduceBlob(module, prn, head, whole) {
  const reducer = new Reducer(await WebAssembly.instantiate(module, {}));
  for (let at = 0; at < prn.size; at += BLOCK) reducer.feed(new Uint8Array(await prn.slice(at, at + BLOCK).arrayBuffer()));
  return reducer.finish(new Uint8Array(await head.arrayBuffer()), whole);
}
