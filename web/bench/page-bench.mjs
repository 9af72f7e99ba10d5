#!/usr/bin/env node
// Times the page converting one results file in a browser engine, beside
// the copy floor (web/bench/floor.html: the least page that turns a chosen
// file into a saved one of the same size), the two alternating in one
// browser, run for run: from the page's having the file (its change event)
// to the last byte of the .PRN on disk, on this machine's clock. A download
// is done when the file has all its bytes and no partial file lies beside
// it; a .PRN saved into a folder, when the page has closed it. Prints each
// pair (the page's seconds and where they went: the conversion, inside it
// the program's run and its waiting for the page's blocks, then the
// download; the floor's seconds; their ratio), then the medians, the ratio's
// of the pairs' ratios. With --memory it samples the browser's memory as
// well (the proportional set size of all its processes, every 50 ms, which
// costs the browser time on a small machine: its seconds are not then the
// figures to take) and gives each one's peak above the idle browser with
// the page open.
//
// With --folder DIR in place of --file, it times a batch of every results
// file in DIR instead: chosen as a folder on the folder input (--as folder,
// in an engine whose driver can set one: Chromium) or every one chosen as
// files (--as files), to the last byte of their zip on disk, with no
// floor; its conversion ends, and its packing begins, when the page's
// status turns to the zip, and the packing's share of the conversion's
// time is printed too, with the zip's size.
//
//   node web/bench/page-bench.mjs --html PATH/zelstrip.html --file PATH/BIG.ZEL
//        [--engine chromium|firefox|webkit] [--origin file|http] [--skip 1] [--chart on|off]
//        [--save links|folder] [--runs 3] [--out PATH] [--memory] [--no-floor]
//   node web/bench/page-bench.mjs --html PATH/zelstrip.html --folder DIR [--as folder|files] ...
//
// --save folder saves the .PRN into a folder through "Save into a folder…",
// handed the page's origin-private file system in place of the folder
// picker, which a driver cannot answer (so: an engine that offers the
// control, from a server). --out keeps the last .PRN downloaded there, for
// comparing with the native one; with --folder, the last zip. The browser
// is given a few seconds after it starts before the first run, as a person
// choosing a file would:
// Chromium settles how much of its Blobs it may keep on disk only then.
import { copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { parseArgs } from "node:util";
import { find, launch, memoryOf } from "../test/engines.mjs";

const usage =
  "usage: node web/bench/page-bench.mjs --html PATH/zelstrip.html --file PATH/NAME.ZEL [--engine NAME] [--origin file|http] " +
  "[--skip N] [--chart on|off] [--save links|folder] [--runs N] [--out PATH] [--memory] [--no-floor]\n" +
  "       node web/bench/page-bench.mjs --html PATH/zelstrip.html --folder DIR [--as folder|files] [options as above]";
let opt;
try {
  ({ values: opt } = parseArgs({
    options: {
      html: { type: "string" },
      file: { type: "string" },
      folder: { type: "string" },
      as: { type: "string", default: "folder" },
      engine: { type: "string", default: "chromium" },
      origin: { type: "string", default: "file" },
      skip: { type: "string", default: "1" },
      chart: { type: "string", default: "on" },
      save: { type: "string", default: "links" },
      runs: { type: "string", default: "3" },
      out: { type: "string" },
      settle: { type: "string", default: "5000" },
      memory: { type: "boolean", default: false },
      "no-floor": { type: "boolean", default: false },
    },
  }));
} catch (e) {
  console.error(`${e.message}\n${usage}`);
  process.exit(2);
}
if (!opt.html || !opt.file === !opt.folder || !["links", "folder"].includes(opt.save) || !["file", "http"].includes(opt.origin) || !["folder", "files"].includes(opt.as)) {
  console.error(usage);
  process.exit(2);
}
const found = find(opt.engine);
if (found.missing) {
  console.error(`page-bench: ${opt.engine}: ${found.missing}`);
  process.exit(77);
}

const here = dirname(fileURLToPath(import.meta.url));
const pages = { "/zelstrip.html": resolve(opt.html), "/floor.html": join(here, "floor.html") };
const urls = Object.fromEntries(Object.entries(pages).map(([path, file]) => [path, pathToFileURL(file).href]));
let server = null;
if (opt.origin === "http") {
  server = createServer((req, res) => {
    const file = pages[req.url];
    res.writeHead(file ? 200 : 404, { "content-type": "text/html; charset=utf-8" });
    res.end(file ? readFileSync(file) : undefined);
  });
  await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
  for (const path of Object.keys(pages)) urls[path] = `http://127.0.0.1:${server.address().port}${path}`;
}

const work = mkdtempSync(join(tmpdir(), "zelstrip-page-bench-"));
const engine = await launch(opt.engine, { work });
const mib = (bytes) => (bytes / 1048576).toFixed(0);
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// The results files under `dir`, at any depth.
const resultsIn = (dir) =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? resultsIn(join(dir, e.name)) : /\.zel$/i.test(e.name) ? [join(dir, e.name)] : []));
// What the page is handed, on which input.
const handed = opt.folder
  ? opt.as === "folder"
    ? { input: "#tree", paths: [resolve(opt.folder)], bytes: resultsIn(opt.folder).reduce((n, p) => n + statSync(p).size, 0) }
    : { input: "#files", paths: resultsIn(resolve(opt.folder)), bytes: 0 }
  : { input: "#files", paths: [resolve(opt.file)], bytes: statSync(opt.file).size };
