// Texts the page derives from the program's output and file names.

/**
 * What the program printed after its version line: the summary (its
 * leading CR dropped), one line per line it wrote. The program's texts stand
 * in src/texts.h; Page.SummaryReader (web/test/texts.test.mjs) holds this
 * and linesOf to what the native build writes.
 * @param {string} stdout
 */
export function summaryOf(stdout) {
  const eol = stdout.indexOf("\n");
  const rest = eol < 0 ? "" : stdout.slice(eol + 1);
  return rest.split(/\r\n|\r|\n/).filter((line) => line !== "").join("\n");
}

/**
 * What the page says of a run that did not end by itself: the browser did
 * not make the module a running program (for want of memory, a RangeError),
 * or the program stopped.
 * @param {import("./protocol.js").Failure} failure
 */
export function failureText({ stage, name, message }) {
  if (stage === "run") return `zelstrip stopped: ${message}`;
  if (name !== "RangeError" && !/out of memory/i.test(message)) return `zelstrip could not start: ${message}`;
  return `zelstrip could not start: the browser did not give it the memory it needs (${message}). Close other tabs or programs, then convert the file again.`;
}

/**
 * `name`, or where a name in `taken` (lower case) is the same in any letter
 * case, with " (2)", " (3)" ... before the extension: the name a zip member
 * or a file saved into a folder is given, as a folder where case is not told
 * apart would need. The name given is added to `taken`.
 * @param {string} name
 * @param {Set<string>} taken
 */
export function freeName(name, taken) {
  const dot = name.lastIndexOf(".");
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const ext = dot > 0 ? name.slice(dot) : "";
  let candidate = name;
  for (let n = 2; taken.has(candidate.toLowerCase()); n++) candidate = `${stem} (${n})${ext}`;
  taken.add(candidate.toLowerCase());
  return candidate;
}

/**
 * A size in bytes for people: "512 bytes", "1.5 MB".
 * @param {number} n
 */
export function formatBytes(n) {
  if (n < 1000) return `${n} bytes`;
  const units = ["kB", "MB", "GB", "TB"];
  let value = n;
  let unit = -1;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  return `${value.toFixed(value < 10 ? 1 : 0)} ${units[unit]}`;
}

/**
 * A value of the chart or its summary: at most nine decimals, "–" for none.
 * @param {number | null} v
 */
export const formatValue = (v) => (v !== null && Number.isFinite(v) ? String(Math.round(v * 1e9) / 1e9) : "–");

/**
 * A batch's tally: its files, how many were converted, failed or stopped,
 * how many others a folder held that were passed over, how many results
 * files the browser would not give, the lines read and written in all, and
 * each failure (or results file not given) with its path and text.
 * @typedef {{ files: number, converted: number, failed: number, stopped: number, passedOver: number, unreadable: number,
 *   read: number, written: number, failures: { path: string, text: string }[] }} Tally
 */

/** @type {(n: number, one: string) => string} "1 file", "2 files" */
const counted = (n, one) => `${n} ${one}${n === 1 ? "" : "s"}`;

/**
 * What a folder's files passed over were: `other` files that are no
 * results files, `unreadable` results files the browser would not give.
 * @param {number} other
 * @param {number} unreadable
 * @param {string} otherWhy
 */
function passedText(other, unreadable, otherWhy) {
  const parts = [];
  if (other) parts.push(`${counted(other, "other file")} passed over${otherWhy}`);
  if (unreadable) parts.push(`${counted(unreadable, "results file")} passed over (the browser would not give ${unreadable === 1 ? "it" : "them"})`);
  return parts.join("; ");
}

/**
 * The lines a run's summary ("Read N lines, wrote M lines.") counts, or
 * null where it has none. The pattern follows the summary's parts in
 * src/texts.h (kSummaryLead, kSummaryMiddle, kSummaryTail); a change there
 * is one here too, as CONTRIBUTING.md's "Making a change" tells.
 * @param {string} summary
 */
export function linesOf(summary) {
  const match = /Read (\d+) lines?, wrote (\d+) lines?\./.exec(summary);
  return match ? { read: Number(match[1]), written: Number(match[2]) } : null;
}

/**
 * The summary of a batch that has ended.
 * @param {Tally} t
 */
export function batchText(t) {
  const parts = [`${t.converted} converted`];
  if (t.failed) parts.push(`${t.failed} failed`);
  if (t.stopped) parts.push(`${t.stopped} stopped`);
  const passed = t.passedOver || t.unreadable ? `; ${passedText(t.passedOver, t.unreadable, " (no .ZEL)")}` : "";
  const lead = t.stopped ? "Stopped" : "Finished";
  return `${lead} ${counted(t.files, "file")}: ${parts.join(", ")}${passed}. Read ${t.read} lines, wrote ${t.written} lines.`;
}

/**
 * What the page says of folders that hold no results file the browser
 * gives.
 * @param {{ passedOver: number, unreadable: unknown[], folders: string[] }} gathered
 */
export function nothingText({ passedOver, unreadable, folders }) {
  const which = folders.length === 0 ? "The folder chosen" : `The folder${folders.length > 1 ? "s" : ""} ${folders.join(", ")}`;
  const holds = folders.length > 1 ? "hold" : "holds";
  if (passedOver === 0 && unreadable.length === 0) return `${which} ${holds} no files.`;
  const what = unreadable.length ? "no results files (.ZEL) the browser gives" : "no results files (.ZEL)";
  return `${which} ${holds} ${what}: ${passedText(passedOver, unreadable.length, "")}.`;
}
