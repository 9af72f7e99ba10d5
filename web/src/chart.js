// A .PRN at a glance, below its row: its first lines as a table, a line
// chart of the whole file (uPlot) drawn from the reduced figures the worker
// made (web/src/reduce.js), pickers for the columns, zoom and pan, the
// values under the pointer, the chart as a PNG, and a text summary of each
// numeric column.
import uPlot from "uplot";

const COLORS = ["#0b5cad", "#b4005a", "#1b6e20", "#a05a00", "#6a3fb5", "#00797a", "#7a7a00", "#555555"];
const LINE = -1; // the x choice "line number"

// An element: `tag` with `props` and `children`.
export const el = (tag, props = {}, ...children) => {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
};

const format = (v) => (Number.isFinite(v) ? String(Math.round(v * 1e9) / 1e9) : "–");

// The points the chart draws for x column `xc` (or LINE) and the y columns
// `ys`: two a bucket, at its first and its last line, the y values its
// least and greatest in the order they came, so that no spike is lost; one
// for a bucket of one line. A bucket without a value is a gap.
export function chartData(figures, xc, ys) {
  const { buckets, bucketSize, series } = figures;
  const xs = [];
  const columns = ys.map(() => []);
  const xOf = (b, last) => {
    if (xc === LINE) return last ? Math.min(figures.lines, (b + 1) * bucketSize) - 1 : b * bucketSize;
    const x = series[xc];
    return x.count[b] === 0 ? null : last ? x.last[b] : x.first[b];
  };
  for (let b = 0; b < buckets; b++) {
    const single = figures.bucketSize === 1;
    for (const last of single ? [false] : [false, true]) {
      const x = xOf(b, last);
      if (x === null) continue;
      xs.push(x);
      ys.forEach((c, i) => {
        const y = series[c];
        if (y.count[b] === 0) return columns[i].push(null);
        if (single) return columns[i].push(y.first[b]);
        const minFirst = y.minAt[b] <= y.maxAt[b];
        columns[i].push(last === minFirst ? y.max[b] : y.min[b]);
      });
    }
  }
  return [xs, ...columns];
}

