// The page in headless Chromium against the native build: every .PRN the
// page offers must be the native build's byte for byte, and the page must
// show the native summary or error text.
//
//   node web/test/page.test.mjs --html build-wasm/zelstrip.html --native build/zelstrip [--big-mb 300]
//
// Exits 77 when it cannot run at all (no Chromium, no web/node_modules, the
// page left out); under CI (CI set) that is a failure, exit status 1.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { createReadStream, createWriteStream, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { pathToFileURL, fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, "..", "..");

const { values: opt } = parseArgs({
  options: {
    html: { type: "string", default: process.env.ZELSTRIP_HTML },
    native: { type: "string", default: process.env.ZELSTRIP_NATIVE ?? join(repo, "build", "zelstrip") },
    chromium: { type: "string", default: process.env.CHROMIUM ?? "/usr/bin/chromium" },
    "big-mb": { type: "string", default: process.env.ZELSTRIP_BIG_MB ?? "300" },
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
  console.error("usage: node web/test/page.test.mjs --html PATH/zelstrip.html --native PATH/zelstrip [--big-mb N]");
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
if (!existsSync(opt.chromium)) skipAll(`no Chromium at ${opt.chromium}`);
let puppeteer;
try {
  puppeteer = (await import("puppeteer-core")).default;
} catch {
  skipAll("web/node_modules is missing (npm ci --prefix web --cache BUILDDIR/npm-cache)");
}
const { unzipSync } = await import("fflate");

const pageUrl = pathToFileURL(resolve(opt.html)).href;
const work = mkdtempSync(join(tmpdir(), "zelstrip-page-test-"));
const bigMb = Number(opt["big-mb"]);

// ---- results files ----------------------------------------------------------

const crlf = (lines) => Buffer.from(lines.map((l) => l + "\r\n").join(""), "latin1");
const dataLines = (n, prefix = "") => Array.from({ length: n }, (_, i) => `${prefix}${i * 10}  ${(1.4 + i / 1000).toFixed(4)}  0.5000`);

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
  noSecondMarker: crlf(["header", "*battery_testing starts", ...dataLines(12), "*battery-test is not a marker"]),
  // Bytes the program must keep or drop exactly: a zero byte, bytes above
  // 0x7F, a stray CR, a last line without its line end, and Ctrl-Z ending
  // the data.
  oddBytes: Buffer.concat([
    Buffer.from("*battery_test\r\n\x00starts with zero\r\nhigh \xe9\xff bytes\nstray\rCR\r\n", "latin1"),
    Buffer.from("last\x1aafter ctrl-z\r\n*battery_test\r\n", "latin1"),
  ]),
  // One data line longer than a 256 KiB read, so it straddles blocks.
  longLine: Buffer.concat([crlf(["*battery_test", "1 2"]), Buffer.alloc(700_000, "7"), crlf(["", "3 4", "*battery_test"])]),
  empty: Buffer.alloc(0),
};

function writeFixture(name, bytes) {
  const dir = mkdtempSync(join(work, "in-"));
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

// ---- the native build -------------------------------------------------------

// Runs the native build on a copy of `path` in a folder of its own, with the
// file's name as argument 1. Returns its texts, status and the files it made.
function runNative(path, skip) {
  const name = path.split("/").pop();
  const dir = mkdtempSync(join(work, "native-"));
  writeFileSync(join(dir, name), readFileSync(path));
  const r = spawnSync(resolve(opt.native), [name, skip], { cwd: dir, stdio: ["ignore", "pipe", "pipe"], maxBuffer: 1 << 20 });
  const made = readdirSync(dir).filter((f) => f !== name);
  return {
    stdout: r.stdout.toString(),
    stderr: r.stderr.toString(),
    status: r.status,
    files: made.map((f) => ({ name: f, path: join(dir, f) })),
  };
}

// What the page must show for a native run: the error text, the summary
// (the native standard output after its version line, less the leading CR)
// and, for a failure, the exit status.
function expectedMessage(native) {
  const lines = [];
  if (native.stderr) lines.push(native.stderr);
  const eol = native.stdout.indexOf("\n");
  const summary = native.stdout.slice(eol + 1).replace(/^\r/, "");
  if (summary) lines.push(summary);
  if (native.status !== 0) lines.push(`(exit status ${native.status})`);
  return lines.join("\n");
}

async function sha256(path) {
  const hash = createHash("sha256");
  for await (const chunk of createReadStream(path)) hash.update(chunk);
  return hash.digest("hex");
}

// ---- the browser ------------------------------------------------------------

let browser;
let downloadSession;
const downloads = new Map(); // guid -> { name, done: Promise }
const requests = []; // every URL any page or worker asked for

before(async () => {
  const args = ["--headless=new", "--no-first-run", "--no-default-browser-check", "--disable-gpu"];
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  // Chromium takes a file name beyond ASCII from the file chooser only in a
  // UTF-8 locale; HOME may be missing or read-only.
  browser = await puppeteer.launch({
    executablePath: opt.chromium,
    headless: true,
    args,
    userDataDir: join(work, "profile"),
    env: { ...process.env, HOME: work, LC_ALL: "C.UTF-8" },
  });
  downloadSession = await browser.target().createCDPSession();
  downloadSession.on("Browser.downloadWillBegin", ({ guid, suggestedFilename }) => {
    let settle;
    const done = new Promise((res, rej) => (settle = { res, rej }));
    downloads.set(guid, { name: suggestedFilename, done, settle });
  });
  downloadSession.on("Browser.downloadProgress", ({ guid, state }) => {
    const d = downloads.get(guid);
    if (d && state === "completed") d.settle.res();
    if (d && state === "canceled") d.settle.rej(new Error(`download of ${d.name} canceled`));
  });
});

after(async () => {
  await browser?.close();
  rmSync(work, { recursive: true, force: true });
});

async function openPage() {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("request", (r) => requests.push(r.url()));
  page.on("workercreated", (worker) => {
    const client = worker.client;
    client.on("Network.requestWillBeSent", (e) => requests.push(e.request.url));
    client.send("Network.enable").catch(() => {});
  });
  page.errors = errors;
  await page.goto(pageUrl);
  await page.waitForFunction(() => document.body.dataset.ready === "yes");
  return page;
}

async function setSkip(page, skip) {
  await page.$eval("#skip", (el, v) => (el.value = v), skip);
}

// Starts a batch with `start` and waits for it to finish.
async function batch(page, start, timeout = 30_000) {
  const before = await page.evaluate(() => Number(document.body.dataset.batches ?? 0));
  await start();
  try {
    await page.waitForFunction((n) => Number(document.body.dataset.batches ?? 0) > n, { timeout }, before);
  } catch (e) {
    const state = await page.evaluate(() => `${document.body.dataset.state}: ${document.querySelector("#status").textContent} | ${document.querySelector("#results").innerText}`);
    throw new Error(`the batch did not finish (${state})`, { cause: e });
  }
}

const pick = (page, paths) => batch(page, async () => (await page.$("#files")).uploadFile(...paths));

// The rows the page shows: input name, message, links offered.
const rows = (page) =>
  page.$$eval("#results li", (lis) =>
    lis.map((li) => ({
      name: li.querySelector(".name").textContent,
      message: li.querySelector(".message").textContent,
      links: [...li.querySelectorAll("a[download]")].map((a) => a.getAttribute("download")),
    })),
  );

// Clicks a link and waits for the browser to save the file; returns its path.
async function download(page, selector) {
  const dir = mkdtempSync(join(work, "dl-"));
  await downloadSession.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: dir, eventsEnabled: true });
  const known = new Set(downloads.keys());
  await page.focus(selector);
  await page.keyboard.press("Enter");
  const deadline = Date.now() + 60_000;
  let guid;
  while (!(guid = [...downloads.keys()].find((g) => !known.has(g)))) {
    if (Date.now() > deadline) throw new Error(`clicking ${selector} started no download`);
    await new Promise((r) => setTimeout(r, 20));
  }
  const d = downloads.get(guid);
  await d.done;
  return { name: d.name, path: join(dir, guid) };
}

function assertSameFile(got, want) {
  assert.equal(got.name, want.name);
  assert.ok(readFileSync(got.path).equals(readFileSync(want.path)), `${want.name}: the page's bytes differ from the native build's`);
}

// ---- tests ------------------------------------------------------------------

describe("one file at a time, against the native build", () => {
  const cases = [
    ["the example, skip 1", join(repo, "examples", "RUN1.ZEL"), "1"],
    ["the example, skip 10", join(repo, "examples", "RUN1.ZEL"), "10"],
    ["CR LF with comment lines, skip 3", writeFixture("CELL42.ZEL", fixtures.crlfComments), "3"],
    ["skip 65535 keeps no line of a short section", writeFixture("CELL42.ZEL", fixtures.crlfComments), "65535"],
    ["LF line ends, skip 1", writeFixture("LF.ZEL", fixtures.lf), "1"],
    ["no second marker: the section runs to the end", writeFixture("OPEN.ZEL", fixtures.noSecondMarker), "2"],
    ["zero, high and stray CR bytes, Ctrl-Z", writeFixture("ODD.ZEL", fixtures.oddBytes), "1"],
    ["a line longer than a read block, skip 2", writeFixture("LONG.ZEL", fixtures.longLine), "2"],
    ["an empty file gives an empty .PRN", writeFixture("EMPTY.ZEL", fixtures.empty), "1"],
    ["a lower-case name", writeFixture("run1.zel", readFileSync(join(repo, "examples", "RUN1.ZEL"))), "10"],
    ["a name with letters beyond ASCII", writeFixture("Prüfung1.ZEL", fixtures.lf), "5"],
    ["a long dated name", writeFixture("run-2026-12-22-cell07.ZEL", fixtures.lf), "1"],
    ["the skip factor goes to the program as typed", writeFixture("CELL42.ZEL", fixtures.crlfComments), " 7"],
    ["skip factor 0 is refused", join(repo, "examples", "RUN1.ZEL"), "0"],
    ["skip factor 65536 is refused", join(repo, "examples", "RUN1.ZEL"), "65536"],
    ["an empty skip factor", join(repo, "examples", "RUN1.ZEL"), ""],
    ["a file whose name gives no .ZEL", writeFixture("notes.txt", fixtures.lf), "1"],
  ];
  for (const [title, path, skip] of cases) {
    test(title, { timeout: 60_000 }, async (t) => {
      const page = await openPage();
      t.after(() => page.close());
      const native = runNative(path, skip);
      await setSkip(page, skip);
      await pick(page, [path]);
      const [row, ...more] = await rows(page);
      assert.equal(more.length, 0);
      assert.equal(row.name, path.split("/").pop());
      assert.equal(row.message, expectedMessage(native));
      if (native.status !== 0) {
        assert.deepEqual(row.links, [], "a failed run offers nothing to download");
        assert.deepEqual(page.errors, []);
        return;
      }
      assert.deepEqual(row.links, native.files.map((f) => f.name));
      assertSameFile(await download(page, "#results a[download]"), native.files[0]);
      assert.equal(await page.$("#all a"), null, "one file needs no zip");
      assert.deepEqual(page.errors, []);
    });
  }
});

describe("several files at once", () => {
  test("each row as the native build, and one zip of every .PRN made", { timeout: 120_000 }, async () => {
    const example = join(repo, "examples", "RUN1.ZEL");
    const paths = [
      example,
      writeFixture("run1.zel", fixtures.crlfComments), // RUN1.PRN and run1.PRN: one name in a zip unpacked on Windows
      writeFixture("notes.txt", fixtures.lf),
      writeFixture("EMPTY.ZEL", fixtures.empty),
      writeFixture("LF.ZEL", fixtures.lf),
    ];
    const page = await openPage();
    await setSkip(page, "4");
    await pick(page, paths);
    const natives = paths.map((p) => runNative(p, "4"));
    const shown = await rows(page);
    assert.deepEqual(
      shown.map((r) => [r.name, r.message, r.links]),
      paths.map((p, i) => [p.split("/").pop(), expectedMessage(natives[i]), natives[i].files.map((f) => f.name)]),
    );
    assert.match(await page.$eval("#status", (el) => el.textContent), /5 files: 4 converted, 1 not/);

    const zip = await download(page, "#all a");
    assert.equal(zip.name, "zelstrip-prn.zip");
    const members = unzipSync(readFileSync(zip.path));
    const made = natives.flatMap((n) => n.files);
    assert.deepEqual(Object.keys(members), ["RUN1.PRN", "run1 (2).PRN", "EMPTY.PRN", "LF.PRN"]);
    Object.values(members).forEach((bytes, i) => {
      assert.ok(Buffer.from(bytes).equals(readFileSync(made[i].path)), `${made[i].name} differs in the zip`);
    });
    // Each row's own link gives its file too.
    assertSameFile(await download(page, "#results li:nth-child(2) a[download]"), natives[1].files[0]);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
});

describe("dropping files and the keyboard", () => {
  test("a file dropped on the page is converted", { timeout: 120_000 }, async () => {
    const path = writeFixture("DROP.ZEL", fixtures.crlfComments);
    const native = runNative(path, "1");
    const page = await openPage();
    const bytes = [...readFileSync(path)];
    // Headless Chromium cannot drag from the desktop; the drop event is
    // dispatched with a DataTransfer holding the file instead.
    await batch(page, () =>
      page.evaluate((data) => {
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
    assertSameFile(await download(page, "#results a[download]"), native.files[0]);
    assert.equal(page.url(), pageUrl, "the browser did not open the dropped file");
    await page.close();
  });

  test("labelled controls in order; Enter in the skip field converts the files again", { timeout: 120_000 }, async () => {
    const page = await openPage();
    const snapshot = await page.accessibility.snapshot({ interestingOnly: true });
    const flat = (n) => [n, ...(n.children ?? []).flatMap(flat)];
    const named = flat(snapshot).filter((n) => ["textbox", "button"].includes(n.role)).map((n) => [n.role, n.name]);
    assert.deepEqual(named, [
      ["textbox", "Skip factor"],
      ["button", "Results files (.ZEL)"],
      ["button", "Convert again"],
      ["button", "Stop"],
    ]);
    assert.match(await page.$eval("body", (b) => b.innerText), /Nothing is uploaded/);
    assert.equal(await page.$eval("#results", (el) => el.getAttribute("aria-live")), "polite");

    // Tab goes from the skip field to the file chooser.
    await page.focus("#skip");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.id), "files");

    const example = join(repo, "examples", "RUN1.ZEL");
    await pick(page, [example]);
    // When a run ends, focus is on its download.
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("download")), "RUN1.PRN");
    const native = runNative(example, "10");
    await page.focus("#skip");
    await page.keyboard.down("Control");
    await page.keyboard.press("a");
    await page.keyboard.up("Control");
    await batch(page, async () => {
      await page.keyboard.type("10");
      await page.keyboard.press("Enter");
    });
    const [row] = await rows(page);
    assert.equal(row.message, expectedMessage(native));
    assertSameFile(await download(page, "#results a[download]"), native.files[0]);
    await page.close();
  });
});

describe(`a big results file (${bigMb} MB)`, { skip: bigMb > 0 ? false : "--big-mb 0" }, () => {
  let big;
  before(async () => {
    big = join(mkdtempSync(join(work, "big-")), "BIG.ZEL");
    const out = createWriteStream(big);
    const chunk = crlf(dataLines(16384, "  "));
    out.write(crlf(["ZEL battery test results", "*battery_test channel 2", "* time_s voltage_V current_A"]));
    for (let n = 0; n < (bigMb * 1e6) / chunk.length; n++) {
      if (!out.write(chunk)) await new Promise((r) => out.once("drain", r));
    }
    out.end(crlf(["*battery_test end", "Result: PASS"]));
    await new Promise((r) => out.once("finish", r));
  }, { timeout: 300_000 });

  test("streams through with progress shown, and the .PRN is the native one", { timeout: 900_000 }, async () => {
    const native = runNative(big, "1");
    const page = await openPage();
    await setSkip(page, "1");
    await batch(page, async () => {
      await (await page.$("#files")).uploadFile(big);
      // The page answers while the worker runs, and its bar moves.
      await page.waitForFunction(
        () => {
          const bar = document.querySelector("#results progress");
          return bar && bar.value > 0 && bar.value < bar.max;
        },
        { polling: "mutation", timeout: 0 },
      );
    });
    const [row] = await rows(page);
    assert.equal(row.message, expectedMessage(native));
    const got = await download(page, "#results a[download]");
    assert.equal(got.name, "BIG.PRN");
    assert.equal(await sha256(got.path), await sha256(native.files[0].path));
    await page.close();
  });

  test("Stop ends the run and offers nothing", { timeout: 120_000 }, async () => {
    const page = await openPage();
    await batch(page, async () => {
      await (await page.$("#files")).uploadFile(big);
      await page.waitForFunction(() => document.querySelector("#results progress")?.value > 0, { polling: "mutation", timeout: 0 });
      await page.click("#stop");
    });
    const [row] = await rows(page);
    assert.equal(row.message, "Stopped.");
    assert.deepEqual(row.links, []);
    await page.close();
  });
});

test("nothing was fetched from a network", () => {
  assert.ok(requests.length > 0, "no request was seen at all");
  const foreign = requests.filter((u) => !/^(file|data|blob):/.test(u));
  assert.deepEqual(foreign, []);
});
