// The chart's view of a .PRN, made while the output streams by: the
// reducer module (web/reduce/reduce.cpp, which says what it keeps) fed the
// bytes, and the first lines kept here as their fields, for the table.
export const TABLE_LINES = 10;

const STATS = ["count", "first", "last", "min", "max", "minAt", "maxAt"];

export class Reducer {
  // `module`: the compiled reducer module.
  constructor(module) {
    this.exports = new WebAssembly.Instance(module, {}).exports;
    this.exports._initialize?.();
    this.exports.reduce_start();
    this.inputBytes = this.exports.reduce_input_bytes();
    this.table = [];
    this.tableLine = []; // the bytes of the line the table is taking
    this.latin1 = new TextDecoder("latin1");
    this.carry = []; // bytes after the last line end, for the module
  }

  // Takes the next bytes of the .PRN.
  feed(bytes) {
    let from = 0;
    while (this.table.length < TABLE_LINES && from < bytes.length) {
      const end = bytes.indexOf(10, from);
      this.tableLine.push(bytes.slice(from, end < 0 ? bytes.length : end));
      if (end < 0) break;
      this.tableRow();
      from = end + 1;
    }
    // The module takes whole lines: what follows the last line end waits
    // for the next bytes.
    const last = bytes.lastIndexOf(10);
    if (last < 0) {
      this.carry.push(bytes.slice());
      if (this.carried() > this.inputBytes) this.flushCarry(); // a line longer than the module takes
      return;
    }
    this.carry.push(bytes.subarray(0, last + 1));
    this.flushCarry();
    if (last + 1 < bytes.length) this.carry.push(bytes.slice(last + 1));
  }

  carried() {
    return this.carry.reduce((n, p) => n + p.length, 0);
  }

  // Hands the carried bytes to the module, whole lines at a time; only a
  // line longer than the module's input area goes in pieces.
  flushCarry() {
    const e = this.exports;
    let used = 0;
    const area = () => new Uint8Array(e.memory.buffer, e.reduce_input(), this.inputBytes);
    for (const part of this.carry) {
      for (let at = 0; at < part.length; ) {
        const take = Math.min(part.length - at, this.inputBytes - used);
        area().set(part.subarray(at, at + take), used);
        used += take;
        at += take;
        if (used === this.inputBytes) {
          const view = area();
          const cut = view.lastIndexOf(10) + 1 || used;
          e.reduce_feed(cut);
          view.copyWithin(0, cut, used);
          used -= cut;
        }
      }
    }
    if (used > 0) e.reduce_feed(used);
    this.carry = [];
  }

  tableRow() {
    const parts = this.tableLine;
    this.tableLine = [];
    const line = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (line.set(p, at), at + p.length), 0);
    const fields = this.latin1.decode(line).split(/[ \t,;\r]+/).filter((f) => f !== "");
    if (fields.length > 0) this.table.push(fields);
  }

  // The .PRN has ended. Returns the figures: per column null for one that
  // is not numeric, else arrays over the buckets (a bucket with no value of
  // the column has count 0 and NaN elsewhere), Float64Arrays, which pass to
  // the page in a few milliseconds where arrays of numbers take tens.
  finish() {
    if (this.table.length < TABLE_LINES && this.tableLine.length > 0) this.tableRow();
    this.flushCarry();
    const e = this.exports;
    const columns = e.reduce_columns();
    const buckets = e.reduce_buckets();
    const width = e.reduce_width();
    const stats = new Float64Array(e.memory.buffer, e.reduce_stats(), buckets * width);
    const series = [];
    for (let c = 0; c < columns; c++) {
      if (!e.reduce_numeric(c)) {
        series.push(null);
        continue;
      }
      const column = STATS.map(() => new Float64Array(buckets));
      for (let b = 0; b < buckets; b++) {
        const at = b * width + c * STATS.length;
        const count = stats[at];
        column[0][b] = count;
        for (let f = 1; f < STATS.length; f++) column[f][b] = count === 0 ? NaN : stats[at + f];
      }
      series.push(Object.fromEntries(STATS.map((k, f) => [k, column[f]])));
    }
    return { lines: e.reduce_lines(), columns, bucketSize: e.reduce_bucket_size(), buckets, series, table: this.table };
  }
}
