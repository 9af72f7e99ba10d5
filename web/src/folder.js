// What a folder holds, as the items of a batch: every file in it, at any
// depth, whose name ends in .ZEL in any letter case, each with its path from
// the folder's own name ("TREE/a/RUN1.ZEL"); the other files are passed over
// and counted. A folder comes from the folder input (each File with its
// webkitRelativePath) or from a drop, through the entries of its items.
// Each path is made safe to unpack or save (safeParts) before it is shown.
import { freeName } from "./text.js";

/**
 * A file to convert and its path in what was chosen: its name alone for a
 * file chosen or dropped by itself.
 * @typedef {{ file: File, path: string }} Item
 *
 * What was gathered: the items (those of folders in their tree's order,
 * byPath), how many files were passed over for their names, the results
 * files the browser would not give (each path with why), and the
 * folders' names.
 * @typedef {{ items: Item[], passedOver: number, unreadable: { path: string, why: string }[], folders: string[] }} Gathered
 */

/** @param {string} name */
export const isResultsFile = (name) => /\.zel$/i.test(name);

/**
 * Two names in natural order, letter case aside: each run of digits by its
 * value, the rest by character; the same engine-wide, as no locale's
 * collation is asked for.
 * @param {string} a
 * @param {string} b
 */
function byName(a, b) {
  const [x, y] = [a.toLowerCase().match(/\d+|\D+/g) ?? [], b.toLowerCase().match(/\d+|\D+/g) ?? []];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] === y[i]) continue;
    const digits = /^\d/.test(x[i]) && /^\d/.test(y[i]);
    const [p, q] = digits ? [x[i].replace(/^0+/, ""), y[i].replace(/^0+/, "")] : [x[i], y[i]];
    if (digits && p.length !== q.length) return p.length - q.length;
    if (p !== q) return p < q ? -1 : 1;
  }
  return x.length - y.length;
}

/**
 * Items in the order of a file manager's tree: in each folder its files
 * first, then its subfolders, each in natural order ("run9" before
 * "run10") whatever the letter case, which breaks a tie last.
 * @param {Item} a
 * @param {Item} b
 */
export function byPath(a, b) {
  const [x, y] = [a.path.split("/"), b.path.split("/")];
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    if (x[i] === y[i]) continue;
    const [xFile, yFile] = [i === x.length - 1, i === y.length - 1];
    if (xFile !== yFile) return xFile ? -1 : 1;
    return byName(x[i], y[i]) || (x[i] < y[i] ? -1 : 1);
  }
  return x.length - y.length;
}

/**
 * The items of the folder input's `files`.
 * @param {File[]} files
 * @returns {Gathered}
 */
export function fromFolderInput(files) {
  const items = files.map((file) => ({ file, path: inputPath(file) }));
  const results = items.filter((item) => isResultsFile(item.file.name)).sort(byPath);
  const folders = [...new Set(items.map((item) => item.path.split("/")[0]))];
  return { items: results, passedOver: items.length - results.length, unreadable: [], folders };
}

/**
 * A folder input's file's path. Chromium gives each backslash of the
 * path as "/", so a file named "a\b.ZEL" comes at ".../a/b.ZEL": its own
 * name is put back at the end (a folder's name cannot be).
 * @param {File} file
 */
function inputPath({ name, webkitRelativePath: path }) {
  if (!path) return name;
  const at = path.length - name.length;
  return at > 0 && path[at - 1] === "/" && path.slice(at) === name.replaceAll("\\", "/") ? path.slice(0, at) + name : path;
}

/**
 * Every entry of `dir`: its reader gives them a batch at a time, and an
 * empty batch at the end.
 * @param {FileSystemDirectoryEntry} dir
 * @returns {Promise<FileSystemEntry[]>}
 */
async function entriesOf(dir) {
  const reader = dir.createReader();
  const all = [];
  for (;;) {
    /** @type {FileSystemEntry[]} */
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) return all;
    all.push(...batch);
  }
}

/**
 * @param {FileSystemEntry} entry a file's
 * @returns {Promise<File>}
 */
const fileOf = (entry) => new Promise((resolve, reject) => /** @type {FileSystemFileEntry} */ (entry).file(resolve, reject));

/**
 * Adds to `gathered` the results files under `dir`, at `path`, and counts
 * the others; ends early once `stopped()`.
 * @param {FileSystemDirectoryEntry} dir
 * @param {string} path
 * @param {Gathered} gathered
 * @param {() => boolean} stopped
 */