if (!handed.bytes) handed.bytes = handed.paths.reduce((n, p) => n + statSync(p).size, 0);
const what = opt.folder ? `${opt.folder} (${resultsIn(opt.folder).length} files, ${handed.bytes} bytes, as ${opt.as})` : `${opt.file} (${handed.bytes} bytes)`;

// Opens `url`, hands it the file (or folder) and waits for its batch; then
// `finish` saves what it made. Returns the seconds from the change event to
// the end of `finish`, and the memory's peak above the page open and idle.
async function timed(url, prepare, finish, { input, paths } = { input: "#files", paths: [resolve(opt.file ?? "")] }) {
  const page = await engine.open(url);
  try {
    await page.until(() => document.body.dataset.ready === "yes");
    await prepare(page);
    const idle = opt.memory ? memoryOf(engine.pid) : 0;
    let peak = idle;
    // Each sample waits ten times as long as the last took, and at least
    // 50 ms: reading a process's memory map holds the process up, and a
    // browser that has run a thousand workers has a large one.
    let sampler = null;
    const sample = () => {
      const began = performance.now();
      peak = Math.max(peak, memoryOf(engine.pid) ?? 0);
      sampler = setTimeout(sample, Math.max(50, 10 * (performance.now() - began)));
    };
    if (opt.memory) sample();
    await page.eval((selector) => {
      const now = () => performance.timeOrigin + performance.now();
      document.querySelector(selector).addEventListener("change", () => (window.__chosenAt = now()), { capture: true, once: true });
      // The last file converted: the status line turns to the zip (the
      // floor has none).
      const status = document.getElementById("status");
      if (status) new MutationObserver(() => {
        if (status.textContent.startsWith("Packing")) window.__packingAt ??= now();
      }).observe(status, { childList: true, characterData: true, subtree: true });
    }, input);
    try {
      await page.setFiles(input, paths);
      await page.until(() => document.body.dataset.batches === "1", { timeout: 600_000 });
      const converted = Date.now();
      if (opt.memory) peak = Math.max(peak, memoryOf(engine.pid) ?? 0);
      const [start, packingAt] = await page.eval(() => [window.__chosenAt, window.__packingAt ?? null]);
      const more = await finish(page);
      const end = Date.now();
      const convertEnd = packingAt ?? converted;
      return {
        seconds: (end - start) / 1000,
        convert: (convertEnd - start) / 1000,
        pack: packingAt === null ? NaN : (end - packingAt) / 1000,
        download: (end - converted) / 1000,
        above: peak - idle,
        ...more,
      };
    } finally {
      clearTimeout(sampler ?? undefined);
    }
  } finally {
    await page.close();
  }
}

const download = async (page, keep = false) => {
  const saved = await page.download("#results a[download]", { timeout: 600_000 });
  if (keep && opt.out) copyFileSync(saved.path, opt.out);
  rmSync(saved.path, { force: true });
  return {};
};

// The folder handed to the page, by the browser's folder picker put in its
// place: an empty one of the origin-private file system.
const pickFolder = (page) =>
  page.eval(async () => {
    const root = await navigator.storage.getDirectory();
    await root.removeEntry("bench-folder", { recursive: true }).catch(() => {});
    const folder = await root.getDirectoryHandle("bench-folder", { create: true });
    window.showDirectoryPicker = async () => folder;
    document.getElementById("folder").click();
  });

async function pageRun() {
  return timed(
    urls["/zelstrip.html"],
    async (page) => {
      await page.eval((skip, chart) => {
        document.getElementById("skip").value = skip;
        document.getElementById("chart").checked = chart;
      }, opt.skip, opt.chart !== "off");
      if (opt.save === "folder") {
        if (!(await page.eval(() => "showDirectoryPicker" in window))) throw new Error(`${opt.engine} offers no "Save into a folder…"`);
        await pickFolder(page);
        await page.until(() => document.getElementById("folder-line").textContent.startsWith("Each .PRN is saved"));
      }
    },
    async (page) => {
      if (opt.folder) return batchDone(page);
      const row = await page.eval(() => {
        const li = document.querySelector("#results li");
        return { text: li.innerText, timing: JSON.parse(li.dataset.timing ?? "{}"), output: li.dataset.output, saved: li.querySelector(".saved") !== null };
      });
      if (opt.save === "folder" ? !row.saved : !(await page.eval(() => document.querySelector("#results a[download]") !== null))) throw new Error(`no .PRN: ${row.text}`);
      if (opt.save === "links") await download(page, true);
      return { run: row.timing.runMs / 1000, wait: row.timing.waitMs / 1000, output: row.output };
    },
    handed,
  );
}

