// The table of a .PRN's first data lines, each column under its name.
import { el } from "./dom.js";

/** @typedef {import("./protocol.js").Figures} Figures */

/**
 * The name of each column: the results file's, else "column 1", "column 2", …
 * @param {Figures} figures
 * @returns {string[]}
 */
export const columnNames = (figures) => figures.names ?? Array.from({ length: figures.columns }, (_, i) => `column ${i + 1}`);

/**
 * The first lines as a table, as wide as its longest row.
 * @param {Figures} figures
 * @param {string[]} names
 */
export function firstLinesTable(figures, names) {
  const table = el("table", { className: "first-lines" });
  table.append(el("caption", {}, figures.lines === 0 ? "no data lines" : `The first ${figures.table.length} data lines`));
  if (figures.lines === 0) return table;
  const width = Math.max(figures.columns, ...figures.table.map((r) => r.length));
  const cells = (/** @type {(i: number) => HTMLTableCellElement} */ cell) => Array.from({ length: width }, (_, i) => cell(i));
  table.append(el("tr", {}, ...cells((i) => el("th", { scope: "col" }, names[i] ?? `column ${i + 1}`))));
  for (const row of figures.table) table.append(el("tr", {}, ...cells((i) => el("td", {}, row[i] ?? ""))));
  return table;
}
