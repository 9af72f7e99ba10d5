#!/usr/bin/env node
// Times the page converting one results file end to end in a browser
// engine: from choosing the file (the page's change event) to the .PRN
// saved by its download, on this machine's clock. Prints,
// for each run, the seconds and where they went (the conversion, inside it
// the program's run and its waiting for the page's blocks, then the
// download), then the medians, for bench/run.sh to set beside the native
// build's. With --memory it samples the browser's memory instead (the
// proportional set size of all its processes, every 50 ms, which costs the
// browser time on a small machine: its seconds are not then the figures to
// take) and gives its peak, and the peak above the idle browser with the
// page open.
//
//   node web/bench/page-bench.mjs --html PATH/zelstrip.html --file PATH/BIG.ZEL
//        [--engine chromium|firefox|webkit] [--origin file|http] [--skip 1] [--runs 3] [--out PATH] [--memory]
//        [--chart on|off]
//
// --chart off converts without the table and chart, to show what they cost.
//
// --out keeps the last run's .PRN there, for comparing with the native one.
// The browser is given a few seconds after it starts before the first run,
// as a person choosing a file would: Chromium settles how much of its Blobs
// it may keep on disk only then.
import { copyFileSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { launch, find, memoryOf } from "../test/engines.mjs";

const { values: opt } = parseArgs({
  options: {
    html: { type: "string" },
    file: { type: "string" },
    engine: { type: "string", default: "chromium" },
    origin: { type: "string", default: "file" },
    skip: { type: "string", default: "1" },
    runs: { type: "string", default: "3" },
    out: { type: "string" },
    settle: { type: "string", default: "5000" },
    memory: { type: "boolean", default: false },
    chart: { type: "string", default: "on" },
  },
});
if (!opt.html || !opt.file) {
  console.error("usage: node web/bench/page-bench.mjs --html PATH/zelstrip.html --file PATH/NAME.ZEL [--engine NAME] [--origin file|http] [--skip N] [--runs N] [--out PATH]");
  process.exit(2);
}
const found = find(opt.engine);
if (found.missing) {
  console.error(`page-bench: ${opt.engine}: ${found.missing}`);
  process.exit(77);
}

let url = pathToFileURL(resolve(opt.html)).href;
let server = null;
if (opt.origin === "http") {
  const html = readFileSync(opt.html);
  server = createServer((req, res) => {
    res.writeHead(req.url === "/zelstrip.html" ? 200 : 404, { "content-type": "text/html; charset=utf-8" });
    res.end(req.url === "/zelstrip.html" ? html : undefined);
  });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  url = `http://127.0.0.1:${server.address().port}/zelstrip.html`;
}

const work = mkdtempSync(join(tmpdir(), "zelstrip-page-bench-"));
const engine = await launch(opt.engine, { work });
const mib = (bytes) => (bytes / 1048576).toFixed(0);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const runs = [];
try {
  await new Promise((settled) => setTimeout(settled, Number(opt.settle)));
  for (let run = 0; run < Number(opt.runs); run++) {
    const page = await engine.open(url);
    await page.until(() => document.body.dataset.ready === "yes");
    await page.eval((v) => (document.getElementById("skip").value = v), opt.skip);
    await page.eval((on) => (document.getElementById("chart").checked = on), opt.chart !== "off");
    const idle = opt.memory ? memoryOf(engine.pid) : null;
    let peak = idle ?? 0;
    const sampler = setInterval(() => opt.memory && (peak = Math.max(peak, memoryOf(engine.pid) ?? 0)), 50);
    // The clock starts when the page has the file (its change event): how
    // long a driver takes to hand a file to the file chooser is not the page's.
    await page.eval(() => {
      document.getElementById("files").addEventListener("change", () => (window.__chosenAt = performance.timeOrigin + performance.now()), { capture: true, once: true });
    });
    await page.setFiles("#files", [resolve(opt.file)]);
    await page.until(() => document.body.dataset.batches === "1", { timeout: 600_000 });
    const converted = Date.now();
    const start = await page.eval(() => window.__chosenAt);
    const row = await page.eval(() => {
      const li = document.querySelector("#results li");
      return { text: li.innerText, runMs: Number(li.dataset.runMs), waitMs: Number(li.dataset.waitMs), store: document.body.dataset.store };
    });
    if (!(await page.eval(() => document.querySelector("#results a[download]") !== null))) {
      clearInterval(sampler);
      throw new Error(`no .PRN: ${row.text}`);
    }
    const saved = await page.download("#results a[download]", { timeout: 600_000 });
    const end = Date.now();
    // The chart follows the .PRN: when it was shown, on the same clock.
    await page.until(() => document.querySelector("#results li").dataset.chart !== "coming", { timeout: 600_000 });
    const chartAt = await page.eval(() => Number(document.querySelector("#results li").dataset.chartAt ?? NaN));
    clearInterval(sampler);
    const figures = {
      seconds: (end - start) / 1000,
      convert: (converted - start) / 1000,
      run: row.runMs / 1000,
      wait: row.waitMs / 1000,
      download: (end - converted) / 1000,
      chart: (chartAt - start) / 1000,
      idle,
      peak,
      store: row.store,
    };
    runs.push(figures);
    console.log(
      `run ${run + 1}: ${figures.seconds.toFixed(3)} s (convert ${figures.convert.toFixed(3)}: run ${figures.run.toFixed(3)}, ` +
        `waiting ${figures.wait.toFixed(3)}; download ${figures.download.toFixed(3)}; output ${figures.store}` +
        `${Number.isNaN(figures.chart) ? "" : `; chart shown at ${figures.chart.toFixed(3)}`})` +
        (idle === null ? "" : `, memory ${mib(idle)} MiB idle, ${mib(peak)} MiB peak`),
    );
    if (opt.out) copyFileSync(saved.path, opt.out);
    rmSync(saved.path, { force: true });
    await page.close();
  }
} finally {
  await engine.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
const m = (key) => median(runs.map((r) => r[key]));
console.log(
  `page ${opt.engine} ${opt.origin} ${opt.file} (${statSync(opt.file).size} bytes, skip ${opt.skip}): ` +
    `median ${m("seconds").toFixed(3)} s of ${runs.length}; convert ${m("convert").toFixed(3)} s, ` +
    `run ${m("run").toFixed(3)} s, waiting ${m("wait").toFixed(3)} s, download ${m("download").toFixed(3)} s` +
    (Number.isNaN(m("chart")) ? "" : `, chart shown at ${m("chart").toFixed(3)} s`) +
    (opt.memory ? `; peak ${mib(m("peak"))} MiB, ${mib(m("peak") - m("idle"))} MiB above the idle browser` : "") +
    ` (${engine.version})`,
);