// Each numeric column: its name, first and last value, least and greatest.
export function summaryOf(figures, names) {
  return figures.series.flatMap((s, c) => {
    if (!s) return [];
    const have = s.count.map((n, b) => (n > 0 ? b : -1)).filter((b) => b >= 0);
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

// Shows the table, the chart and the summary of `figures` (the reducer's
// result with its `names`, or null) for the .PRN `name` in `container`.
export function showChart(container, figures, name) {
  const view = el("section", { className: "chart" });
  view.setAttribute("aria-label", `Chart of ${name}`);
  container.append(view);
  view.figures = figures; // for whoever looks: the figures drawn from
  if (!figures) return;
  const names = figures.names ?? Array.from({ length: figures.columns }, (_, i) => `column ${i + 1}`);
  view.append(tableOf(figures, names));
  const numeric = figures.series.map((s, c) => (s ? c : -1)).filter((c) => c >= 0);
  if (figures.lines === 0) return view.append(el("p", { className: "note" }, "No chart: the .PRN has no data lines."));
  if (numeric.length === 0) return view.append(el("p", { className: "note" }, "No chart: no column holds numbers only."));

  // The pickers: x is a numeric column or the line number; y any of the
  // numeric columns.
  let xc = numeric.length > 1 ? numeric[0] : LINE;
  let ys = [numeric.length > 1 ? numeric[1] : numeric[0]];
  const xPick = el("select", { className: "x-pick" });
  xPick.append(el("option", { value: String(LINE) }, "line number"), ...numeric.map((c) => el("option", { value: String(c) }, names[c])));
  xPick.value = String(xc);
  const yPick = el("fieldset", { className: "y-pick" }, el("legend", {}, "y"));
  for (const c of numeric) {
    const box = el("input", { type: "checkbox", value: String(c), checked: ys.includes(c) });
    yPick.append(el("label", {}, box, ` ${names[c]}`));
  }
  const xLabel = el("label", {}, "x ", xPick);
  const buttons = ["Zoom in", "Zoom out", "Pan left", "Pan right", "Whole file"].map((label) => el("button", { type: "button" }, label));
  const save = el("button", { type: "button", className: "save-png" }, "Save chart as PNG");
  save.dataset.download = `${name.replace(/\.PRN$/i, "")}-chart.png`;
  const plotBox = el("div", { className: "plot" });
  view.append(el("div", { className: "pickers" }, xLabel, yPick), plotBox, el("div", { className: "chart-actions" }, ...buttons, save));
  const summary = el("table", { className: "summary" });
  view.append(summary);

  let plot = null;
  const draw = () => {
    plot?.destroy();
    if (ys.length === 0) {
      plotBox.replaceChildren(el("p", { className: "note" }, "Choose a column for y."));
      plot = null;
      return;
    }
    plotBox.replaceChildren();
    const width = Math.max(320, Math.min(720, container.clientWidth || 640));
    plot = new uPlot(
      {
        width,
        height: 300,
        scales: { x: { time: false } },
        series: [
          { label: xc === LINE ? "line number" : names[xc], value: (u, v) => format(v) },
          ...ys.map((c, i) => ({ label: names[c], stroke: COLORS[i % COLORS.length], width: 1.5, value: (u, v) => format(v), spanGaps: false })),
        ],
        axes: [{ label: xc === LINE ? "line number" : names[xc] }, { label: ys.map((c) => names[c]).join(", ") }],
        cursor: { drag: { x: true, y: false } },
      },
      chartData(figures, xc, ys),
      plotBox,
    );
    view.plot = plot;
  };
  const zoom = (factor, shift) => {
    if (!plot) return;
    const { min, max } = plot.scales.x;
    const span = max - min;
    const mid = (min + max) / 2 + shift * span;
    plot.setScale("x", { min: mid - (span * factor) / 2, max: mid + (span * factor) / 2 });
  };
  const [zoomIn, zoomOut, left, right, whole] = buttons;
  zoomIn.onclick = () => zoom(0.5, 0);
  zoomOut.onclick = () => zoom(2, 0);
  left.onclick = () => zoom(1, -0.25);
  right.onclick = () => zoom(1, 0.25);
  whole.onclick = () => draw();
  xPick.onchange = () => {
    xc = Number(xPick.value);
    draw();
  };
  yPick.onchange = () => {
    ys = [...yPick.querySelectorAll("input:checked")].map((box) => Number(box.value));
    draw();
  };
  save.onclick = () =>
    plot?.ctx.canvas.toBlob((png) => {
      const link = el("a", { href: URL.createObjectURL(png), download: save.dataset.download });
      link.dataset.bytes = String(png.size);
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
    }, "image/png");

  summary.append(
    el("caption", {}, `Every one of the ${figures.lines} data lines of ${name}, each column:`),
    el("tr", {}, ...["column", "first", "last", "least", "greatest"].map((h) => el("th", { scope: "col" }, h))),
    ...summaryOf(figures, names).map((s) => el("tr", {}, el("th", { scope: "row" }, s.name), ...[s.first, s.last, s.min, s.max].map((v) => el("td", {}, format(v))))),
  );
  draw();
}

function tableOf(figures, names) {
  const table = el("table", { className: "first-lines" });
  table.append(el("caption", {}, figures.lines === 0 ? "no data lines" : `The first ${figures.table.length} data lines`));
  if (figures.lines === 0) return table;
  const width = Math.max(figures.columns, ...figures.table.map((r) => r.length));
  table.append(el("tr", {}, ...Array.from({ length: width }, (_, i) => el("th", { scope: "col" }, names[i] ?? `column ${i + 1}`))));
  for (const row of figures.table) table.append(el("tr", {}, ...Array.from({ length: width }, (_, i) => el("td", {}, row[i] ?? ""))));
  return table;
}
