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
 * A batch's tally: its files, how many were converted, converted with no
 * section found (`empty`, counted apart), failed or stopped, how many others a folder
 * held that were passed over, how many results files the browser would not
 * give, the lines read and written in all, each failure (or results file
 * not given) with its path and text, and each .PRN saved into the folder
 * chosen under another name than its own, as `[own name, name given]`.
 * @typedef {{ files: number, converted: number, empty: number, failed: number, stopped: number, passedOver: number, unreadable: number,
 *   read: number, written: number, failures: { path: string, text: string }[], renamed: [string, string][] }} Tally
 */

/** @type {(n: number, one: string) => string} "1 file", "2 files" */
export const counted = (n, one) => `${n} ${one}${n === 1 ? "" : "s"}`;

/**
 * The program's refusal of a skip factor out of range (kBadSkipFactor in
 * src/texts.h; Page.SummaryReader holds the two alike).
 */
export const BAD_SKIP = "*error* skip factor must be 1 to 65535";

/**
 * Whether the program refuses the skip factor `text`, by its own number
 * rule: white space passed over, then a sign and digits; no digits keep the
 * preset 1, what follows the digits is ignored, and a number outside 1 to
 * 65535 (or with a minus) is refused.
 * @param {string} text
 */
export function skipRefused(text) {
  const match = /^[ \t\n\v\f\r]*([+-]?)(\d*)/.exec(text);
  const digits = match?.[2] ?? "";
  if (digits === "") return false;
  const value = digits.replace(/^0+/, "");
  return match?.[1] === "-" || value === "" || value.length > 5 || Number(value) > 65535;
}

/**
 * Whether a run whose summary counts `lines` found no section: a section's
 * lines, its opening marker line among them, are the lines read.
 * @param {{ read: number, written: number }} lines
 */
export const noSection = ({ read }) => read === 0;

/** The mark of a row whose run found no section. */
export const NO_SECTION = "No *battery_test section was found: the .PRN is empty.";

/** What the page says of the `n` converted files that had no section. */
const emptyText = (/** @type {number} */ n) =>
  `${n} had no *battery_test section: ${n === 1 ? "its .PRN is empty" : "their .PRN files are empty"}.`;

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
  const passed = t.passedOver || t.unreadable ? `; ${passedText(t.passedOver, t.unreadable, " (no .ZEL)")}` : "";
  const lead = t.stopped ? `Stopped after ${t.files - t.stopped} of ${counted(t.files, "file")}` : `Finished ${counted(t.files, "file")}`;
  const sentences = [`${lead}: ${parts.join(", ")}${passed}.`];
  if (t.empty) sentences.push(emptyText(t.empty));
  if (t.renamed.length) sentences.push(renamedText(t.renamed));
  sentences.push(`Read ${counted(t.read, "line")}, wrote ${counted(t.written, "line")}.`);
  return sentences.join(" ");
}

/**
 * What the page says of the .PRN files saved under other names than their
 * own, each `[own name, name given]`, as the folder had their names.
 * @param {[string, string][]} renamed
 */
function renamedText(renamed) {
  const [[own, given]] = renamed;
  if (renamed.length === 1) return `1 saved under a new name, ${given}: the folder had ${own} already.`;
  return `${renamed.length} saved under new names (${given} for ${own}, …): the folder had them already.`;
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

/**
 * What the page says was chosen or dropped: a file by its name, files by
 * their number, folders by their names.
 * @param {{ items: { path: string }[], folders: string[] }} gathered
 */
export function chosenText({ items, folders }) {
  if (folders.length > 0) return `Chosen: the folder${folders.length > 1 ? "s" : ""} ${folders.join(", ")} (${counted(items.length, "results file")}).`;
  return `Chosen: ${items.length === 1 ? items[0].path : counted(items.length, "file")}.`;
}
