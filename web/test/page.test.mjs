// The page in Chromium, Firefox and WebKit against the native build, each
// opened from disk (file://) and from a static server started here: every
// .PRN the page offers must be the native build's byte for byte, and the
// page must show the native summary or error text. The core cases run in
// every engine and origin; the whole table, the drop, the keyboard and the
// labels in Chromium from disk.
//
//   node web/test/page.test.mjs --html build-wasm/zelstrip.html --native build/zelstrip
//        [--engines chromium,firefox,webkit] [--origins file,http] [--big-mb 300]
//
// An engine that is not installed is skipped with the reason. Exits 77 when
// nothing can run at all (no engine, no web/node_modules, the page left
// out); under CI (CI set) a skipped engine or suite is a failure instead.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream, createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { counted, linesOf, summaryOf } from "../src/text.js";
import { onPurpose, programText } from "./texts.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..", "..");

const { values: opt } = parseArgs({
  options: {
    html: { type: "string", default: process.env.ZELSTRIP_HTML },
    native: { type: "string", default: process.env.ZELSTRIP_NATIVE ?? join(repo, "build", "zelstrip") },
    engines: { type: "string", default: process.env.ZELSTRIP_ENGINES ?? "chromium,firefox,webkit" },
    origins: { type: "string", default: "file,http" },
    "big-mb": { type: "string", default: process.env.ZELSTRIP_BIG_MB ?? "300" },
    // The modules the page was built from, for a page of the tests' own.
    wasm: { type: "string" },
    reduce: { type: "string" },
  },
  strict: false,
});

// Under CI a page suite that cannot run is a failure, never a skip.
const underCi = !["", "false", "0"].includes(process.env.CI ?? "");
function skipAll(reason) {
  if (underCi) {
    console.log(`# FAIL: the page tests cannot run, and under CI they must: ${reason}`);
    process.exit(1);
  }
  console.log(`# SKIP all page tests: ${reason}`);
  process.exit(77);
}
if (!opt.html) {
  console.error("usage: node web/test/page.test.mjs --html PATH/zelstrip.html --native PATH/zelstrip [--engines LIST] [--big-mb N]");
  process.exit(2);
}
// A page left out for want of its libraries says why beside it.
const leftOut = join(dirname(resolve(opt.html)), "page-skipped.txt");
if (!existsSync(opt.html) && existsSync(leftOut)) skipAll(readFileSync(leftOut, "utf8").trim());
for (const [what, path] of [["page", opt.html], ["native build", opt.native]]) {
  if (!existsSync(path)) {
    console.error(`${path}: no ${what}`);
    process.exit(2);
  }
}
let engines;
try {
  engines = await import("./engines.mjs");
  await import("puppeteer-core");
} catch {
  skipAll("web/node_modules is missing (npm ci --prefix web --cache BUILDDIR/npm-cache)");
}
const { unzipSync } = await import("fflate");
const { referenceFigures } = await import("./figures.mjs");

const wanted = opt.engines.split(",").filter(Boolean);
const origins = opt.origins.split(",").filter(Boolean);
const missing = new Map(wanted.map((name) => [name, engines.find(name).missing]).filter(([, why]) => why));
if (missing.size === wanted.length) skipAll([...missing].map(([name, why]) => `${name}: ${why}`).join("; "));

const work = mkdtempSync(join(tmpdir(), "zelstrip-page-test-"));
const bigMb = Number(opt["big-mb"]);

// The page from a server of its own: the page and the tests' own pages,
// nothing else. The server is WebKit's proxy as well, whose requests
// WebDriver does not tell: it keeps every URL it was asked for, and refuses
// all but the pages.
const served = new Map(); // URL -> the page's file
const asked = [];
const server = createServer((req, res) => {
  const url = new URL(req.url, `http://${req.headers.host}`).href;
  asked.push(url);
  if (served.has(url)) {
    res.writeHead(200, { "content-type": "text/html; charset=utf-8" });
    res.end(readFileSync(served.get(url)));
  } else {
    res.writeHead(404);
    res.end();
  }
});
server.on("connect", (req, socket) => {
  asked.push(`https://${req.url}`);
  socket.destroy();
});
await new Promise((listening) => server.listen(0, "127.0.0.1", listening));
const proxy = `http://127.0.0.1:${server.address().port}`;
// Where a page is opened from disk and from the server.
function pageUrls(path) {
  const at = { file: pathToFileURL(resolve(path)).href, http: `${proxy}/${basename(path)}` };
  served.set(at.http, path);
  return at;
}
const urls = pageUrls(opt.html);

// ---- results files ----------------------------------------------------------

const crlf = (lines) => Buffer.from(lines.map((l) => l + "\r\n").join(""), "latin1");
const dataLines = (n, prefix = "") => Array.from({ length: n }, (_, i) => `${prefix}${i * 10}  ${(1.4 + i / 1000).toFixed(4)}  0.5000`);
const example = join(repo, "examples", "RUN1.ZEL");

const fixtures = {
  crlfComments: crlf([
    "ZEL battery test results",
    "Station: LAB-3",
    "*battery_test v2.1 channel 2",
    "* time_s voltage_V",
    ...dataLines(40).flatMap((l, i) => (i % 9 === 4 ? ["* comment line", l] : [l])),
    "*battery_test end",
    "Result: PASS",
    "999 after the section",
  ]),
  lf: Buffer.from(["header", "*battery_test", ...dataLines(25), "*battery_test", "trailer", ""].join("\n")),
  lfComments: Buffer.from(["header", "*battery_test", "* time_s voltage_V", ...dataLines(30).flatMap((l, i) => (i % 7 === 3 ? ["* note", l] : [l])), "*battery_test", ""].join("\n")),
  noSecondMarker: crlf(["header", "*battery_testing starts", ...dataLines(12), "*battery-test is not a marker"]),
  noMarker: crlf(["header", ...dataLines(12), "trailer"]),
  // Bytes the program must keep or drop exactly: a zero byte, bytes above
  // 0x7F, a stray CR, a last line without its line end, and Ctrl-Z ending
  // the data.
  oddBytes: Buffer.concat([
    Buffer.from("*battery_test\r\n\x00starts with zero\r\nhigh \xe9\xff bytes\nstray\rCR\r\n", "latin1"),
    Buffer.from("last\x1aafter ctrl-z\r\n*battery_test\r\n", "latin1"),
  ]),
  // One data line longer than two 8 MiB blocks of the page, so it straddles
  // blocks and the program's own reads.
  longLine: Buffer.concat([crlf(["*battery_test", "1 2"]), Buffer.alloc(17_000_000, "7"), crlf(["", "3 4", "*battery_test"])]),
  empty: Buffer.alloc(0),
};

function writeFixture(name, bytes) {
  const dir = mkdtempSync(join(work, "in-"));
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

// ---- the native build -------------------------------------------------------

// Runs the native build on a copy of `path` in a folder of its own, named
// `as` there (the file's own name unless given), with `arg` (the file's
// name unless given) as argument 1. Returns its texts, status and the files
// it made.
const nativeRuns = new Map();
function runNative(path, skip, { as = basename(path), arg = basename(path) } = {}) {
  const key = `${path}\n${skip}\n${as}\n${arg}`;
  if (nativeRuns.has(key)) return nativeRuns.get(key);
  const dir = mkdtempSync(join(work, "native-"));
  spawnSync("cp", [path, join(dir, as)]);
  const r = spawnSync(resolve(opt.native), [arg, skip], { cwd: dir, stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 20 });
  const made = readdirSync(dir).filter((f) => f !== as);
  const result = {
    stdout: r.stdout.toString(),
    stderr: r.stderr.toString(),
    status: r.status,
    files: made.map((f) => ({ name: f, path: join(dir, f) })),
  };
  nativeRuns.set(key, result);
  return result;
}

// What the page must show for a native run: the error text and the summary
// (the native standard output after its version line, less the leading CR);
// a failure's exit status is in the row's details.
function expectedMessage(native) {
  const lines = [];
  if (native.stderr) lines.push(native.stderr);
  const eol = native.stdout.indexOf("\n");
  const summary = native.stdout.slice(eol + 1).replace(/^\r/, "");
  if (summary) lines.push(summary);
  return lines.join("\n");
}

// The mark of a row whose run found no section, and the batch's word on
// `n` such files.
const NO_SECTION = "No *battery_test section was found: the .PRN is empty.";
const noSectionText = (n) => `${n} had no *battery_test section: ${n === 1 ? "its .PRN is empty" : "their .PRN files are empty"}.`;
// The batch's last words on the lines read and written.
const linesText = (read, written) => `Read ${counted(read, "line")}, wrote ${counted(written, "line")}.`;

// The lines read and written that a native run's summary counts, as the
// page reads them.
function nativeLines(native) {
  const lines = linesOf(summaryOf(native.stdout));
  assert.ok(lines, `web/src/text.js does not read the summary of ${JSON.stringify(native.stdout)}. ${onPurpose}`);
  return lines;
}

async function sha256(path) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest("hex");
}

async function assertSameFile(got, want) {
  assert.equal(got.name, want.name);
  assert.equal(await sha256(got.path), await sha256(want.path), `${want.name}: the page's bytes differ from the native build's`);
}

// ---- the chart's figures, worked out here from the native .PRN ---------------

const referenceOf = new Map(); // .PRN path -> its figures

// Keeps the figures of each conversion as the page gets them, in the sink
// worker's last message, the page's own handlers of its workers' messages
// wrapped for it (a page's handler is set as a job takes its worker).
const watchFigures = (page) =>
  page.eval(() => {
    const onmessage = Object.getOwnPropertyDescriptor(Worker.prototype, "onmessage");
    Object.defineProperty(Worker.prototype, "onmessage", {
      configurable: true,
      get() {
        return onmessage.get.call(this);
      },
      set(handler) {
        const watched = (event) => {
          if (event.data?.type === "ended") {
            window.__figures = event.data.figures;
            if (event.data.figures) window.__reduced = (window.__reduced ?? 0) + 1;
          }
          return handler.call(this, event);
        };
        onmessage.set.call(this, handler && watched);
      },
    });
  });

// The figures of the last conversion, as plain arrays, which every
// engine's driver can hand back.
const figuresShown = (page) =>
  page.eval(() => {
    const figures = window.__figures;
    if (!figures) return null;
    const plain = (column) => column && Object.fromEntries(Object.entries(column).map(([k, v]) => [k, Array.from(v)]));
    return { ...figures, series: figures.series.map(plain) };
  });