// A folder's batch: every row converted, then its zip downloaded (or, saved
// into a folder, nothing more); the run and waiting times are the rows'
// sums, and `stages` a mean file's time by stage, in ms: the page's own
// work on its row, starting the module, the program's run outside its
// waiting, the waiting for the page's blocks, from its end to its files
// checked and the messages in between (files side by side overlap: these
// add up to more than the batch takes); then a file's share of the batch's
// time from choosing to the last row's end.
async function batchDone(page) {
  const rows = await page.eval(() =>
    [...document.querySelectorAll("#results li")].map((li) => ({ ok: li.className === "done", timing: JSON.parse(li.dataset.timing ?? "{}"), output: li.dataset.output })),
  );
  const failed = rows.filter((r) => !r.ok).length;
  if (rows.length === 0 || failed) throw new Error(`${failed} of ${rows.length} files not converted: ${await page.eval(() => document.getElementById("status").textContent)}`);
  const chosenAt = await page.eval(() => window.__chosenAt);
  const lastRow = Math.max(...rows.map((r) => r.timing.endedAt));
  let zip = NaN;
  if (opt.save === "links") {
    const saved = await page.download("#all a", { timeout: 600_000 });
    zip = statSync(saved.path).size;
    if (opt.out) copyFileSync(saved.path, opt.out);
    rmSync(saved.path, { force: true });
  }
  const sum = (pick) => rows.reduce((n, { timing: t }) => n + pick(t), 0);
  const mean = (pick) => sum(pick) / rows.length;
  const stages = {
    row: mean((t) => t.fileMs - t.convertMs),
    start: mean((t) => t.startMs),
    run: mean((t) => t.runMs - t.waitMs),
    waiting: mean((t) => t.waitMs),
    end: mean((t) => t.endMs),
    messages: mean((t) => t.convertMs - t.startMs - t.runMs - t.endMs),
    share: (lastRow - chosenAt) / rows.length,
  };
  return { run: sum((t) => t.runMs) / 1000, wait: sum((t) => t.waitMs) / 1000, output: rows[0].output, zip, stages };
}

// A mean file's time by stage, as text.
const stagesText = (stages) =>
  `; a file's ms: ${Object.entries(stages)
    .map(([stage, ms]) => `${stage} ${ms.toFixed(2)}`)
    .join(", ")}`;

const floorRun = () => timed(urls["/floor.html"], async () => {}, (page) => download(page));

const pairs = [];
try {
  await new Promise((settled) => setTimeout(settled, Number(opt.settle)));
  for (let n = 0; n < Number(opt.runs); n++) {
    const page = await pageRun();
    const floor = opt["no-floor"] || opt.folder ? null : await floorRun();
    pairs.push({ page, floor, ratio: floor ? page.seconds / floor.seconds : NaN });
    console.log(
      `pair ${n + 1}: page ${page.seconds.toFixed(3)} s (convert ${page.convert.toFixed(3)}: run ${page.run.toFixed(3)}, waiting ${page.wait.toFixed(3)}; ` +
        (Number.isNaN(page.pack) ? "" : `packing ${page.pack.toFixed(3)}, packing/convert ${(page.pack / page.convert).toFixed(2)}; `) +
        `${opt.save === "folder" ? "saved into a folder" : `download ${page.download.toFixed(3)}`}; output ${page.output}` +
        (Number.isNaN(page.zip ?? NaN) ? "" : `; zip ${mib(page.zip)} MiB`) +
        ")" +
        (page.stages ? stagesText(page.stages) : "") +
        (opt.memory ? `, ${mib(page.above)} MiB above idle` : "") +
        (floor ? `; floor ${floor.seconds.toFixed(3)} s${opt.memory ? `, ${mib(floor.above)} MiB above idle` : ""}; page/floor ${pairs.at(-1).ratio.toFixed(2)}` : ""),
    );
  }
} finally {
  await engine.close();
  server?.close();
  rmSync(work, { recursive: true, force: true });
}
const m = (pick) => median(pairs.map(pick));
const floors = pairs.filter((p) => p.floor);
console.log(
  `page ${opt.engine} ${opt.origin} ${what}, skip ${opt.skip}, chart ${opt.chart}, ${opt.save}: ` +
    (floors.length ? `page/floor median ${m((p) => p.ratio).toFixed(2)} of ${pairs.length} pairs; ` : "") +
    `page median ${m((p) => p.page.seconds).toFixed(3)} s (convert ${m((p) => p.page.convert).toFixed(3)} s, run ${m((p) => p.page.run).toFixed(3)} s, ` +
    `waiting ${m((p) => p.page.wait).toFixed(3)} s, ` +
    (opt.folder ? `packing ${m((p) => p.page.pack).toFixed(3)} s, packing/convert ${m((p) => p.page.pack / p.page.convert).toFixed(2)}, ` : "") +
    `download ${m((p) => p.page.download).toFixed(3)} s)` +
    (floors.length ? `, floor median ${m((p) => p.floor?.seconds ?? NaN).toFixed(3)} s` : "") +
    (opt.memory ? `; peak above the idle browser: page ${mib(m((p) => p.page.above))} MiB` + (floors.length ? `, floor ${mib(m((p) => p.floor.above))} MiB` : "") : "") +
    ` (${engine.version})`,
);
