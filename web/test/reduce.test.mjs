// The chart's reducer module, fed as the page feeds it (web/src/reduce.js,
// bytes cut anywhere), against the plain reduction of web/test/figures.mjs:
// the forms a number can take, what makes a column not numeric, and files
// of mixed lines, separators and line ends, past the point where buckets
// merge. Needs only Node, no browser and no npm library.
//
//   node web/test/reduce.test.mjs --reduce build-wasm/zelstrip_reduce.wasm
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { parseArgs } from "node:util";
import { Reducer } from "../src/reduce.js";
import { referenceFigures } from "./figures.mjs";

const { values: opt } = parseArgs({ options: { reduce: { type: "string" } }, strict: false });
if (!opt.reduce) {
  console.error("usage: node web/test/reduce.test.mjs --reduce PATH/zelstrip_reduce.wasm");
  process.exit(2);
}
const module = new WebAssembly.Module(readFileSync(opt.reduce));

// A small deterministic generator, so that a failing case can be had again.
function generator(seed) {
  let state = seed;
  return (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
}

// The reducer's figures for `text`, handed over in pieces of the sizes
// `cut` gives.
function reduce(text, cut) {
  const bytes = Buffer.from(text, "latin1");
  const reducer = new Reducer(module);
  for (let at = 0; at < bytes.length; ) {
    const end = Math.min(bytes.length, at + cut());
    reducer.feed(new Uint8Array(bytes.subarray(at, end)));
    at = end;
  }
  const { names, ...figures } = reducer.finish();
  const plain = (column) => column && Object.fromEntries(Object.entries(column).map(([k, v]) => [k, Array.from(v)]));
  return { ...figures, series: figures.series.map(plain) };
}

const assertReduces = (text, message, cut = () => 1 << 20) => assert.deepEqual(reduce(text, cut), referenceFigures(Buffer.from(text, "latin1")), message);

const NUMBERS = ["0", "-0", "+0", "0.000", "-0.0", "7", "-21.75", "+3", ".5", "-.25", "5.", "3.14159", "0.001", "1e5",
  "1.5E-3", "2e+2", "1e22", "1e23", "4.9e-324", "1e-400", "-1e-400", "123456789012345", "1234567890123456",
  "12345678901234567", "9007199254740993", "0000000000000001.5", "0.1234567890123456789", "99999999999999.9",
  "0.000000000000001", "307424689905.24125", "2458364175272237.3", "179769313486231570000000000000000000000000000000000000000000000000000000000000000000000000000000000" +
  "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000" +
  "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"];
const NOT_NUMBERS = ["abc", "-", "+", ".", "-.", "1.2.3", "1e", "1e+", "e5", "1x", "x1", "nan", "NaN", "Infinity",
  "-Infinity", "1e400", "0x10", "1_000", "\xff", "1,5e"];

test("every form of a number is read as Number() reads it", () => {
  // Each form on a line of its own, with the line number beside it, and
  // all of them as the columns of one line.
  assertReduces(NUMBERS.map((n, i) => `${i} ${n}\r\n`).join(""), "one per line");
  assertReduces(`${NUMBERS.join(" ")}\n${NUMBERS.slice().reverse().join("\t")}\n`, "all in a line");
});

test("a field that is not a number takes its column out of the chart, wherever it stands", () => {
  for (const word of NOT_NUMBERS) {
    for (const text of [`${word} 1\r\n2 3\r\n`, `1 2\n3 ${word}\n4 5\n`, `1;2;3\n4;5;6${word}\n`]) {
      assertReduces(text, JSON.stringify(text));
    }
  }
});

test("lines of any make, cut anywhere, give the plain reduction", () => {
  const separators = [" ", "  ", "\t", ",", ";", " , ", "\r", " ;\t"];
  for (let seed = 1; seed <= 60; seed++) {
    const random = generator(seed);
    const columns = 1 + random(6);
    const lines = random(3) === 0 ? random(20) : random(12000); // past 4096 lines buckets merge
    const stray = [1e9, 3000, 2][random(3)]; // how rarely a field is no number
    let text = "";
    for (let i = 0; i < lines; i++) {
      if (random(5) === 0) text += separators[random(separators.length)];
      const fields = random(10) === 0 ? random(8) : columns; // short, long and empty lines
      for (let c = 0; c < fields; c++) {
        const pool = random(stray) === 0 ? NOT_NUMBERS : NUMBERS.slice(0, -1);
        text += (c > 0 ? separators[random(separators.length)] : "") + pool[random(pool.length)];
      }
      if (random(6) === 0) text += separators[random(separators.length)];
      text += random(2) ? "\r\n" : "\n";
    }
    if (random(3) === 0) text = text.slice(0, Math.max(0, text.length - 1 - random(3))); // no last line end
    assertReduces(text, `seed ${seed}`, () => 1 + random(5000));
  }
});

test("a field longer than a number can be, and a line longer than the input area, cut anywhere", () => {
  const random = generator(7);
  const long = (n, byte) => Buffer.alloc(n, byte).toString("latin1");
  const text = [
    "1 2 3",
    `4 ${long(17_000_000, "7")} 6`, // one field past every area: no number
    `7 8 ${long(5000, "x")}`,
    `${"1 ".repeat(4_500_000)}`, // a line of 9 MB, its fields past the columns
    "10 11 12",
    "",
  ].join("\r\n");
  assertReduces(text, "cut in pieces of up to 3 MB", () => 1 + random(3 << 20));
  assertReduces(text, "cut in pieces of 8 MiB", () => 8 << 20);
});

test("a field of 4096 bytes is read as a number, one of 4097 is no number, whether a piece cuts it or not", () => {
  const random = generator(11);
  const spelled = (n) => `${"0".repeat(n - 3)}1.5`; // a number of n bytes, 1.5
  for (const bytes of [4095, 4096, 4097, 5000]) {
    for (const sign of ["", "-"]) {
      const field = sign + spelled(bytes - sign.length);
      const text = `1 2\n3 ${field}\n5 6\n`;
      assertReduces(text, `${bytes} bytes, whole`);
      assertReduces(text, `${bytes} bytes, cut anywhere`, () => 1 + random(700));
    }
  }
});

test("more than 32 columns: the first 32 are charted, whatever the later ones hold", () => {
  const row = (n, at = () => "1") => Array.from({ length: n }, (_, i) => at(i)).join(" ");
  const cases = [
    ["40 columns from the first line", `${row(40, (i) => String(i))}\n${row(40, (i) => String(-i))}\n`],
    ["3 columns, then lines of 40", `1 2 3\n${row(40)}\n${row(40)}\n`],
    ["words past the 32nd column", `${row(33)}\n${row(32)} word\n${row(40, (i) => (i >= 32 ? "x" : "2"))}\n`],
    ["a word in the 32nd column", `${row(33)}\n${row(31)} word more\n`],
  ];
  for (const [what, text] of cases) {
    assertReduces(text, what);
    assertReduces(text, `${what}, cut in bytes`, () => 1);
  }
});

test("the column names: the section's first comment line with a word for each column, by the extractor's line rule", () => {
  const names = ["time_s", "voltage_V", "current_A"];
  const cases = [
    ["*battery_test\r\n* time_s voltage_V current_A\r\n", true, names],
    ["head\n*battery_test v2\n* two words\n*\ttime_s;voltage_V,current_A\n", true, names],
    ["* a b c\n*battery_test\n* time_s voltage_V current_A\n", true, names], // a comment before the section is not taken
    ["* time_s voltage_V current_A\n*battery_test\n1 2 3\n", true, null],
    ["*battery_test\n*battery_test end\n* time_s voltage_V current_A\n", true, null], // the closing marker ends the search
    ["*BATTERY_TEST\n* time_s voltage_V current_A\n", true, null], // a marker in another letter case is none
    ["*battery_test\n*Battery_Test\n* time_s voltage_V current_A\n", true, names], // nor does it close the section
    ["*battery_te\rst\r\n* time_s voltage_V current_A\r\n", true, names], // a CR in the marker is dropped, as the program reads it
    ["*battery_test\n\x1a* time_s voltage_V current_A\n", true, null], // after a Ctrl-Z
    ["*battery_test\r\n* zeit_s spannung_µV strom_A", true, ["zeit_s", "spannung_µV", "strom_A"]],
    ["*battery_test\r\n* time_s voltage_V current_A", false, null], // a line the head cuts
    ["*battery_test\r\n* time_s voltage_V current_A\r\n1 2", false, names],
  ];
  for (const [head, whole, want] of cases) {
    const reducer = new Reducer(module);
    reducer.feed(new Uint8Array(Buffer.from("1 2 3\r\n")));
    assert.deepEqual(reducer.finish(new Uint8Array(Buffer.from(head)), whole).names, want, JSON.stringify(head));
  }
});