// The figures the page drew from must be the test's own, bucket by bucket.
async function assertFigures(page, prnPath) {
  const got = await figuresShown(page);
  assert.ok(got, "no chart figures");
  if (!referenceOf.has(prnPath)) referenceOf.set(prnPath, referenceFigures(readFileSync(prnPath)));
  const want = referenceOf.get(prnPath);
  const { names, ...figures } = got;
  assert.deepEqual(figures, want);
  return got;
}

// The chart in row `i` as it shows: its label, every table's cells, the
// legend and the picture drawn (null: no chart there).
const chartShown = (page, i) =>
  page.eval((i) => {
    const chart = document.querySelectorAll("#results li")[i].querySelector(".chart");
    if (!chart) return null;
    const cells = (row) => [...row.children].map((c) => c.textContent);
    return {
      label: chart.getAttribute("aria-label"),
      tables: [...chart.querySelectorAll("table")].map((t) => [t.caption?.textContent, ...[...t.querySelectorAll("tr")].map(cells)]),
      legend: [...chart.querySelectorAll(".u-legend .u-label")].map((l) => l.textContent),
      picture: chart.querySelector("canvas")?.toDataURL() ?? null,
    };
  }, i);

// Presses the chart button of row `i` and waits for its chart.
async function openChart(page, i) {
  await page.eval((i) => document.querySelectorAll("#results li")[i].querySelector("button.chart-later").click(), i);
  await page.until((i) => document.querySelectorAll("#results li")[i].querySelector(".chart"), { arg: i });
}

// ---- the page -----------------------------------------------------------------

async function openPage(engine, origin, preload, at = urls) {
  const page = await engine.open(at[origin], { preload });
  await page.until(() => document.body.dataset.ready === "yes");
  await watchFigures(page);
  return page;
}

const setSkip = (page, skip) => page.eval((v) => (document.getElementById("skip").value = v), skip);

// Starts a batch with `start` and waits for it to finish.
async function batch(page, start, timeout = 60_000) {
  const before = await page.eval(() => Number(document.body.dataset.batches ?? 0));
  await start();
  try {
    await page.until((n) => Number(document.body.dataset.batches ?? 0) > n, { timeout, arg: before });
  } catch (e) {
    const state = await page.eval(() => `${document.body.dataset.state}: ${document.querySelector("#status").textContent} | ${document.querySelector("#results").innerText}`);
    throw new Error(`the batch did not finish (${state})`, { cause: e });
  }
}

const pick = (page, paths, timeout) => batch(page, () => page.setFiles("#files", paths), timeout);

// The rows the page shows: input name, message, links offered, the mark
// of a run that found no section, and the details (the summary's word left
// out).
const rows = (page) =>
  page.eval(() =>
    [...document.querySelectorAll("#results li")].map((li) => ({
      name: li.querySelector(".name").textContent,
      message: li.querySelector(".message").textContent,
      links: [...li.querySelectorAll("a[download]")].map((a) => a.getAttribute("download")),
      warning: li.querySelector(".warning")?.textContent ?? null,
      details: li.querySelector(".details")?.lastChild.textContent ?? null,
    })),
  );

const textOf = (page, id) => page.eval((id) => document.getElementById(id).textContent, id);

// Picks `path` with the skip factor `skip` and checks the row, and the
// .PRN it offers, against the native build (run as `native` says, for
// runNative).
async function expectNative(page, path, skip, { keyboard = false, native: how } = {}) {
  const native = runNative(path, skip, how);
  await setSkip(page, skip);
  await pick(page, [path]);
  assert.equal(await textOf(page, "chosen"), `Chosen: ${basename(path)}.`);
  if (native.stderr.startsWith(programText("kBadSkipFactor"))) {
    // Refused for every file alike: said once, and no file runs.
    assert.equal(await textOf(page, "status"), `${native.stderr.trim()}: no file was converted. Correct the skip factor, then press "Convert again".`);
    assert.deepEqual(await rows(page), []);
    assert.deepEqual(await page.eval(() => [document.activeElement.id, document.getElementById("skip").getAttribute("aria-invalid")]), ["skip", "true"]);
    return;
  }
  const [row, ...more] = await rows(page);
  assert.equal(more.length, 0);
  assert.equal(row.name, basename(path));
  assert.equal(row.message, expectedMessage(native));
  if (native.status !== 0) {
    assert.deepEqual([row.links, row.details], [[], `exit status ${native.status}`], "a failed run offers nothing to download");
    assert.equal(await textOf(page, "status"), `Finished 1 file: 0 converted, 1 failed. ${linesText(0, 0)}`);
    return;
  }
  const { read, written } = nativeLines(native);
  assert.deepEqual([row.warning, row.details], [read === 0 ? NO_SECTION : null, null]);
  const tally = read === 0 ? `0 converted. ${noSectionText(1)}` : "1 converted.";
  assert.equal(await textOf(page, "status"), `Finished 1 file: ${tally} ${linesText(read, written)}`);
  assert.deepEqual(row.links, native.files.map((f) => f.name));
  await assertSameFile(await page.download("#results a[download]", { keyboard }), native.files[0]);
  assert.equal(await page.eval(() => document.querySelector("#all a")), null, "one file needs no zip");
}

// The URLs a page and its workers asked for that are not the page itself:
// the driver's record where it keeps one, and what reached the server.
const foreign = (requests) => requests.filter((u) => !/^(file|data|blob|about):/.test(u) && !served.has(u));

// Where each engine keeps the .PRN files, from disk and from a server: on
// disk (its origin-private file system) or in memory (Blobs). Chromium gives
// a page from disk no such file system, this WebKitGTK none to any page.
const STORES = { chromium: { file: "memory", http: "disk" }, firefox: { file: "disk", http: "disk" }, webkit: { file: "memory", http: "memory" } };
// Which engines let a page write into a folder the user chooses.
const FOLDERS = { chromium: true, firefox: false, webkit: false };
// Where the driver cannot set a folder on the folder input: the page's
// folder code is then driven through a drop's entries alone.
const FOLDER_INPUT = {
  chromium: false,
  firefox: "Firefox's WebDriver BiDi input.setFiles refuses a folder (NS_ERROR_FILE_IS_DIRECTORY), so its folder input cannot be set",
  webkit: "WebKitWebDriver sets a folder on a folder input as one empty file without a name, not the files in it",
};

// The folder `path` of the page's origin-private file system: each file's
// size (or, with `bytes`, its bytes), each folder's listing.
// Chooses "Save into a folder…", answered by a stand-in for the browser's
// folder picker, which no driver can answer: it hands the page the folder
// `name` of its origin-private file system, emptied, with a file run1.prn
// at `sub` (a list of folder names) that must stay as it is.
async function pickFolder(page, name, sub) {
  await page.eval(
    async (name, sub) => {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(name, { recursive: true }).catch(() => {});
      const folder = await root.getDirectoryHandle(name, { create: true });
      let dir = folder;
      for (const part of sub) dir = await dir.getDirectoryHandle(part, { create: true });
      const writable = await (await dir.getFileHandle("run1.prn", { create: true })).createWritable();
      await writable.write("not zelstrip's");
      await writable.close();
      window.showDirectoryPicker = async () => folder;
    },
    name,
    sub,
  );
  await page.click("#folder");
  await page.until((name) => document.getElementById("folder-line").textContent === `Each .PRN is saved into the folder ${name}.`, { arg: name });
}

