// The page reads the program's own summary: web/src/text.js's summaryOf and
// linesOf on what the native build writes for examples/RUN1.ZEL must give
// the counts this test makes itself from the results file and the .PRN, by
// the manual page's rule. Needs only Node and the native build, no browser
// and no npm library.
//
//   node web/test/texts.test.mjs --native build/zelstrip
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { BAD_SKIP, linesOf, skipRefused, summaryOf } from "../src/text.js";
import { onPurpose, programText } from "./texts.mjs";

const { values: opt } = parseArgs({ options: { native: { type: "string" } }, strict: false });
if (!opt.native) {
  console.error("usage: node web/test/texts.test.mjs --native PATH/zelstrip");
  process.exit(2);
}
const example = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "examples", "RUN1.ZEL");

// The lines of the section, from the opening marker line up to the closing
// one, and those of them that are data lines.
function section(text) {
  const lines = text.split(/\r?\n/);
  const start = lines.findIndex((l) => l.startsWith("*battery_test"));
  const end = lines.findIndex((l, i) => i > start && l.startsWith("*battery_test"));
  const inside = lines.slice(start, end);
  return { read: inside.length, data: inside.filter((l) => !l.startsWith("*")).length };
}

for (const skip of [1, 10, 65535]) {
  test(`the page reads the native summary at skip factor ${skip}`, () => {
    const dir = mkdtempSync(join(tmpdir(), "zelstrip-texts-test-"));
    try {
      copyFileSync(example, join(dir, "RUN1.ZEL"));
      const run = spawnSync(resolve(opt.native), ["RUN1", String(skip)], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
      assert.equal(run.status, 0, `the native build failed: ${run.stderr}`);
      const stdout = run.stdout.toString("latin1");
      assert.ok(stdout.startsWith(programText("kVersionLead")), `no version line first: ${JSON.stringify(stdout)}`);
      const summary = summaryOf(stdout);
      const lines = linesOf(summary);
      assert.ok(lines, `web/src/text.js's linesOf does not read the program's summary ${JSON.stringify(summary)}. ${onPurpose}`);
      const { read, data } = section(readFileSync(example, "latin1"));
      const prn = readFileSync(join(dir, "RUN1.PRN"), "latin1");
      const written = prn.split("\r\n").length - 1;
      assert.equal(written, Math.floor(data / skip), "the .PRN holds other data lines than the results file");
      assert.deepEqual(lines, { read, written }, `web/src/text.js reads other counts from ${JSON.stringify(summary)}. ${onPurpose}`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

// The page refuses a skip factor for the whole batch, before any file runs,
// by the program's own number rule and with its own text.
test("the page refuses the skip factors the native build refuses, with its text", () => {
  assert.equal(BAD_SKIP, programText("kBadSkipFactor"), `web/src/text.js's BAD_SKIP is not the program's text. ${onPurpose}`);
  const dir = mkdtempSync(join(tmpdir(), "zelstrip-texts-test-"));
  try {
    copyFileSync(example, join(dir, "RUN1.ZEL"));
    const skips = ["0", "1", "65535", "65536", "-0", "-1", "+7", "-", "+", "", " \t\n7", "7x", "x7", "00012", "000000000000065535", "99999999999999999999", "1e3", "\v3"];
    for (const skip of skips) {
      const run = spawnSync(resolve(opt.native), ["RUN1", skip], { cwd: dir, stdio: ["ignore", "pipe", "pipe"] });
      const refused = run.status !== 0 && run.stderr.toString().startsWith(BAD_SKIP);
      assert.equal(skipRefused(skip), refused, `the skip factor ${JSON.stringify(skip)}: the native build ${refused ? "refuses" : "takes"} it`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
