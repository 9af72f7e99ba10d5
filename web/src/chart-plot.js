// The line chart of the chosen columns (uPlot), drawn from the reduced
// figures, with zoom and pan from the keyboard too.
import uPlot from "uplot";
import { el } from "./dom.js";
import { LINE } from "./chart-pickers.js";
import { formatValue } from "./text.js";

/** @typedef {import("./protocol.js").Figures} Figures */
/** @typedef {import("./chart-pickers.js").Choice} Choice */

const COLORS = ["#0b5cad", "#b4005a", "#1b6e20", "#a05a00", "#6a3fb5", "#00797a", "#7a7a00", "#555555"];

/**
 * The points the chart draws for the columns of `choice`: two a bucket, at
 * its first and its last line, the y values its least and greatest in the
 * order they came, so that no spike is lost; one for a bucket of one line.
 * A bucket without a value is a gap.
 * @param {Figures} figures
 * @param {Choice} choice
 * @returns {uPlot.AlignedData}
 */
export function chartData(figures, { x: xc, ys }) {
  const { buckets, bucketSize, series } = figures;
  const single = bucketSize === 1;
  /** @type {number[]} */
  const xs = [];
  /** @type {(number | null)[][]} */
  const columns = ys.map(() => []);
  const xOf = (/** @type {number} */ b, /** @type {boolean} */ last) => {
    if (xc === LINE) return last ? Math.min(figures.lines, (b + 1) * bucketSize) - 1 : b * bucketSize;
    const x = series[xc];
    return !x || x.count[b] === 0 ? null : last ? x.last[b] : x.first[b];
  };
  const yOf = (/** @type {number} */ c, /** @type {number} */ b, /** @type {boolean} */ last) => {
    const y = series[c];
    if (!y || y.count[b] === 0) return null;
    if (single) return y.first[b];
    const minFirst = y.minAt[b] <= y.maxAt[b];
    return last === minFirst ? y.max[b] : y.min[b];
  };
  for (let b = 0; b < buckets; b++) {
    for (const last of single ? [false] : [false, true]) {
      const x = xOf(b, last);
      if (x === null) continue;
      xs.push(x);
      ys.forEach((c, i) => columns[i].push(yOf(c, b, last)));
    }
  }
  return [xs, ...columns];
}

/**
 * The uPlot options for the columns of `choice`, `width` pixels wide.
 * @param {string[]} names
 * @param {Choice} choice
 * @param {number} width
 * @returns {uPlot.Options}
 */
function optionsFor(names, { x, ys }, width) {
  const xName = x === LINE ? "line number" : names[x];
  const value = (/** @type {uPlot} */ _, /** @type {number | null} */ v) => formatValue(v);
  return {
    width,
    height: 300,
    scales: { x: { time: false } },
    series: [
      { label: xName, value },
      ...ys.map((c, i) => ({ label: names[c], stroke: COLORS[i % COLORS.length], width: 1.5, value, spanGaps: false })),
    ],
    axes: [{ label: xName }, { label: ys.map((c) => names[c]).join(", ") }],
    cursor: { drag: { x: true, y: false } },
  };
}

// The chart in `box`, drawn again for each choice; `widthOf()` gives the
// room it has.
export class Plot {
  /**
   * @param {HTMLElement} box
   * @param {Figures} figures
   * @param {string[]} names
   * @param {() => number} widthOf
   */
  constructor(box, figures, names, widthOf) {
    this.box = box;
    this.figures = figures;
    this.names = names;
    this.widthOf = widthOf;
    /** @type {uPlot | null} */
    this.plot = null;
  }

  /**
   * Draws the columns of `choice`, the whole file in view; with no y
   * column, a note that asks for one.
   * @param {Choice} choice
   */
  draw(choice) {
    this.plot?.destroy();
    this.plot = null;
    if (choice.ys.length === 0) {
      this.box.replaceChildren(el("p", { className: "note" }, "Choose a column for y."));
      return;
    }
    this.box.replaceChildren();
    const width = Math.max(320, Math.min(720, this.widthOf() || 640));
    this.plot = new uPlot(optionsFor(this.names, choice, width), chartData(this.figures, choice), this.box);
  }

  /**
   * Shows `factor` times the span of x in view, its middle moved by
   * `shift` spans.
   * @param {number} factor
   * @param {number} shift
   */
  zoom(factor, shift) {
    const { min, max } = this.plot?.scales.x ?? {};
    if (!this.plot || min === undefined || max === undefined) return;
    const span = max - min;
    const mid = (min + max) / 2 + shift * span;
    this.plot.setScale("x", { min: mid - (span * factor) / 2, max: mid + (span * factor) / 2 });
  }

  /** The chart's canvas, or null while none is drawn. */
  get canvas() {
    return this.plot?.ctx.canvas ?? null;
  }
}

/**
 * The buttons that zoom and pan `plot` and show the whole file again.
 * @param {Plot} plot
 * @param {() => Choice} chosen the choice to draw again
 */
export function zoomButtons(plot, chosen) {
  /** @type {[string, () => void][]} */
  const actions = [
    ["Zoom in", () => plot.zoom(0.5, 0)],
    ["Zoom out", () => plot.zoom(2, 0)],
    ["Pan left", () => plot.zoom(1, -0.25)],
    ["Pan right", () => plot.zoom(1, 0.25)],
    ["Whole file", () => plot.draw(chosen())],
  ];
  return actions.map(([label, onclick]) => el("button", { type: "button", onclick }, label));
}