const listing = (page, path, bytes = false) =>
  page.eval(
    async (path, bytes) => {
      const list = async (dir) => {
        const out = {};
        for await (const [name, handle] of dir.entries()) {
          if (handle.kind === "directory") out[name] = await list(handle);
          else if (!bytes) out[name] = (await handle.getFile()).size;
          else out[name] = Array.from(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
        }
        return out;
      };
      let dir = await navigator.storage.getDirectory();
      for (const part of path) dir = await dir.getDirectoryHandle(part);
      return list(dir);
    },
    path,
    bytes,
  );

// ---- folders ------------------------------------------------------------------

// A folder for the page: a tree of names, each a file's bytes (a Buffer),
// a file on disk ({ disk: path }, handed to the page through a file input of
// the test's own), a symbolic link ({ link: path }) or a folder (an
// object). `writeTree` lays it out on disk too, for the folder input and the
// native build; `leaves` lists its files with their paths.
function writeTree(name, tree) {
  const root = mkdtempSync(join(work, "tree-"));
  const lay = (dir, node) => {
    mkdirSync(dir, { recursive: true });
    for (const [n, v] of Object.entries(node)) {
      if (Buffer.isBuffer(v)) writeFileSync(join(dir, n), v);
      else if (v.disk) spawnSync("cp", [v.disk, join(dir, n)]);
      else if (v.link) symlinkSync(v.link, join(dir, n));
      else lay(join(dir, n), v);
    }
  };
  lay(join(root, name), tree);
  return join(root, name);
}
const leaves = (node, at = "") =>
  Object.entries(node).flatMap(([n, v]) => (Buffer.isBuffer(v) || v.disk || v.link ? [{ path: at + n, bytes: v }] : leaves(v, `${at}${n}/`)));

// Every read of a File past its first block fails, as one of a file taken
// away or changed on disk meanwhile does ("fail"), or waits for ever, as on
// a disk too slow for a test's Stop to come late ("hold").
const readsPastFirstBlock = (page, how) =>
  page.eval((how) => {
    const slice = Blob.prototype.slice;
    Blob.prototype.slice = function (start, ...rest) {
      const part = slice.call(this, start, ...rest);
      if (!(this instanceof File) || !(start > 0)) return part;
      part.stream = () => {
        throw new TypeError("no stream");
      };
      part.arrayBuffer = () => (how === "fail" ? Promise.reject(new DOMException("the file could not be read", "NotReadableError")) : new Promise(() => {}));
      return part;
    };
  }, how);

// Drops the folder `name` holding `tree` on the page. No driver can drag a
// folder from the desktop, nor make the entries of one (Chromium's own drag
// of a folder path gives no drop at all), so the drop event is dispatched
// with items whose entries answer as a real drop's do: a directory entry's
// reader gives its entries two at a time and then an empty batch, a file
// entry gives its File (a link's fails, as a browser's that lists a link
// it will not follow would); files on disk come through a file input the
// test adds to the page.
async function dropTree(page, name, tree) {
  const disk = leaves(tree).filter((l) => l.bytes.disk);
  for (const [i, { bytes }] of disk.entries()) {
    await page.eval((id) => {
      const input = Object.assign(document.createElement("input"), { type: "file", id });
      document.body.append(input);
    }, `stage-${i}`);
    await page.setFiles(`#stage-${i}`, [bytes.disk]);
  }
  const plain = (node) =>
    Object.fromEntries(
      Object.entries(node).map(([n, v]) => [
        n,
        Buffer.isBuffer(v) ? [...v] : v.disk ? { stage: `stage-${disk.findIndex((d) => d.bytes === v)}` } : v.link ? { link: true } : plain(v),
      ]),
    );
  await page.eval(
    (name, tree) => {
      const later = (f) => setTimeout(f, 0);
      const entryOf = (n, node, path) => {
        if (node.link) {
          const gone = new DOMException("A requested file or directory could not be found at the time an operation was processed.", "NotFoundError");
          return { isFile: true, isDirectory: false, name: n, fullPath: path, file: (ok, fail) => later(() => fail(gone)) };
        }
        if (Array.isArray(node) || node.stage) {
          const file = node.stage ? document.getElementById(node.stage).files[0] : new File([new Uint8Array(node)], n);
          return { isFile: true, isDirectory: false, name: n, fullPath: path, file: (ok) => later(() => ok(file)) };
        }
        const children = Object.entries(node).map(([c, v]) => entryOf(c, v, `${path}/${c}`));
        const createReader = () => {
          let at = 0;
          return { readEntries: (ok) => later(() => ok(children.slice(at, (at += 2)))) };
        };
        return { isFile: false, isDirectory: true, name: n, fullPath: path, createReader };
      };
      const entry = entryOf(name, tree, `/${name}`);
      const dataTransfer = { items: [{ kind: "file", type: "", webkitGetAsEntry: () => entry }], files: [], types: ["Files"], dropEffect: "none" };
      const zone = document.getElementById("drop");
      for (const type of ["dragenter", "dragover", "drop"]) {
        const event = new Event(type, { bubbles: true, cancelable: true });
        Object.defineProperty(event, "dataTransfer", { value: dataTransfer });
        zone.dispatchEvent(event);
      }
    },
    name,
    plain(tree),
  );
}

// What the page must show and make for the folder `name` holding `tree`
// (on disk at `dir`) with skip factor `skip`: the results files' paths, in
// the order `tree` lists them, the native runs on them, each .PRN's path in
// the zip, and the batch's summary.
function expectedTree(name, tree, dir, skip) {
  const all = leaves(tree);
  const results = all.filter((l) => /\.zel$/i.test(l.path));
  const natives = results.map((l) => runNative(join(dir, l.path), skip));
  const at = (l) => `${name}/${l.path}`;
  const lines = natives.map(nativeLines);
  const passed = all.length - results.length;
  return {
    rows: results.map((l, i) => [at(l), expectedMessage(natives[i]), natives[i].files.map((f) => f.name)]),
    members: results.map((l, i) => ({ name: at(l).replace(/[^/]*$/, natives[i].files[0].name), path: natives[i].files[0].path })),
    summary:
      `Finished ${results.length} files: ${results.length} converted` +
      (passed ? `; ${passed} other file${passed > 1 ? "s" : ""} passed over (no .ZEL)` : "") +
      `. ${linesText(lines.reduce((n, l) => n + l.read, 0), lines.reduce((n, l) => n + l.written, 0))}`,
  };
}

// A tree at three depths: .ZEL in upper and lower case, a file that is no
// results file, and an empty folder; its files listed in the order of the
// page's rows, which is not that of their paths' characters: a folder's
// files before its subfolders, whatever the letter case, numbers by their
// value.
const threeDeep = () => ({
  "RUN1.ZEL": readFileSync(example),
  "notes.txt": fixtures.lf,
  a: {
    "c.ZEL": fixtures.lf,
    "LOWER.zel": fixtures.crlfComments,
    "run9.ZEL": fixtures.lf,
    "run10.ZEL": fixtures.lfComments,
    b: { "DEEP.ZEL": fixtures.lfComments, "Mixed.Zel": fixtures.lf },
    empty: {},
  },
});

// A folder T whose names could lead out of the folder its zip is unpacked
// into, or be lost there, each results file with the path its row shows
// when dropped and its .PRN's member in the zip: a folder named as a climb
// (a backslash is a plain character on Linux), names of dots, with a
// backslash or a control character, a .PRN whose name a folder has, and a
// folder named as a drive.
// Each file's bytes differ, so that no two .PRN files could be mistaken.
const HOSTILE = [
  ["..\\..\\..\\tmp\\x/y.ZEL", "T/.._.._.._tmp_x/y.ZEL", "T/.._.._.._tmp_x/y.PRN"],
  ["..ZEL", "T/..ZEL", "T/..PRN"],
  ["...ZEL", "T/...ZEL", "T/...PRN"],
  ["a\\b.ZEL", "T/a_b.ZEL", "T/a_b.PRN"],
  ["ctl\x01.ZEL", "T/ctl_.ZEL", "T/ctl_.PRN"],
  ["x.ZEL", "T/x.ZEL", "T/x (2).PRN"],
  ["x.PRN/y.ZEL", "T/x.PRN/y.ZEL", "T/x.PRN/y.PRN"],
  ["C:/z.ZEL", "T/C_/z.ZEL", "T/C_/z.PRN"],
];
// The tree, with a symbolic link to a results file outside it.
function hostileTree() {
  const tree = {};
  for (const [i, [path]] of HOSTILE.entries()) {
    const parts = path.split("/");
    let dir = tree;
    for (const part of parts.slice(0, -1)) dir = dir[part] ??= {};
    dir[parts.at(-1)] = crlf(["*battery_test", ...dataLines(3 + i, `${i} `), "*battery_test"]);
  }
  tree["link.ZEL"] = { link: writeFixture("TARGET.ZEL", fixtures.crlfComments) };
  return tree;
}

// Info-ZIP's unzip and Python's zipfile, each unpacking a zip into a folder.
const UNPACKERS = [
  ["unzip", (zip, into) => ["-q", zip, "-d", into]],
  ["python3", (zip, into) => ["-c", "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])", zip, into]],
];
const noUnpacker = UNPACKERS.map(([tool]) => tool).filter((tool) => spawnSync(tool, [tool === "unzip" ? "-v" : "--version"]).error);
const noUnpackers = noUnpacker.length > 0 && !underCi && `no ${noUnpacker.join(", ")} to unpack the zip with (Debian: unzip, python3)`;

// Every file under `dir`, its path from there.
const filesUnder = (dir, at = "") =>
  readdirSync(join(dir, at), { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? filesUnder(dir, `${at}${e.name}/`) : [`${at}${e.name}`]));

// Unpacks `zip` with each unpacker into an empty folder three below a
// folder of its own: each member of `want` (its name -> the native .PRN)
// must land inside that folder, whole, and nothing anywhere else.
function assertUnpacksInside(zip, want) {
  for (const [tool, args] of UNPACKERS) {
    const root = mkdtempSync(join(work, "unpack-"));
    const inside = join(root, "a", "b", "c", "inside");
    mkdirSync(inside, { recursive: true });
    const r = spawnSync(tool, args(zip, inside), { encoding: "utf8" });
    assert.equal(r.status, 0, `${tool} exited ${r.status}: ${r.error ?? ""}${r.stdout}${r.stderr}`);
    assert.deepEqual(filesUnder(root).sort(), Object.keys(want).map((n) => `a/b/c/inside/${n}`).sort(), `what ${tool} unpacked`);
    for (const [n, path] of Object.entries(want)) assert.ok(readFileSync(join(inside, n)).equals(readFileSync(path)), `${tool}: ${n} differs`);
  }
}

// ---- the cases ------------------------------------------------------------------

const coreCases = () => [
  ["the example, skip 1", example, "1"],
  ["the example, skip 10", example, "10"],
  ["an LF file with comment lines, skip 2", writeFixture("LFNOTES.ZEL", fixtures.lfComments), "2"],
  ["a name with letters beyond ASCII", writeFixture("Prüfung1.ZEL", fixtures.lf), "5"],
  ["skip factor 0 is refused", example, "0"],
  ["no marker line: nothing is written", writeFixture("NOMARK.ZEL", fixtures.noMarker), "1"],
];

const tableCases = () => [
  ["CR LF with comment lines, skip 3", writeFixture("CELL42.ZEL", fixtures.crlfComments), "3"],
  ["skip 65535 keeps no line of a short section", writeFixture("CELL42.ZEL", fixtures.crlfComments), "65535"],
  ["LF line ends, skip 1", writeFixture("LF.ZEL", fixtures.lf), "1"],
  ["no second marker: the section runs to the end", writeFixture("OPEN.ZEL", fixtures.noSecondMarker), "2"],
  ["zero, high and stray CR bytes, Ctrl-Z", writeFixture("ODD.ZEL", fixtures.oddBytes), "1"],
  ["a line longer than a block, skip 2", writeFixture("LONG.ZEL", fixtures.longLine), "2"],
  ["an empty file gives an empty .PRN", writeFixture("EMPTY.ZEL", fixtures.empty), "1"],
  // Its marker line is read: a section was found, and "1 line" said so.
  ["an empty section writes nothing, but is a section", writeFixture("NOLINES.ZEL", crlf(["*battery_test", "*battery_test"])), "1"],
  ["a lower-case name", writeFixture("run1.zel", readFileSync(example)), "10"],
  ["a long dated name", writeFixture("run-2026-12-22-cell07.ZEL", fixtures.lf), "1"],
  ["the skip factor goes to the program as typed", writeFixture("CELL42.ZEL", fixtures.crlfComments), " 7"],
  ["skip factor 65536 is refused", example, "65536"],
  ["an empty skip factor", example, ""],
  // The program reads NAME.ZEL, whatever extension the name has.
  ["a file whose name gives no .ZEL is read as NAME.ZEL", writeFixture("notes.txt", fixtures.lf), "1", { as: "notes.ZEL" }],
];

// A page of the tests' own whose program has its memory held to 4 pages of
// 64 KiB (tools/wasm-limit-memory.mjs), too few for its buffers, as a
// browser that refuses it more memory leaves it; built from the modules
// the page was built from, once, when a test first needs it.
const modules = [opt.wasm ?? join(dirname(resolve(opt.html)), "zelstrip.wasm"), opt.reduce ?? join(dirname(resolve(opt.html)), "zelstrip_reduce.wasm")];
const noModule = modules.find((path) => !existsSync(path));
// A page whose first run worker's first instance is refused, as the
// browser refuses one short of memory; the next worker is as it should be.
let refusing = null;
function refusingPage() {
  if (refusing) return refusing;
  const refuse = () => {
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = () => {
      WebAssembly.instantiate = instantiate;
      return Promise.reject(new RangeError("WebAssembly.instantiate(): Out of memory: Cannot allocate Wasm memory for new instance"));
    };
  };
  const tag = '<script type="text/plain" id="run-worker">';
  const html = readFileSync(opt.html, "latin1");
  assert.ok(html.includes(tag), `no ${tag} in the page`);
  const out = join(mkdtempSync(join(work, "refusing-")), "refusing.html");
  writeFileSync(out, html.replace(tag, () => `${tag}(${refuse})();\n`), "latin1");
  return (refusing = pageUrls(out));
}

const noShortPage = noModule && `no ${noModule} to build a page of the tests' own from (--wasm, --reduce)`;
let shortPage = null;
function shortOfMemory() {
  if (shortPage) return shortPage;
  const dir = mkdtempSync(join(work, "short-"));
  const [wasm, out] = [join(dir, "short.wasm"), join(dir, "short.html")];
  for (const args of [
    [join(repo, "tools", "wasm-limit-memory.mjs"), modules[0], wasm, "4"],
    [join(repo, "web", "build.mjs"), "--wasm", wasm, "--reduce", modules[1], "--out", out],
  ]) {
    const r = spawnSync(process.execPath, args, { encoding: "utf8" });
    if (r.status !== 0) throw new Error(`${args.join(" ")}: ${r.stderr}`);
  }
  return (shortPage = pageUrls(out));
}

// The big results file, of --big-mb MB, with CR LF line ends (or LF).
const bigs = new Map();
async function bigFile(lf = false) {
  if (bigs.has(lf)) return bigs.get(lf);
  const big = join(mkdtempSync(join(work, "big-")), "BIG.ZEL");
  bigs.set(lf, big);
  const ends = lf ? (lines) => Buffer.from(lines.map((l) => l + "\n").join("")) : crlf;
  const out = createWriteStream(big);
  const chunk = ends(dataLines(16384, "  "));
  out.write(ends(["ZEL battery test results", "*battery_test channel 2", "* time_s voltage_V current_A"]));
  for (let n = 0; n < (bigMb * 1e6) / chunk.length; n++) {
    if (!out.write(chunk)) await new Promise((r) => out.once("drain", r));
  }
  out.end(ends(["*battery_test end", "Result: PASS"]));
  await new Promise((r) => out.once("finish", r));
  return big;
}

// Records every value the progress bar takes, so that a driver that looks
// now and then still sees it move.
const watchProgress = (page) =>
  page.eval(() => {
    window.__progress = [];
    new MutationObserver(() => {
      const bar = document.querySelector("#results progress");
      if (bar) window.__progress.push([bar.value, bar.max]);
    }).observe(document.getElementById("results"), { subtree: true, childList: true, attributes: true });
    // A value is a property, not an attribute: it is read as it changes.
    const proto = HTMLProgressElement.prototype;
    const value = Object.getOwnPropertyDescriptor(proto, "value");
    Object.defineProperty(proto, "value", {
      configurable: true,
      get() {
        return value.get.call(this);
      },
      set(v) {
        value.set.call(this, v);
        window.__progress.push([v, this.max]);
      },
    });
  });

// Records every text the element `id` shows.
const watchTexts = (page, id) =>
  page.eval((id) => {
    window.__texts = [];
    const node = document.getElementById(id);
    new MutationObserver(() => window.__texts.push(node.textContent)).observe(node, { subtree: true, childList: true, characterData: true });
  }, id);

function suite(name, origin, full) {
  const reason = missing.get(name);
  if (reason) {
    if (underCi) test(`${name}: installed, as CI needs`, () => assert.fail(reason));
    else describe(`${name} from ${origin}`, { skip: reason }, () => {});
    return;
  }
  describe(`${name} from ${origin}`, () => {
    let engine;
    before(async () => {
      engine = await engines.launch(name, { work: mkdtempSync(join(work, `${name}-`)), proxy });
      console.log(`# ${name} ${origin}: ${engine.version}`);
      if (engine.preloads) return;
      // The proxy must see what the engine asks for, or counting there proves nothing.
      const probe = await engine.open("about:blank");
      await probe.eval(() => fetch("http://proxy-check.invalid/").catch(() => {}));
      await probe.close();
      assert.ok(asked.includes("http://proxy-check.invalid/"), `${name}'s requests do not reach the test's proxy`);
    });
    after(() => engine?.close());

    // `at`: the page's URLs, for a page of the tests' own.
    const withPage = (title, body, { timeout = 120_000, preload, skip = false, at } = {}) =>
      test(title, { timeout, skip }, async () => {
        const mark = asked.length;
        const page = await openPage(engine, origin, preload, at && (await at()));
        try {
          await body(page);
        } finally {
          await page.close();
        }
        assert.deepEqual(page.errors, [], "the page reported errors");
        assert.deepEqual(foreign([...(page.requests ?? []), ...asked.slice(mark)]), [], "the page reached the network");
      });

    for (const [title, path, skip, native] of [...coreCases(), ...(full ? tableCases() : [])]) {
      withPage(title, (page) => expectNative(page, path, skip, { native }));
    }

    withPage("a name the program could take for its filter form or an option is read as a file", async (page) => {
      // On the program's own command line, ./NAME reaches NAME.ZEL.
      for (const [name, as] of [["-", "-.ZEL"], ["-h", "-h.ZEL"], ["--version", "--version.ZEL"], ["-x.ZEL", "-x.ZEL"]]) {
        const path = writeFixture(name, fixtures.crlfComments);
        await expectNative(page, path, "2", { native: { as, arg: `./${name}` } });
      }
    });

    withPage(
      "a program given too little memory says so in its row, and the next run, with a memory of its own, says the same",
      async (page) => {
        // Bigger than the whole memory: a read into a buffer that was never had
        // would run past its end.
        const paths = [writeFixture("MID.ZEL", crlf(["*battery_test", ...dataLines(60_000), "*battery_test"])), example];
        await setSkip(page, "1");
        await pick(page, paths);
        const shown = await rows(page);
        assert.deepEqual(
          shown.map((r) => [r.name, r.message, r.links, r.details]),
          paths.map((p) => [basename(p), programText("kNoMemory"), [], "exit status 1"]),
        );
        assert.equal(await page.eval(() => document.getElementById("status").textContent), "Finished 2 files: 0 converted, 2 failed. Read 0 lines, wrote 0 lines.");
      },
      { at: shortOfMemory, skip: noShortPage },
    );

    withPage(
      "a program the browser will not make is reported in words, and the next file converts",
      async (page) => {
        await pick(page, [example]);
        const [row] = await rows(page);
        assert.deepEqual(row, {
          name: "RUN1.ZEL",
          message:
            "zelstrip could not start: the browser did not give it the memory it needs (WebAssembly.instantiate(): Out of memory: Cannot allocate Wasm memory for new instance). Close other tabs or programs, then convert the file again.",
          links: [],
          warning: null,
          details: null,
        });
        await expectNative(page, writeFixture("LF.ZEL", fixtures.lf), "1");
      },
      { at: refusingPage },
    );

    withPage("a results file that cannot be read to its end: the program's error text, and no .PRN", async (page) => {
      await readsPastFirstBlock(page, "fail");
      await setSkip(page, "1");
      await pick(page, [writeFixture("LONG.ZEL", fixtures.longLine)]);
      const [row] = await rows(page);
      assert.deepEqual(row, { name: "LONG.ZEL", message: `${programText("kCantReadInput")}LONG.ZEL`, links: [], warning: null, details: "exit status 1" });
    });

    withPage("a file whose read stalls says so in its row, until its read comes or Retry converts it again", async (page) => {
      // The browser holds back each read of a File (held[i]() lets it go),
      // as many times as `holds` says; the page's clock runs 15 times as
      // fast for its longer waits, so that a stall shows within a second.
      await page.eval(() => {
        const real = setTimeout;
        window.setTimeout = (f, ms, ...rest) => real(f, ms >= 10_000 ? ms / 15 : ms, ...rest);
        const { slice, arrayBuffer } = Blob.prototype;
        window.held = [];
        window.holds = 0;
        const hold = (blob) => new Promise((resolve) => window.held.push(() => resolve(arrayBuffer.call(blob))));
        Blob.prototype.slice = function (...args) {
          const part = slice.apply(this, args);
          if (!(this instanceof File) || window.holds === 0) return part;
          window.holds--;
          part.stream = () => {
            throw new TypeError("no stream");
          };
          part.arrayBuffer = () => hold(part);
          return part;
        };
        Blob.prototype.arrayBuffer = function () {
          if (!(this instanceof File) || window.holds === 0) return arrayBuffer.call(this);
          window.holds--;
          return hold(this);
        };
        window.holds = 2;
        document.getElementById("chart").checked = false;
      });
      const paths = [writeFixture("LF.ZEL", fixtures.lf), writeFixture("MORE.ZEL", fixtures.crlfComments)];
      const natives = paths.map((p) => runNative(p, "1"));
      const noteOf = (i) =>
        page.eval((i) => {
          const note = document.querySelectorAll("#results li")[i].querySelector(".stalled");
          return note && [...note.querySelectorAll("p, button")].map((e) => e.textContent);
        }, i);
      await setSkip(page, "1");
      await batch(page, async () => {
        await page.setFiles("#files", paths);
        await page.until(() => document.querySelector("#results li .stalled"));
        const [text, ...buttons] = await noteOf(0);
        assert.match(text, /^No progress for 15 s: the browser has handed over no more of the file, and taken no more of its \.PRN\. Retry /);
        assert.deepEqual(buttons, ["Stop", "Retry"]);
        if (page.raw) {
          await page.raw.evaluate(readFileSync(join(here, "..", "node_modules", "axe-core", "axe.min.js"), "utf8"));
          const violations = await page.eval(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations.map((v) => v.id));
          assert.deepEqual(violations, []);
        }
        // The read comes: the note goes, and the file converts.
        await page.eval(() => window.held[0]());
        await page.until(() => document.querySelectorAll("#results li")[1]?.querySelector(".stalled"));
        await page.until(() => !document.querySelector("#results li .stalled")?.closest("li")?.matches(":first-child"));
        await page.click("#results li:nth-child(2) .stalled button.retry");
      });
      const shown = await rows(page);
      assert.deepEqual(shown.map((r) => [r.message, r.links]), natives.map((n) => [expectedMessage(n), n.files.map((f) => f.name)]));
      assert.deepEqual(await page.eval(() => [...document.querySelectorAll("#results li")].map((li) => [li.dataset.attempts ?? "1", li.querySelector(".stalled")])), [["1", null], ["2", null]]);
      const members = unzipSync(readFileSync((await page.download("#all a")).path));
      assert.deepEqual(Object.values(members).map((m) => Buffer.from(m)), natives.map((n) => readFileSync(n.files[0].path)));
    });

    withPage("several files: each row as the native build, and one zip of every .PRN made", async (page) => {
      const paths = [
        example,
        writeFixture("run1.zel", fixtures.crlfComments), // RUN1.PRN and run1.PRN: one name in a zip unpacked on Windows
        writeFixture("notes.txt", fixtures.lf), // read as notes.ZEL
        writeFixture("EMPTY.ZEL", fixtures.empty),
        writeFixture("LF.ZEL", fixtures.lf),
      ];
      await setSkip(page, "4");
      await watchTexts(page, "batch-text");
      await pick(page, paths);
      const natives = paths.map((p) => runNative(p, "4", basename(p) === "notes.txt" ? { as: "notes.ZEL" } : {}));
      const shown = await rows(page);
      assert.deepEqual(
        shown.map((r) => [r.name, r.message, r.links, r.warning]),
        paths.map((p, i) => [basename(p), expectedMessage(natives[i]), natives[i].files.map((f) => f.name), p.endsWith("EMPTY.ZEL") ? NO_SECTION : null]),
      );
      const lines = natives.map(nativeLines);
      const sum = (key) => lines.reduce((n, l) => n + l[key], 0);
      assert.equal(await textOf(page, "status"), `Finished 5 files: 4 converted. ${noSectionText(1)} ${linesText(sum("read"), sum("written"))}`);
      assert.equal(await textOf(page, "chosen"), "Chosen: 5 files.");
      // Packing shows its own progress, up to the last member (most of
      // the members are deflated while the batch converts).
      const seen = await page.eval(() => window.__texts);
      const packing = seen.filter((t) => t.startsWith("Packing the zip: "));
      assert.ok(packing.length > 0 && packing.at(-1) === "Packing the zip: 5 of 5 files", `the packing's progress: ${seen}`);
      const zip = await page.download("#all a");
      assert.equal(zip.name, "zelstrip-prn.zip");
      const members = unzipSync(readFileSync(zip.path));
      const made = natives.flatMap((n) => n.files);
      assert.deepEqual(Object.keys(members), ["RUN1.PRN", "run1 (2).PRN", "notes.PRN", "EMPTY.PRN", "LF.PRN"]);
      Object.values(members).forEach((bytes, i) => {
        assert.ok(Buffer.from(bytes).equals(readFileSync(made[i].path)), `${made[i].name} differs in the zip`);
      });
      // Each row's own link gives its file too.
      await assertSameFile(await page.download("#results li:nth-child(2) a[download]"), natives[1].files[0]);
    });

    // The zip's blocks are deflated by several workers at once and come back
    // in any order: members of several blocks, of one, and empty, each in
    // its row's place and whole (its CRC and sizes checked by each unpacker).
    withPage(
      "a zip of members of several blocks, of one, and empty: in the rows' order, each whole, as unzip and zipfile unpack it",
      async (page) => {
        const sized = (lines) => Buffer.from(["header", "*battery_test", ...dataLines(lines), "*battery_test", ""].join("\n"));
        const files = [
          ["BIG1.ZEL", 200_000],
          ["TINY1.ZEL", 3],
          ["EMPTY.ZEL", 0],
          ["MID.ZEL", 70_000],
          ["TINY2.ZEL", 1],
          ["BIG2.ZEL", 130_000],
        ];
        const paths = files.map(([name, lines]) => writeFixture(name, lines ? sized(lines) : fixtures.empty));
        await setSkip(page, "1");
        await pick(page, paths, 120_000);
        const want = Object.fromEntries(paths.map((p) => runNative(p, "1").files[0]).map((f) => [f.name, f.path]));
        assert.ok(statSync(want["BIG1.PRN"]).size > 4 << 20, "BIG1.PRN is of several blocks");
        const zip = await page.download("#all a");
        assert.deepEqual(Object.keys(unzipSync(readFileSync(zip.path))), Object.keys(want));
        assertUnpacksInside(zip.path, want);
      },
      { skip: noUnpackers, timeout: 180_000 },
    );

    // Once the packing has begun, a drop is told apart from it, its status
    // and progress staying, and Stop ends it.
    withPage("Stop while the zip is packed: each .PRN still offered in its row, a drop meanwhile told apart", async (page) => {
      const paths = ["P1.ZEL", "P2.ZEL", "P3.ZEL"].map((n) => writeFixture(n, fixtures.lf));
      await page.eval(() => {
        // No block given to the zip comes back: the packing waits at its
        // first member until Stop.
        const send = Worker.prototype.postMessage;
        Worker.prototype.postMessage = function (message, transfer) {
          if (message?.type !== "deflate") send.call(this, message, transfer);
        };
        const text = document.getElementById("batch-text");
        new MutationObserver(() => {
          if (window.__seen || !text.textContent.startsWith("Packing the zip:")) return;
          const seen = () => ["status", "busy-note", "batch-text"].map((id) => document.getElementById(id).textContent);
          const before = seen();
          document.dispatchEvent(new Event("drop", { cancelable: true }));
          window.__seen = [before, seen()];
          document.getElementById("stop").click();
        }).observe(text, { childList: true, characterData: true, subtree: true });
      });
      await pick(page, paths);
      const [before, after] = await page.eval(() => window.__seen);
      assert.deepEqual(before[2], "Packing the zip: 0 of 3 files");
      assert.deepEqual(after, [before[0], "Still packing the zip: drop the files again when it has finished.", before[2]]);
      assert.equal(await textOf(page, "all"), "The zip was stopped: each .PRN is offered in its row.");
      assert.deepEqual((await rows(page)).map((r) => r.links), [["P1.PRN"], ["P2.PRN"], ["P3.PRN"]]);
    });

    // The rows, the summary and the zip of a folder's batch, against
    // `want` (expectedTree): the first .PRN's chart is drawn, each other
    // .PRN's is offered by a button.
    const assertTree = async (page, want) => {
      const shown = await rows(page);
      assert.deepEqual(
        shown.map((r) => [r.name, r.message, r.links]),
        want.rows,
      );
      assert.equal(await page.eval(() => document.getElementById("status").textContent), want.summary);
      assert.equal(await textOf(page, "chosen"), `Chosen: the folder TREE (${counted(want.rows.length, "results file")}).`);
      const charts = await page.eval(() =>
        [...document.querySelectorAll("#results li")].map((li) => (li.querySelector(".chart") ? "drawn" : li.querySelector("button.chart-later") ? "offered" : null)),
      );
      const first = want.rows.findIndex(([, , links]) => links.length > 0);
      assert.deepEqual(charts, want.rows.map(([, , links], i) => (i === first ? "drawn" : links.length > 0 ? "offered" : null)));
      const zip = await page.download("#all a");
      const members = unzipSync(readFileSync(zip.path));
      assert.deepEqual(Object.keys(members), want.members.map((m) => m.name));
      for (const m of want.members) assert.ok(Buffer.from(members[m.name]).equals(readFileSync(m.path)), `${m.name} differs in the zip`);
    };

    withPage("a folder dropped: every .ZEL file at any depth converted, the zip mirrors its tree, other files passed over", async (page) => {
      const tree = threeDeep();
      const want = expectedTree("TREE", tree, writeTree("TREE", tree), "3");
      await setSkip(page, "3");
      await batch(page, () => dropTree(page, "TREE", tree));
      await assertTree(page, want);
      // A skip factor refused for every file is said once, and no file runs.
      await setSkip(page, "0");
      await batch(page, () => dropTree(page, "TREE", tree));
      const shown = await page.eval(() => [document.querySelectorAll("#results li").length, document.getElementById("failures").hidden]);
      assert.deepEqual(shown, [0, true]);
      const status = await textOf(page, "status");
      assert.ok(status.startsWith(`${programText("kBadSkipFactor")}: no file was converted.`), status);
    });

    withPage(
      "a folder chosen on the folder input, as a drop's; an empty one says so",
      async (page) => {
        const tree = threeDeep();
        const want = expectedTree("TREE", tree, writeTree("TREE", tree), "1");
        await setSkip(page, "1");
        await batch(page, () => page.setFiles("#tree", [writeTree("TREE", tree)]));
        await assertTree(page, want);
        await batch(page, () => page.setFiles("#tree", [writeTree("EMPTY", {})]));
        assert.equal(await page.eval(() => document.getElementById("status").textContent), "The folder chosen holds no files.");
      },
      { skip: FOLDER_INPUT[name] },
    );

    // The garbage of many small runs brought on a collection during the big
    // one, which took the streams of the blocks it was reading: the batch
    // then waited for ever.
    withPage(
      `a folder of 300 small files and a big one (${bigMb} MB, LF) among them ends every time, with the native bytes`,
      async (page) => {
        // Each folder's files in the order of the page's rows: the big one,
        // R5LONGRUN.ZEL, after R5.ZEL, about the 157th of the batch.
        const tree = {};
        const big = { disk: await bigFile(true) };
        for (let f = 0; f < 30; f++) {
          const folder = (tree[`F${String(f).padStart(2, "0")}`] = {});
          for (let i = 0; i < 10; i++) {
            folder[`R${i}.ZEL`] = fixtures.lf;
            if (f === 15 && i === 5) folder["R5LONGRUN.ZEL"] = big;
          }
        }
        const dir = writeTree("TREE", tree);
        const want = expectedTree("TREE", tree, dir, "1");
        await setSkip(page, "1");
        for (let run = 0; run < (origin === "file" ? 5 : 1); run++) {
          await batch(page, () => page.setFiles("#tree", [dir]), 240_000);
          await assertTree(page, want);
        }
      },
      { skip: FOLDER_INPUT[name] || (bigMb === 0 && "no big file (--big-mb 0)"), timeout: 1_500_000 },
    );

    withPage("an empty folder, and one without results files, say so and convert nothing", async (page) => {
      const cases = [
        ["EMPTY", {}, "The folder EMPTY holds no files."],
        ["OTHER", { "readme.txt": fixtures.lf, deeper: { "RUN1.PRN": fixtures.lf } }, "The folder OTHER holds no results files (.ZEL): 2 other files passed over."],
      ];
      for (const [folder, tree, text] of cases) {
        await batch(page, () => dropTree(page, folder, tree));
        const shown = await page.eval(() => [document.getElementById("status").textContent, document.querySelectorAll("#results li").length, document.getElementById("all").hidden]);
        assert.deepEqual(shown, [text, 0, true]);
      }
    });

    // The rows, the notes of names changed and the zip of the hostile tree
    // T on disk at `dir`, as `cases` (HOSTILE's) has them, each path given
    // by the browser as `given` says, against the native build run on each
    // file under a plain name; the zip must unpack inside its folder.
    // Returns the status line and the lines read and written in all.
    const assertHostile = async (page, dir, cases, given) => {
      const want = cases.map(([path, row, member]) => {
        const native = runNative(join(dir, path), "1", { as: "IN.ZEL", arg: "IN.ZEL" });
        const note = row === `T/${path}` ? null : `Name changed from ${given(`T/${path}`)}: "_" stands for each part or character that could lead out of the folder it is unpacked or saved into.`;
        return { row: [row, note, expectedMessage(native), [member.split("/").at(-1).replace(" (2)", "")]], member, prn: native.files[0].path, lines: nativeLines(native) };
      });
      const shown = await page.eval(() =>
        [...document.querySelectorAll("#results li")].map((li) => [
          li.querySelector(".name").textContent,
          li.querySelector(".renamed")?.textContent ?? null,
          li.querySelector(".message").textContent,
          [...li.querySelectorAll("a[download]")].map((a) => a.getAttribute("download")),
        ]),
      );
      assert.deepEqual(shown.sort(), want.map((w) => w.row).sort());
      const lines = (key) => want.reduce((n, w) => n + w.lines[key], 0);
      const status = await page.eval(() => document.getElementById("status").textContent);
      const zip = await page.download("#all a");
      const members = unzipSync(readFileSync(zip.path));
      assert.deepEqual(Object.keys(members).sort(), want.map((w) => w.member).sort());
      assertUnpacksInside(zip.path, Object.fromEntries(want.map((w) => [w.member, w.prn])));
      return { status, read: lines("read"), written: lines("written") };
    };

    withPage(
      "a folder whose names could lead out of its zip's folder, dropped: each name made safe and said so, every file converted, and the zip unpacks inside its folder with unzip and with zipfile",
      async (page) => {
        const tree = hostileTree();
        const dir = writeTree("T", tree);
        await setSkip(page, "1");
        await batch(page, () => dropTree(page, "T", tree));
        const { status, read, written } = await assertHostile(page, dir, HOSTILE, (path) => path.replace("\x01", "\u2401"));
        assert.equal(status, `Finished 8 files: 8 converted; 1 results file passed over (the browser would not give it). Read ${read} lines, wrote ${written} lines.`);
        assert.deepEqual(await page.eval(() => [...document.querySelectorAll("#failures li")].map((li) => li.textContent)), [
          "T/link.ZEL: passed over: the browser would not give the page this file (NotFoundError: A requested file or directory could not be found at the time an operation was processed.)",
        ]);
      },
      { skip: noUnpackers },
    );

    withPage(
      "the same folder chosen on the folder input: its names made safe, and its symbolic link converted or left out as the browser gives it",
      async (page) => {
        const tree = hostileTree();
        const dir = writeTree("T", tree);
        await setSkip(page, "1");
        await batch(page, () => page.setFiles("#tree", [dir]));
        // The browser gives each backslash of a folder's name as "/": the
        // climb comes as parts "..".
        const climb = (path) => path.replaceAll(".._.._.._tmp_x", "__/__/__/tmp/x");
        const cases = HOSTILE.map(([path, row, member]) => [path, climb(row), climb(member)]);
        const link = await page.eval(() => [...document.querySelectorAll("#results .name")].some((n) => n.textContent === "T/link.ZEL"));
        // A link the browser follows is converted as the file it leads to.
        if (link) cases.push(["link.ZEL", "T/link.ZEL", "T/link.PRN"]);
        else console.log(`# ${name} leaves a symbolic link out of a folder input: the page is never given it, and cannot count it`);
        const given = (path) => path.replaceAll("\\", "/").replace("/a/b.ZEL", "/a\\b.ZEL").replace("\x01", "\u2401");
        const { status, read, written } = await assertHostile(page, dir, cases, given);
        assert.equal(status, `Finished ${cases.length} files: ${cases.length} converted. Read ${read} lines, wrote ${written} lines.`);
      },
      { skip: FOLDER_INPUT[name] || noUnpackers },
    );

    if (bigMb > 0) {
      withPage(
        "Stop in the middle of a folder: the files before converted and offered as a zip, the rest stopped; the batch in view throughout, a drop meanwhile told apart",
        async (page) => {
          const tree = { "A.ZEL": readFileSync(example), "C.ZEL": fixtures.lf, B: { "BIG.ZEL": { disk: await bigFile() } }, D: { "D.ZEL": fixtures.lf } };
          const natives = [runNative(example, "1", { as: "A.ZEL", arg: "A.ZEL" }), runNative(writeFixture("C.ZEL", fixtures.lf), "1")];
          await setSkip(page, "1");
          await readsPastFirstBlock(page, "hold");
          await batch(page, async () => {
            await dropTree(page, "STOP", tree);
            await page.until(() => document.querySelectorAll("#results li")[2]?.querySelector("progress")?.value > 0, { timeout: 60_000 });
            // The batch's progress counts the files and bytes before this one.
            const [text, value, max] = await page.eval(() => {
              const bar = document.getElementById("batch-bar");
              return [document.getElementById("batch-text").textContent, bar.value, bar.max];
            });
            // Its bar, tally and Stop stay in the window, scrolled to either end.
            const inView = await page.eval(() =>
              // A window too short to hold the box cannot show it whole.
              window.innerHeight < document.getElementById("run").offsetHeight ? `a window ${window.innerHeight} px tall` : [0, document.body.scrollHeight].map((y) => {
                window.scrollTo(0, y);
                const out = ["batch-bar", "batch-text", "stop"].filter((id) => {
                  const box = document.getElementById(id).getBoundingClientRect();
                  return !(box.height > 0 && box.top >= 0 && box.bottom <= window.innerHeight);
                });
                return out.length === 0 || `${out} at ${window.scrollY} of ${document.body.scrollHeight}, window ${window.innerHeight}`;
              }),
            );
            // A drop meanwhile is told beside the status, which it leaves as it is.
            const status = await textOf(page, "status");
            await dropTree(page, "LATER", { "L.ZEL": fixtures.lf });
            const [busy, statusAfter] = [await textOf(page, "busy-note"), await textOf(page, "status")];
            await page.click("#stop");
            assert.match(text, /^File 3 of 4; \S+ \S+ of \S+ MB read; 2 converted$/);
            const small = readFileSync(example).length + fixtures.lf.length;
            assert.ok(value > small && max === small + statSync(await bigFile()).size + fixtures.lf.length, `the batch's bar stood at ${value} of ${max}`);
            if (typeof inView === "string") console.log(`# ${name} gives the page ${inView}: whether the batch stays in view is not checked`);
            else assert.deepEqual(inView, [true, true], "the batch's bar, tally or Stop out of the window");
            assert.deepEqual([busy, statusAfter], ["Still converting: drop the files again when it has finished.", status]);
          });
          assert.deepEqual(
            (await rows(page)).map((r) => [r.name, r.message, r.links]),
            [
              ["STOP/A.ZEL", expectedMessage(natives[0]), ["A.PRN"]],
              ["STOP/C.ZEL", expectedMessage(natives[1]), ["C.PRN"]],
              ["STOP/B/BIG.ZEL", "Stopped.", []],
              ["STOP/D/D.ZEL", "Stopped.", []],
            ],
          );
          const lines = natives.map(nativeLines);
          const sum = (key) => lines.reduce((n, l) => n + l[key], 0);
          assert.equal(await textOf(page, "status"), `Stopped after 2 of 4 files: 2 converted. ${linesText(sum("read"), sum("written"))}`);
          const members = unzipSync(readFileSync((await page.download("#all a")).path));
          assert.deepEqual(Object.keys(members), ["STOP/A.PRN", "STOP/C.PRN"]);
          natives.forEach((n, i) => assert.ok(Buffer.from(Object.values(members)[i]).equals(readFileSync(n.files[0].path)), `${n.files[0].name} differs in the zip`));
        },
        { timeout: 300_000 },
      );
    }

    withPage("several files with the chart on: the first row's chart drawn, each other's when asked for, from the same figures", async (page) => {
      await setSkip(page, "1");
      const more = writeFixture("MORE.ZEL", crlf(["*battery_test", "* time_s voltage_V current_A", ...dataLines(9000), "*battery_test"]));
      const paths = [example, more, writeFixture("LF.ZEL", fixtures.lf)];
      await pick(page, paths);
      // Files convert side by side: the first may end after the others.
      assert.equal(await page.eval(() => window.__reduced), 1, "the sink reduced a file after the first");
      const controls = () => page.eval(() => [...document.querySelectorAll("#results li")].map((li) => li.querySelector("button.chart-later")?.textContent ?? null));
      assert.deepEqual(await controls(), [null, "Show the chart of MORE.PRN", "Show the chart of LF.PRN"]);
      assert.ok((await chartShown(page, 0))?.picture, "the first row's chart is not drawn");
      assert.equal(await chartShown(page, 1), null, "a chart drawn before it was asked for");
      await openChart(page, 1);
      const opened = await chartShown(page, 1);
      assert.equal(await chartShown(page, 2), null, "asking for one drew another");
      // The same file chosen alone: its figures are the test's own, and what
      // shows, to the picture's pixels, is what the one asked for showed.
      await pick(page, [more]);
      assert.equal(await page.eval(() => document.querySelector(".chart-later")), null, "a file alone has its chart drawn at once");
      await assertFigures(page, runNative(more, "1").files[0].path);
      const alone = await chartShown(page, 0);
      assert.equal(alone.label, "Chart of MORE.PRN");
      assert.ok(alone.picture && alone.legend.length > 0, "no chart drawn");
      assert.deepEqual(opened, alone);
    });

    withPage("the chart: names from the comment line, the table, the pickers, the summary and a PNG", async (page) => {
      await setSkip(page, "1");
      await pick(page, [example]);
      const native = runNative(example, "1");
      const figures = await assertFigures(page, native.files[0].path);
      assert.deepEqual(figures.names, ["time_s", "voltage_V", "current_A", "temp_C", "capacity_Ah"]);
      const shown = await page.eval(() => {
        const chart = document.querySelector("#results .chart");
        const cells = (row) => [...row.children].map((c) => c.textContent);
        return {
          head: cells(chart.querySelector(".first-lines tr")),
          first: cells(chart.querySelectorAll(".first-lines tr")[1]),
          x: chart.querySelector(".x-pick").value,
          xOptions: [...chart.querySelectorAll(".x-pick option")].map((o) => o.textContent),
          y: [...chart.querySelectorAll(".y-pick input:checked")].map((b) => b.parentElement.textContent.trim()),
          summary: [...chart.querySelectorAll(".summary tr")].slice(1).map(cells),
          legend: [...chart.querySelectorAll(".u-legend .u-label")].map((l) => l.textContent),
          canvas: Boolean(chart.querySelector("canvas")),
        };
      });
      const lines = readFileSync(native.files[0].path, "latin1").split("\r\n").filter(Boolean).map((l) => l.split(/\s+/).filter(Boolean));
      assert.deepEqual(shown.head, figures.names);
      assert.deepEqual(shown.first, lines[0]);
      assert.equal(shown.x, "0");
      assert.deepEqual(shown.xOptions, ["line number", ...figures.names]);
      assert.deepEqual(shown.y, ["voltage_V"]);
      assert.deepEqual(shown.legend, ["time_s", "voltage_V"]);
      assert.ok(shown.canvas, "no chart drawn");
      const format = (v) => String(Math.round(v * 1e9) / 1e9);
      const columnsOf = (c) => lines.map((l) => Number(l[c]));
      assert.deepEqual(
        shown.summary,
        figures.names.map((n, c) => {
          const v = columnsOf(c);
          return [n, format(v[0]), format(v[v.length - 1]), format(Math.min(...v)), format(Math.max(...v))];
        }),
      );
      // Another y column, and another x.
      await page.eval(() => {
        const chart = document.querySelector("#results .chart");
        chart.querySelector('.y-pick input[value="3"]').click();
        const x = chart.querySelector(".x-pick");
        x.value = "-1";
        x.dispatchEvent(new Event("change"));
      });
      assert.deepEqual(
        await page.eval(() => [...document.querySelectorAll("#results .chart .u-legend .u-label")].map((l) => l.textContent)),
        ["line number", "voltage_V", "temp_C"],
      );
      const png = await page.download("#results .save-png");
      assert.equal(png.name, "RUN1-chart.png");
      const bytes = readFileSync(png.path);
      assert.ok(bytes.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])), "not a PNG");
      assert.ok(bytes.readUInt32BE(16) >= 320 && bytes.readUInt32BE(20) >= 200, "the PNG has no size");
      if (page.raw && origin === "file") await page.raw.screenshot({ path: join(dirname(resolve(opt.html)), `page-chart-${name}.png`), fullPage: true });
    });

    if (bigMb > 0) {
      withPage(`a big results file (${bigMb} MB) streams through, its progress shown, and the .PRN is the native one`, async (page) => {
        const path = await bigFile();
        const native = runNative(path, "1");
        await watchProgress(page);
        await setSkip(page, "1");
        await pick(page, [path], 600_000);
        const [row] = await rows(page);
        assert.equal(row.message, expectedMessage(native));
        const seen = await page.eval(() => window.__progress);
        assert.ok(seen.some(([v, max]) => v > 0 && v < max), `the bar never stood between its ends: ${JSON.stringify(seen.slice(0, 5))}`);
        await assertSameFile(await page.download("#results a[download]", { timeout: 600_000 }), native.files[0]);
        // Its chart was made as it streamed, every line counted, and nothing
        // of the file stayed in the page's own memory.
        await assertFigures(page, native.files[0].path);
        const heap = await page.eval(() => performance.memory?.usedJSHeapSize ?? null);
        if (heap === null) console.log(`# the page's own memory is not told by ${name}: only the figures are checked`);
        else assert.ok(heap < 64 << 20, `the page holds ${heap} bytes of its own after a ${bigMb} MB file`);
      }, { timeout: 900_000 });

      withPage("Stop ends a run and offers nothing", async (page) => {
        const path = await bigFile();
        await readsPastFirstBlock(page, "hold");
        await batch(page, async () => {
          await page.setFiles("#files", [path]);
          await page.until(() => document.querySelector("#results progress")?.value > 0, { timeout: 60_000 });
          await page.click("#stop");
        });
        const [row] = await rows(page);
        assert.equal(row.message, "Stopped.");
        assert.deepEqual(row.links, []);
      });
    }

    withPage("it loads nothing but itself", async (page) => {
      const mark = asked.length;
      await setSkip(page, "1");
      await pick(page, [example]);
      await page.download("#results a[download]");
      // From a server: one request, the page's; from disk, none at all.
      assert.deepEqual(asked.slice(mark), [], "the page asked for more once it was open");
      const loaded = await page.eval(() => performance.getEntriesByType("resource").map((e) => e.name));
      assert.deepEqual(foreign([...(page.requests ?? []), ...loaded]), []);
    });

    const store = STORES[name][origin];
    withPage("the .PRN goes where this engine keeps it, and a folder is offered where the browser can write into one", async (page) => {
      assert.equal(await page.eval(() => document.body.dataset.store), store);
      await pick(page, [example]);
      const shown = await page.eval(() => ({
        output: document.querySelector("#results li").dataset.output,
        note: document.getElementById("store-note").hidden,
        folder: document.getElementById("folder").closest(".field").hidden === !("showDirectoryPicker" in window),
      }));
      assert.deepEqual(shown, { output: store, note: true, folder: true });
    });

    const noStore = store === "memory" && `${name} from ${origin} keeps no files on disk to break`;
    withPage(
      "a store that cannot be opened: the page says why and keeps the .PRN in memory",
      async (page) => {
        const shown = await page.eval(() => [document.body.dataset.store, document.getElementById("store-note").textContent]);
        assert.deepEqual(shown, ["memory", "The .PRN files are kept in memory: the browser's storage on disk could not be opened (InvalidStateError: the disk is gone)."]);
        await expectNative(page, example, "1");
        assert.equal(await page.eval(() => document.querySelector("#results li").dataset.output), "memory");
      },
      {
        skip: noStore || (name === "webkit" && "WebDriver cannot break the store before the page opens it"),
        // (Firefox runs it in the first, blank document too, which has no storage.)
        preload: () => {
          if (navigator.storage) navigator.storage.getDirectory = () => Promise.reject(new DOMException("the disk is gone", "InvalidStateError"));
        },
      },
    );

    withPage(
      "the page's folder on disk: a batch's files go when the next starts, a closed page's folder when a page opens, and a file it has no room for stays in memory",
      async (page) => {
        const pages = () => listing(page, ["zelstrip-output"]);
        const [own, ...others] = Object.keys(await pages());
        assert.deepEqual(others, [], "the folders of closed pages are left");
        await pick(page, [example]);
        await pick(page, [example]);
        const size = statSync(runNative(example, "1").files[0].path).size;
        assert.deepEqual((await pages())[own], { 2: { "0.PRN": size } });
        await page.eval(async () => {
          const root = await (await navigator.storage.getDirectory()).getDirectoryHandle("zelstrip-output");
          await (await root.getDirectoryHandle("page-closed", { create: true })).getFileHandle("1.PRN", { create: true });
        });
        const second = await openPage(engine, origin);
        await second.close();
        const left = Object.keys(await pages());
        assert.ok(left.includes(own) && !left.includes("page-closed") && left.length === 2, `left: ${left}`);
        // Where the disk has no room for a .PRN, it is kept in memory, and the row says so.
        await page.eval(() => (navigator.storage.estimate = async () => ({ quota: 1 << 20, usage: 0 })));
        await expectNative(page, example, "1");
        assert.deepEqual(await page.eval(() => [document.querySelector("#results li").dataset.output, document.querySelector("#results .note").textContent]), [
          "memory",
          "Kept in memory: the browser's storage on disk has no room for it.",
        ]);
      },
      { skip: store === "memory" && `${name} from ${origin} keeps no files on disk` },
    );

    withPage(
      "a .PRN the browser did not keep whole is converted again",
      async (page) => {
        // The browser loses a .PRN once, as Chromium may just after it
        // starts: the first read of a single byte, the page's check of
        // each Blob it was given, fails as the read of a lost Blob fails.
        await page.eval(() => {
          const read = Blob.prototype.arrayBuffer;
          let lost = true;
          Blob.prototype.arrayBuffer = function () {
            if (!lost || this.size !== 1) return read.call(this);
            lost = false;
            return Promise.reject(new DOMException("the Blob could not be read", "NotReadableError"));
          };
        });
        await expectNative(page, example, "10");
        assert.equal(await page.eval(() => document.querySelector("#results li").dataset.attempts), "2");
      },
      { skip: store !== "memory" && `${name} from ${origin} keeps its files on disk, not in Blobs` },
    );

    const noFolder = !FOLDERS[name]
      ? `${name} offers no folder to save into`
      : store === "memory" && "no folder can be handed to the page: the driver cannot answer the folder picker, and the page has no file system of its own here";
    withPage(
      "Save into a folder…: each .PRN written there as it is made, under a name not yet taken",
      async (page) => {
        await pickFolder(page, "picked", []);
        const paths = [example, writeFixture("LF.ZEL", fixtures.lf)];
        const natives = paths.map((p) => runNative(p, "4"));
        await setSkip(page, "4");
        await pick(page, paths);
        const shown = await rows(page);
        assert.deepEqual(shown.map((r) => [r.message, r.links]), natives.map((n) => [expectedMessage(n), []]));
        assert.equal(await page.eval(() => document.querySelector("#all a")), null, "no zip of files saved into a folder");
        assert.match(await textOf(page, "status"), /^Finished 2 files: 2 converted\. 1 saved under a new name, RUN1 \(2\)\.PRN: the folder had RUN1\.PRN already\. Read /);
        const saved = await page.eval(() => [...document.querySelectorAll("#results .saved")].map((p) => [p.dataset.savedAs, p.textContent]));
        assert.deepEqual(saved.map(([as]) => as), ["RUN1 (2).PRN", "LF.PRN"]);
        assert.match(saved[0][1], /^Saved RUN1 \(2\)\.PRN \(\d[^)]*\) into the folder picked\.$/);
        // The second's chart, asked for, is read from the folder.
        await openChart(page, 1);
        const lines = readFileSync(natives[1].files[0].path, "latin1").split("\r\n").filter(Boolean).length;
        assert.equal((await chartShown(page, 1)).tables[0][0], `The first ${Math.min(10, lines)} data lines`);
        const files = await listing(page, ["picked"], true);
        assert.deepEqual(Object.keys(files).sort(), ["LF.PRN", "RUN1 (2).PRN", "run1.prn"]);
        assert.equal(Buffer.from(files["run1.prn"]).toString(), "not zelstrip's");
        assert.ok(Buffer.from(files["RUN1 (2).PRN"]).equals(readFileSync(natives[0].files[0].path)), "RUN1 (2).PRN differs");
        assert.ok(Buffer.from(files["LF.PRN"]).equals(readFileSync(natives[1].files[0].path)), "LF.PRN differs");
        // A run that fails, or is stopped, leaves nothing there.
        await setSkip(page, "0");
        await pick(page, [example]);
        if (bigMb > 0) {
          await setSkip(page, "1");
          await batch(page, async () => {
            await page.setFiles("#files", [await bigFile()]);
            await page.until(() => document.querySelector("#results progress")?.value > 0, { timeout: 60_000 });
            await page.click("#stop");
          });
          assert.equal((await rows(page))[0].message, "Stopped.");
        }
        assert.deepEqual(Object.keys(await listing(page, ["picked"])).sort(), ["LF.PRN", "RUN1 (2).PRN", "run1.prn"]);
        // Back to downloads: the next .PRN is offered, the folder left as it is.
        await page.click("#downloads");
        assert.equal(await page.eval(() => document.getElementById("downloads").hidden), true);
        await expectNative(page, example, "4");
        assert.deepEqual(Object.keys(await listing(page, ["picked"])).sort(), ["LF.PRN", "RUN1 (2).PRN", "run1.prn"]);
      },
      { skip: noFolder, timeout: 300_000 },
    );

    withPage(
      "Save into a folder… with a folder: the same subfolders made there, a name there already given (2), and a stopped file leaves no folder behind",
      async (page) => {
        await pickFolder(page, "picked-tree", ["TREE"]);
        const tree = threeDeep();
        const want = expectedTree("TREE", tree, writeTree("TREE", tree), "2");
        await setSkip(page, "2");
        await batch(page, () => dropTree(page, "TREE", tree));
        const savedAs = want.members.map((m) => m.name.replace("TREE/RUN1.PRN", "TREE/RUN1 (2).PRN"));
        assert.deepEqual(await page.eval(() => [...document.querySelectorAll("#results .saved")].map((p) => p.dataset.savedAs)), savedAs);
        assert.equal(await textOf(page, "status"), want.summary.replace(". Read ", ". 1 saved under a new name, RUN1 (2).PRN: the folder had RUN1.PRN already. Read "));
        // The folder holds the tree, each .PRN the native one, and nothing else.
        const expected = { TREE: { "run1.prn": [...Buffer.from("not zelstrip's")] } };
        for (const [i, path] of savedAs.entries()) {
          const parts = path.split("/");
          let dir = expected;
          for (const part of parts.slice(0, -1)) dir = dir[part] ??= {};
          dir[parts.at(-1)] = [...readFileSync(want.members[i].path)];
        }
        assert.deepEqual(await listing(page, ["picked-tree"], true), expected);
        if (bigMb === 0) return;
        const stopTree = { "A.ZEL": readFileSync(example), B: { "BIG.ZEL": { disk: await bigFile() } } };
        await setSkip(page, "1");
        await batch(page, async () => {
          await dropTree(page, "STOP", stopTree);
          await page.until(() => document.querySelectorAll("#results li")[1]?.querySelector("progress")?.value > 0, { timeout: 60_000 });
          await page.click("#stop");
        });
        assert.deepEqual(Object.keys((await listing(page, ["picked-tree"])).STOP), ["A.PRN"]);
      },
      { skip: noFolder, timeout: 300_000 },
    );

    withPage(
      "Save into a folder… with the folder whose names could lead out of it: each .PRN saved inside it under its name made safe, one whose name a folder has given (2)",
      async (page) => {
        await pickFolder(page, "picked-hostile", []);
        const tree = hostileTree();
        const dir = writeTree("T", tree);
        await setSkip(page, "1");
        await batch(page, () => dropTree(page, "T", tree));
        const saved = await page.eval(() => [...document.querySelectorAll("#results .saved")].map((p) => p.dataset.savedAs));
        assert.deepEqual(saved.sort(), HOSTILE.map(([, , member]) => member).sort());
        const expected = { "run1.prn": [...Buffer.from("not zelstrip's")] };
        for (const [path, , member] of HOSTILE) {
          const parts = member.split("/");
          let at = expected;
          for (const part of parts.slice(0, -1)) at = at[part] ??= {};
          at[parts.at(-1)] = [...readFileSync(runNative(join(dir, path), "1", { as: "IN.ZEL", arg: "IN.ZEL" }).files[0].path)];
        }
        assert.deepEqual(await listing(page, ["picked-hostile"], true), expected);
      },
      { skip: noFolder },
    );

    if (!full) return;

    withPage("what is not numbers: a table and a note, no chart", async (page) => {
      const cases = [
        ["WORDS.ZEL", crlf(["*battery_test", "* name state", "cell-a ok", "cell-b 1.5", "*battery_test"]), "No chart: no column holds numbers only."],
        ["NODATA.ZEL", crlf(["*battery_test", "* time_s voltage_V", "*battery_test"]), "No chart: the .PRN has no data lines."],
        ["MIXED.ZEL", crlf(["*battery_test", "1 a 2", "3 b 4", "5 c x", "*battery_test"]), null],
      ];
      for (const [file, bytes, note] of cases) {
        const path = writeFixture(file, bytes);
        const native = runNative(path, "1");
        await setSkip(page, "1");
        await pick(page, [path]);
        const got = await assertFigures(page, native.files[0].path);
        const shown = await page.eval(() => {
          const chart = document.querySelector("#results .chart");
          return {
            note: chart.querySelector(".note")?.textContent ?? null,
            caption: chart.querySelector(".first-lines caption").textContent,
            canvas: Boolean(chart.querySelector("canvas")),
            x: [...chart.querySelectorAll(".x-pick option")].map((o) => o.textContent),
          };
        });
        assert.equal(shown.note, note, file);
        assert.equal(shown.canvas, note === null, file);
        if (file === "NODATA.ZEL") assert.equal(shown.caption, "no data lines");
        if (file === "MIXED.ZEL") {
          // Only the first column is numbers throughout; the third has an x.
          assert.deepEqual(got.series.map((s) => s !== null), [true, false, false]);
          assert.deepEqual(shown.x, ["line number", "column 1"]);
        }
      }
      // A failed run shows no chart.
      await setSkip(page, "0");
      await pick(page, [example]);
      assert.equal(await page.eval(() => document.querySelector("#results .chart")), null);
    });

    withPage("a file dropped on the page is converted", async (page) => {
      const path = writeFixture("DROP.ZEL", fixtures.crlfComments);
      const native = runNative(path, "1");
      const bytes = [...readFileSync(path)];
      // No engine here can drag from the desktop; the drop event is
      // dispatched with a DataTransfer holding the file instead.
      await batch(page, () =>
        page.eval((data) => {
          const dt = new DataTransfer();
          dt.items.add(new File([new Uint8Array(data)], "DROP.ZEL"));
          const zone = document.getElementById("drop");
          for (const type of ["dragenter", "dragover", "drop"]) {
            zone.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
          }
        }, bytes),
      );
      const [row] = await rows(page);
      assert.equal(row.message, expectedMessage(native));
      await assertSameFile(await page.download("#results a[download]"), native.files[0]);
      assert.equal(await page.eval(() => location.href), urls[origin], "the browser did not open the dropped file");
    });

    withPage("labelled controls in order; Enter in the skip field converts the files again", async (page) => {
      const raw = page.raw; // Chromium's own page, for its keyboard and accessibility tree
      const snapshot = await raw.accessibility.snapshot({ interestingOnly: true });
      const flat = (n) => [n, ...(n.children ?? []).flatMap(flat)];
      const named = flat(snapshot).filter((n) => ["textbox", "button"].includes(n.role)).map((n) => [n.role, n.name]);
      assert.deepEqual(named, [
        ["textbox", "Skip factor"],
        ["button", "Choose files…"],
        ["button", "Choose a folder…"],
        ["button", "Save into a folder…"],
        ["button", "Convert again"],
        ["button", "Stop"],
      ]);
      assert.equal(await textOf(page, "chosen"), "Nothing chosen yet.");
      assert.match(await page.eval(() => document.body.innerText), /Nothing is uploaded/);
      assert.equal(await page.eval(() => document.getElementById("results").getAttribute("aria-live")), "polite");

      // Tab goes from the skip field to the file chooser.
      await raw.focus("#skip");
      await raw.keyboard.press("Tab");
      assert.equal(await page.eval(() => document.activeElement.id), "files-button");

      await expectNative(page, example, "1", { keyboard: true });
      // When a run ends, focus is on its download.
      assert.equal(await page.eval(() => document.activeElement.getAttribute("download")), "RUN1.PRN");
      const native = runNative(example, "10");
      await raw.focus("#skip");
      await raw.keyboard.down("Control");
      await raw.keyboard.press("a");
      await raw.keyboard.up("Control");
      await batch(page, async () => {
        await raw.keyboard.type("10");
        await raw.keyboard.press("Enter");
      });
      const [row] = await rows(page);
      assert.equal(row.message, expectedMessage(native));
      await assertSameFile(await page.download("#results a[download]", { keyboard: true }), native.files[0]);
    });

    withPage("with two charts shown, and one not yet asked for, Tab reaches every control in the page's order, and axe-core finds no violation", async (page) => {
      const raw = page.raw; // Chromium's own page, for its keyboard and for axe's source
      await setSkip(page, "1");
      await pick(page, [example, writeFixture("MORE.ZEL", fixtures.crlfComments), writeFixture("LF.ZEL", fixtures.lf)]);
      await openChart(page, 1);
      // Every control shown, in the page's order, each marked with its place;
      // the file inputs, which the page's own buttons stand for, are out of
      // the order (tabindex -1) and of the accessibility tree.
      const controls = await page.eval(() =>
        [...document.querySelectorAll("a[href], button, input, select, summary")]
          .filter((c) => !c.disabled && c.getClientRects().length > 0 && (c.tabIndex >= 0 || c.getAttribute("aria-hidden") !== "true"))
          .map((c, i) => ((c.dataset.place = String(i)), `${c.localName} ${c.textContent.trim() || c.id || c.value}`)),
      );
      assert.ok(controls.filter((c) => c.startsWith("select")).length === 2, `not the page with two charts: ${controls}`);
      assert.ok(!controls.includes("button Show the chart of MORE.PRN") && controls.includes("button Show the chart of LF.PRN"), `no chart control: ${controls}`);
      // From the first, each Tab goes to the next, to the last.
      await raw.focus('[data-place="0"]');
      const reached = [];
      for (let i = 0; i < controls.length; i++) {
        reached.push(controls[await page.eval(() => document.activeElement?.dataset.place ?? null)] ?? null);
        await raw.keyboard.press("Tab");
      }
      assert.deepEqual(reached, controls);

      await raw.evaluate(readFileSync(join(here, "..", "node_modules", "axe-core", "axe.min.js"), "utf8"));
      const violations = await page.eval(async () => {
        const { violations } = await window.axe.run(document, { resultTypes: ["violations"] });
        return violations.map((v) => `${v.id} (${v.help}): ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      });
      assert.deepEqual(violations, []);
    });
  });
}

for (const name of wanted) {
  for (const origin of origins) suite(name, origin, name === "chromium" && origin === "file");
}

after(() => {
  server.close();
  rmSync(work, { recursive: true, force: true });
});
