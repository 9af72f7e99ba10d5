// Texts the page derives from the program's output and file names.

/**
 * What the program printed after its version line: the summary (its
 * leading CR dropped), one line per line it wrote.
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
