import puppeteer from "puppeteer-core";
import { mkdtempSync } from "node:fs";
const browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
const s = await browser.target().createCDPSession();
let begun = 0;
s.on("Browser.downloadWillBegin", (e) => { begun++; console.log("begin", e.suggestedFilename); });
const page = await browser.newPage();
await page.goto("file:///tmp/zw/zelstrip.html");
await page.waitForFunction(() => document.body.dataset.ready);
await page.$eval("#skip", (el) => (el.value = "5"));
await (await page.$("#files")).uploadFile(process.argv[2]);
await page.waitForFunction(() => document.body.dataset.state === "done");
for (let i = 0; i < 12; i++) {
  await s.send("Browser.setDownloadBehavior", { behavior: "allowAndName", downloadPath: mkdtempSync("/tmp/zw/dl"), eventsEnabled: true });
  await page.click("#results a[download]");
  await new Promise((r) => setTimeout(r, 300));
}
console.log("begun", begun);
await browser.close();
