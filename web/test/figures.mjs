// The chart's figures of a .PRN worked out the plain way, from the whole
// file at once, by the rule of web/reduce/reduce.cpp: what the page must
// draw, and what the reducer must give.
const MAX_BUCKETS = 4096;
const MAX_COLUMNS = 32;
const TABLE_LINES = 10;
const TABLE_BYTES = 1 << 16;
const TABLE_FIELDS = 1024;
const TOKEN_BYTES = 4096; // a longer field is no number
const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const isNumber = (v) => v.length <= TOKEN_BYTES && NUMBER.test(v) && Number.isFinite(Number(v));
export function referenceFigures(prn) {
  const rows = prn.toString("latin1").split("\n").map((l) => l.split(/[ \t,;\r]+/).filter((f) => f !== "")).filter((r) => r.length > 0);
  const columns = rows.length === 0 ? 0 : Math.min(rows[0].length, MAX_COLUMNS);
  let size = 1;
  while (rows.length > MAX_BUCKETS * size) size *= 2;
  const buckets = Math.ceil(rows.length / size);
  const series = [];
  for (let c = 0; c < columns; c++) {
    const values = rows.map((r) => (c < r.length ? r[c] : null));
    if (values.some((v) => v !== null && !isNumber(v))) {
      series.push(null);
      continue;
    }
    const column = { count: [], first: [], last: [], min: [], max: [], minAt: [], maxAt: [] };
    for (let b = 0; b < buckets; b++) {
      const lines = [];
      for (let i = b * size; i < Math.min(rows.length, (b + 1) * size); i++) if (values[i] !== null) lines.push([i, Number(values[i])]);
      column.count.push(lines.length);
      if (lines.length === 0) {
        for (const k of ["first", "last", "min", "max", "minAt", "maxAt"]) column[k].push(NaN);
        continue;
      }
      let [minAt, min] = lines[0];
      let [maxAt, max] = lines[0];
      for (const [i, v] of lines) {
        if (v < min) [minAt, min] = [i, v];
        if (v > max) [maxAt, max] = [i, v];
      }
      column.first.push(lines[0][1]);
      column.last.push(lines[lines.length - 1][1]);
      column.min.push(min);
      column.max.push(max);
      column.minAt.push(minAt);
      column.maxAt.push(maxAt);
    }
    series.push(column);
  }
  // The first lines' fields, as far as the table's room goes.
  let fields = 0;
  let bytes = 0;
  const table = rows.slice(0, TABLE_LINES).map((row) =>
    row.slice(0, Math.max(0, TABLE_FIELDS - fields)).map((field) => {
      const kept = field.slice(0, TABLE_BYTES - bytes);
      fields++;
      bytes += kept.length;
      return kept;
    }),
  );
  return { lines: rows.length, columns, bucketSize: size, buckets, series, table };
}
