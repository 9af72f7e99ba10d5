// What a folder holds, as the items of a batch: every file in it, at any
// depth, whose name ends in .ZEL in any letter case, each with its path from
// the folder's own name ("TREE/a/RUN1.ZEL"); the other files are passed over
// and counted. A folder comes from the folder input (each File with its
// webkitRelativePath) or from a drop, through the entries of its items.

/**
 * A file to convert and its path in what was chosen: its name alone for a
 * file chosen or dropped by itself.
 * @typedef {{ file: File, path: string }} Item
 *
 * What was gathered: the items (those of folders in the order of their
 * paths), how many files were passed over, and the folders' names.
 * @typedef {{ items: Item[], passedOver: number, folders: string[] }} Gathered
 */

/** @param {string} name */
export const isResultsFile = (name) => /\.zel$/i.test(name);

/** @type {(a: Item, b: Item) => number} */
const byPath = (a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0);

/**
 * The items of the folder input's `files`.
 * @param {File[]} files
 * @returns {Gathered}
 */
export function fromFolderInput(files) {
  const items = files.map((file) => ({ file, path: file.webkitRelativePath || file.name }));
  const results = items.filter((item) => isResultsFile(item.file.name)).sort(byPath);
  const folders = [...new Set(items.map((item) => item.path.split("/")[0]))];
  return { items: results, passedOver: items.length - results.length, folders };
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
    else gathered.items.push({ file: await fileOf(entry), path: at });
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
  const gathered = { items: [], passedOver: 0, folders: [] };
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

/**
 * The folder part of an item's path, with its slash ("TREE/a/"), or "".
 * @param {string} path
 */
export const folderOf = (path) => path.slice(0, path.lastIndexOf("/") + 1);
