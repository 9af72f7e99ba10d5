#!/usr/bin/env node
// Times the page converting one results file end to end in headless
// Chromium: from choosing the file to the .PRN saved by a download. Prints
// the seconds of each run and their median, for bench/run.sh to set beside
// the native build's.
//
//   node web/bench/page-bench.mjs --html PATH/zelstrip.html --file PATH/BIG.ZEL [--skip 1] [--runs 3] [--out PATH]
//
// --out keeps the last run's .PRN there, for comparing with the native one.
import { copyFileSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";

const { values: opt } = parseArgs({
  options: {
    html: { type: "string" },
    file: { type: "string" },
    skip: { type: "string", default: "1" },
    runs: { type: "string", default: "3" },
    out: { type: "string" },
    chromium: { type: "string", default: process.env.CHROMIUM ?? "/usr/bin/chromium" },
  },
});
if (!opt.html || !opt.file) {
  console.error("usage: node web/bench/page-bench.mjs --html PATH/zelstrip.html --file PATH/NAME.ZEL [--skip N] [--runs N]");
  process.exit(2);
}
const puppeteer = (await import("puppeteer-core")).default;

const work = mkdtempSync(join(tmpdir(), "zelstrip-page-bench-"));
const args = ["--headless=new", "--no-first-run", "--disable-gpu"];
if (process.getuid?.() === 0) args.push("--no-sandbox");
const browser = await puppeteer.launch({ executablePath: opt.chromium, headless: true, args, userDataDir: join(work, "profile"), env: { ...process.env, HOME: work, LC_ALL: "C.UTF-8" } });
const cdp = await browser.target().createCDPSession();
let finished = null;
cdp.on("Browser.downloadProgress", ({ state }) => {
  if (state === "completed" || state === "canceled") finished?.(state);
});

const times = [];
try {
  for (let run = 0; run < Number(opt.runs); run++) {
    const dir = mkdtempSync(join(work, "dl-"));
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: dir, eventsEnabled: true });
    const page = await browser.newPage();
    await page.goto(pathToFileURL(resolve(opt.html)).href);
    await page.waitForFunction(() => document.body.dataset.ready === "yes");
    await page.$eval("#skip", (el, v) => (el.value = v), opt.skip);
    const saved = new Promise((res) => (finished = res));
    const start = performance.now();
    await (await page.$("#files")).uploadFile(resolve(opt.file));
    await page.waitForFunction(() => document.body.dataset.batches === "1", { timeout: 0, polling: "mutation" });
    const link = await page.$("#results a[download]");
    if (!link) throw new Error(`no .PRN: ${await page.$eval("#results", (el) => el.innerText)}`);
    await link.focus();
    await page.keyboard.press("Enter");
    const state = await saved;
    const seconds = (performance.now() - start) / 1000;
    if (state !== "completed") throw new Error("the download was canceled");
    times.push(seconds);
    console.log(`run ${run + 1}: ${seconds.toFixed(3)} s`);
    if (opt.out) {
      const [saved] = readdirSync(dir);
      copyFileSync(join(dir, saved), opt.out);
    }
    await page.close();
    rmSync(dir, { recursive: true, force: true });
  }
} finally {
  await browser.close();
  rmSync(work, { recursive: true, force: true });
}
times.sort((a, b) => a - b);
const mid = times.length >> 1;
const median = times.length % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
console.log(`page ${opt.file} (${statSync(opt.file).size} bytes, skip ${opt.skip}): median ${median.toFixed(3)} s of ${times.length}`);
