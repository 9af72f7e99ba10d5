// The chart in words: each numeric column's first and last value, least
// and greatest, over every data line.
import { el } from "./dom.js";
import { formatValue } from "./text.js";

/** @typedef {import("./protocol.js").Figures} Figures */
/** @typedef {{ name: string, first: number, last: number, min: number, max: number }} ColumnSummary */

/**
 * Each numeric column that has a value: its name, first and last value,
 * least and greatest.
 * @param {Figures} figures
 * @param {string[]} names
 * @returns {ColumnSummary[]}
 */
export function summaryOf(figures, names) {
  return figures.series.flatMap((s, c) => {
    if (!s) return [];
    const have = [...s.count.keys()].filter((b) => s.count[b] > 0);
    if (have.length === 0) return [];
    return [
      {
        name: names[c],
        first: s.first[have[0]],
        last: s.last[have[have.length - 1]],
        min: Math.min(...have.map((b) => s.min[b])),
        max: Math.max(...have.map((b) => s.max[b])),
      },
    ];
  });
}

/**
 * The summary as a table of the .PRN `name`, a row for each column.
 * @param {Figures} figures
 * @param {string[]} names
 * @param {string} name
 */
export function summaryTable(figures, names, name) {
  const row = (/** @type {ColumnSummary} */ s) =>
    el("tr", {}, el("th", { scope: "row" }, s.name), ...[s.first, s.last, s.min, s.max].map((v) => el("td", {}, formatValue(v))));
  return el(
    "table",
    { className: "summary" },
    el("caption", {}, `Every one of the ${figures.lines} data lines of ${name}, each column:`),
    el("tr", {}, ...["column", "first", "last", "least", "greatest"].map((h) => el("th", { scope: "col" }, h))),
    ...summaryOf(figures, names).map(row),
  );
}
