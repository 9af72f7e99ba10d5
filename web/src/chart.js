// A .PRN at a glance, below its row: its first lines as a table
// (chart-table.js), a line chart of the whole file (chart-plot.js) drawn
// from the reduced figures the sink worker made (reduce.js), pickers for
// its columns (chart-pickers.js), zoom and pan, the values under the
// pointer, the chart as a PNG (chart-png.js), and a summary of each numeric
// column in words (chart-summary.js).
import { el } from "./dom.js";
import { firstChoice, pickers } from "./chart-pickers.js";
import { Plot, zoomButtons } from "./chart-plot.js";
import { pngButton } from "./chart-png.js";
import { summaryTable } from "./chart-summary.js";
import { columnNames, firstLinesTable } from "./chart-table.js";

/** @typedef {import("./protocol.js").Figures} Figures */

/**
 * Why `figures` get no chart, or null where they do.
 * @param {Figures} figures
 */
function noChart(figures) {
  if (figures.lines === 0) return "No chart: the .PRN has no data lines.";
  if (!figures.series.some(Boolean)) return "No chart: no column holds numbers only.";
  return null;
}

/**
 * Shows the table, the chart and the summary of `figures` (the reducer's
 * result with its names, or null: nothing to show) for the .PRN `name` in
 * `container`.
 * @param {HTMLElement} container
 * @param {Figures | null} figures
 * @param {string} name
 */
export function showChart(container, figures, name) {
  const view = el("section", { className: "chart" });
  view.setAttribute("aria-label", `Chart of ${name}`);
  container.append(view);
  if (!figures) return;
  const names = columnNames(figures);
  view.append(firstLinesTable(figures, names));
  const why = noChart(figures);
  if (why) return view.append(el("p", { className: "note" }, why));

  const numeric = [...figures.series.keys()].filter((c) => figures.series[c]);
  let choice = firstChoice(numeric);
  const plot = new Plot(el("div", { className: "plot" }), figures, names, () => container.clientWidth);
  const picked = pickers(numeric, names, choice, (chosen) => plot.draw((choice = chosen)));
  const actions = el("div", { className: "chart-actions" }, ...zoomButtons(plot, () => choice), pngButton(name, () => plot.canvas));
  view.append(picked, plot.box, actions, summaryTable(figures, names, name));
  plot.draw(choice);
}
