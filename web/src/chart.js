// A .PRN at a glance, below its row: its first lines as a table
// (chart-table.js), a line chart of the whole file (chart-plot.js) drawn
// from the reduced figures the sink worker made (reduce.js), pickers for
// its columns (chart-pickers.js), zoom and pan, the values under the
// pointer, the chart as a PNG (chart-png.js), and a summary of each numeric
// column in words (chart-summary.js); or, in a batch, a button that
// shows all this when pressed.
import { el } from "./dom.js";
import { messageOf } from "./protocol.js";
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
 * `container`; returns its section.
 * @param {HTMLElement} container
 * @param {Figures | null} figures
 * @param {string} name
 */
export function showChart(container, figures, name) {
  const view = el("section", { className: "chart" });
  view.setAttribute("aria-label", `Chart of ${name}`);
  container.append(view);
  if (!figures) return view;
  const names = columnNames(figures);
  view.append(firstLinesTable(figures, names));
  const why = noChart(figures);
  if (why) {
    view.append(el("p", { className: "note" }, why));
    return view;
  }

  const numeric = [...figures.series.keys()].filter((c) => figures.series[c]);
  let choice = firstChoice(numeric);
  const plot = new Plot(el("div", { className: "plot" }), figures, names, () => container.clientWidth);
  const picked = pickers(numeric, names, choice, (chosen) => plot.draw((choice = chosen)));
  const actions = el("div", { className: "chart-actions" }, ...zoomButtons(plot, () => choice), pngButton(name, () => plot.canvas));
  view.append(picked, plot.box, actions, summaryTable(figures, names, name));
  plot.draw(choice);
  return view;
}

/**
 * A button in `container` that shows the chart of the .PRN `name` in its
 * place, from the figures `figuresOf()` gives, the focus moved to it. (A
 * button costs a batch of thousands of rows far less than a <details>.)
 * @param {HTMLElement} container
 * @param {string} name
 * @param {() => Promise<Figures | null>} figuresOf
 */
export function chartOnDemand(container, name, figuresOf) {
  const button = el("button", { type: "button", className: "chart-later" }, `Show the chart of ${name}`);
  button.addEventListener("click", async () => {
    if (button.getAttribute("aria-disabled") === "true") return;
    button.setAttribute("aria-disabled", "true");
    button.textContent = `Making the chart of ${name}…`;
    try {
      const figures = await figuresOf();
      const view = showChart(container, figures, name);
      button.before(view);
      view.tabIndex = -1;
      const focused = document.activeElement === button;
      button.remove();
      if (focused) view.focus();
    } catch (e) {
      button.textContent = `The chart of ${name} could not be made: ${messageOf(e)}`;
    }
  });
  container.append(button);
}