async function walk(dir, path, gathered, stopped) {
  for (const entry of await entriesOf(dir)) {
    if (stopped()) return;
    const at = `${path}/${entry.name}`;
    if (entry.isDirectory) await walk(/** @type {FileSystemDirectoryEntry} */ (entry), at, gathered, stopped);
    else if (!isResultsFile(entry.name)) gathered.passedOver++;
    else await take(entry, at, gathered);
  }
}

/**
 * Adds the results file of `entry` at `path` to `gathered`, or, where the
 * browser will not give it (a symbolic link it does not follow, a file
 * gone meanwhile), notes it with why.
 * @param {FileSystemEntry} entry
 * @param {string} path
 * @param {Gathered} gathered
 */
async function take(entry, path, gathered) {
  try {
    gathered.items.push({ file: await fileOf(entry), path });
  } catch (e) {
    gathered.unreadable.push({ path, why: e instanceof Error ? `${e.name}: ${e.message}` : String(e) });
  }
}

/**
 * The items of a drop's entries: a file dropped by itself is taken
 * whatever its name, as a file chosen is; a folder is walked.
 * @param {FileSystemEntry[]} entries
 * @param {() => boolean} stopped
 * @returns {Promise<Gathered>}
 */
export async function fromEntries(entries, stopped) {
  /** @type {Item[]} */
  const files = [];
  /** @type {Gathered} */
  const gathered = { items: [], passedOver: 0, unreadable: [], folders: [] };
  for (const entry of entries) {
    if (stopped()) break;
    if (entry.isDirectory) {
      gathered.folders.push(entry.name);
      await walk(/** @type {FileSystemDirectoryEntry} */ (entry), entry.name, gathered, stopped);
    } else {
      files.push({ file: await fileOf(entry), path: entry.name });
    }
  }
  gathered.items = [...files, ...gathered.items.sort(byPath)];
  return gathered;
}

// What each part of a path that could lead elsewhere becomes: a part of
// dots alone or empty ("..", ".", "", a leading "/"; Windows drops a name's
// trailing dots, so "..." names the folder itself there) has each character
// replaced, and so have a backslash, a control character and a drive's
// colon ("C:") in any part, which extractors take for a folder's separator,
// read as commands to the terminal, or as the root of a drive.
export const STAND_IN = "_";
/** @param {string} part */
const safePart = (part) =>
  /^\.*$/.test(part)
    ? STAND_IN.repeat(Math.max(part.length, 1))
    // eslint-disable-next-line no-control-regex
    : part.replace(/[\\\u0000-\u001f\u007f-\u009f]/g, STAND_IN).replace(/^([A-Za-z]):/, `$1${STAND_IN}`);

/**
 * The parts of `path` ("/" between them) as a zip's member, a row and a
 * folder saved into hold them, each kept inside the folder it is unpacked
 * or saved into, and whether any was changed.
 * @param {string} path
 */
export function safeParts(path) {
  const parts = path.split("/").map(safePart);
  return { parts, changed: parts.join("/") !== path };
}

/**
 * `path` as the person reads it, each control character shown by its
 * picture (U+2400 on).
 * @param {string} path
 */
// eslint-disable-next-line no-control-regex
export const visible = (path) => path.replace(/[\u0000-\u001f\u007f]/g, (c) => String.fromCharCode(c === "\u007f" ? 0x2421 : 0x2400 + c.charCodeAt(0)));

/**
 * The .PRN's name for a results file named `name`: its extension (from its
 * last dot) replaced by .PRN, or .PRN added, as the program names it.
 * @param {string} name
 */
export const prnName = (name) => `${name.lastIndexOf(".") < 0 ? name : name.slice(0, name.lastIndexOf("."))}.PRN`;

/**
 * The zip's member names for `paths` (each a list of safe parts, the file's
 * name last): a file's name that a folder or a file before it has taken in
 * its folder, in any letter case, gets " (2)", " (3)" … (freeName), as
 * saving into a folder gives it, and as a folder where letter case is not
 * told apart needs.
 * @param {string[][]} paths
 */
export function memberNames(paths) {
  /** @type {Map<string, Set<string>>} */
  const taken = new Map(); // each folder (lower case) -> the names in it (lower case)
  const namesIn = (/** @type {string[]} */ dir) => {
    const key = dir.join("/").toLowerCase();
    const names = taken.get(key) ?? new Set();
    taken.set(key, names);
    return names;
  };
  for (const parts of paths) parts.slice(0, -1).forEach((part, i) => namesIn(parts.slice(0, i)).add(part.toLowerCase()));
  return paths.map((parts) => [...parts.slice(0, -1), freeName(parts[parts.length - 1], namesIn(parts.slice(0, -1)))].join("/"));
}
