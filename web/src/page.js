// The page: takes results files from the pickers or a drop, a file at a time
// or a folder of them, runs zelstrip on each in a worker, in order (small
// files a few at a time), and offers the .PRN files it made, or saves them
// into a folder the user chose, each at its results file's path in the
// folder it came from.
import "./language.js";
import { chartOnDemand, showChart } from "./chart.js";
import { HEAD_BYTES, NotKept, Retried, STALL_MS, convert, readEarly, startSpares, stop, zipAsMade } from "./convert.js";
import { el } from "./dom.js";
import { STAND_IN, fromEntries, fromFolderInput, memberNames, prnName, safeParts, visible } from "./folder.js";
import { messageOf } from "./protocol.js";
import { reduceBlob } from "./reduce.js";
import { openStore } from "./store.js";
import { BAD_SKIP, NO_SECTION, batchText, chosenText, counted, failureText, formatBytes, linesOf, noSection, nothingText, skipRefused, summaryOf } from "./text.js";

/** @typedef {import("./convert.js").Converted} Converted */
/** @typedef {import("./convert.js").Made} Made */
/**
 * The .PRN files a batch made in memory, each at its path's parts, and
 * their zip under way where there are two or more.
 * @typedef {{ made: { parts: string[], blob: Blob }[], zip: ReturnType<typeof zipAsMade> | null }} Offered
 */
/** @typedef {import("./folder.js").Item} Item */
/** @typedef {import("./folder.js").Gathered} Gathered */
/** @typedef {import("./text.js").Tally} Tally */
/** @typedef {{ row: HTMLLIElement, progress: HTMLProgressElement, message: HTMLParagraphElement }} Row a file's row */
/**
 * Where an item goes: its path made safe (safeParts), as its row shows it,
 * whether that changed it, its folder's parts, its .PRN's name, and the
 * name it is saved under in a folder chosen, which is the zip's
 * (memberNames): a name a subfolder of the batch needs there is left to it,
 * as the files of a folder come before its subfolders.
 * @typedef {{ shown: string, changed: boolean, dir: string[], output: string, saved: string }} Place
 */
/**
 * How a file's conversion ended: its outputs offered (none where it
 * failed), what it read and wrote, and the text of its failure.
 * @typedef {{ outputs: Made[], lines: { read: number, written: number } | null, failure: string | null }} Outcome
 */
/**
 * The chart of a file's first .PRN, made by the `reducer` module: drawn
 * `now`, from the figures the sink worker reduces as the .PRN is written,
 * or else when the user asks for it, from the .PRN read again then.
 * @typedef {{ reducer: WebAssembly.Module, now: boolean }} Chart
 */

/**
 * The page's element `id`, which is a `type`.
 * @template {HTMLElement} E
 * @param {string} id
 * @param {{ new (): E, prototype: E }} type
 * @returns {E}
 */
function byId(id, type) {
  const node = document.getElementById(id);
  if (!(node instanceof type)) throw new Error(`the page has no ${type.name} #${id}`);
  return node;
}
const form = byId("form", HTMLFormElement);
const [skipField, picker, treePicker, chartBox] = ["skip", "files", "tree", "chart"].map((id) => byId(id, HTMLInputElement));
const [filesButton, treeButton, folderButton, downloadsButton, againButton, stopButton] = ["files-button", "tree-button", "folder", "downloads", "again", "stop"].map((id) =>
  byId(id, HTMLButtonElement),
);
const [folderLine, chosenLine, statusLine, busyNote, storeNote, allLine] = ["folder-line", "chosen", "status", "busy-note", "store-note", "all"].map((id) =>
  byId(id, HTMLParagraphElement),
);
const dropZone = byId("drop", HTMLDivElement);
const resultsList = byId("results", HTMLOListElement);
const failureList = byId("failures", HTMLUListElement);
const batchBox = byId("batch", HTMLDivElement);
const batchBar = byId("batch-bar", HTMLProgressElement);
const batchLine = byId("batch-text", HTMLParagraphElement);

/** @param {string} id the <script> element that holds a module in base64 */
function moduleBytes(id) {
  const bin = atob((byId(id, HTMLScriptElement).textContent ?? "").trim());
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

const modulePromise = WebAssembly.compile(moduleBytes("zelstrip-wasm"));
const reducerPromise = WebAssembly.compile(moduleBytes("reduce-wasm"));

/** @type {import("./store.js").Store | null} */
let store = null; // the page's folder on disk, where it has one
/** @type {FileSystemDirectoryHandle | null} */
let folder = null; // the folder the user chose, if any
/** @type {Gathered | null} */
let lastBatch = null;
/** @type {string[]} */
let objectUrls = [];
let stopped = false;

/**
 * A link that downloads `blob` as `name`.
 * @param {string} name
 * @param {Blob} blob
 * @param {string} [label]
 */
function downloadLink(name, blob, label) {
  const url = URL.createObjectURL(blob);
  objectUrls.push(url);
  const link = el("a", { href: url, download: name, className: "download" }, label ?? `Download ${name} (${formatBytes(blob.size)})`);
  link.dataset.bytes = String(blob.size);
  return link;
}

/**
 * Where `item` goes.
 * @param {Item} item
 * @returns {Place}
 */
function placeOf({ path }) {
  const { parts, changed } = safeParts(path);
  const output = prnName(parts[parts.length - 1]);
  return { shown: parts.join("/"), changed, dir: parts.slice(0, -1), output, saved: output };
}

/**
 * The row of `item`, waiting: its path in what was chosen, made safe at
 * `place`, and what was changed, if anything.
 * @param {Item} item
 * @param {Place} place
 * @returns {Row}
 */
function addRow({ file, path }, { shown, changed }) {
  const progress = el("progress", { max: file.size || 1, value: 0 });
  progress.setAttribute("aria-label", `Progress of ${shown}`);
  const message = el("p", { className: "message" }, "Waiting…");
  const row = el("li", { className: "waiting" }, el("div", { className: "name" }, shown), progress, message);
  if (changed) {
    const why = `"${STAND_IN}" stands for each part or character that could lead out of the folder it is unpacked or saved into`;
    row.insertBefore(el("p", { className: "renamed" }, `Name changed from ${visible(path)}: ${why}.`), message);
  }
  resultsList.append(row);
  return { row, progress, message };
}

/**
 * An LF file's .PRN may be twice its size: each LF becomes CR LF.
 * @param {number} size
 */
const roomFor = (size) => 2 * size + (16 << 20);

/**
 * Where a run's output goes: the folder chosen (at the item's folder path
 * in it, `dir`), else the page's folder on disk where it has room, else
 * memory; and why, where that is not the page's usual place.
 * @param {Item} item
 * @param {string[]} dir
 * @returns {Promise<{ target: import("./protocol.js").Target, note: string | null }>}
 */
async function targetFor({ file }, dir) {
  if (folder) return { target: { kind: "folder", folder, path: dir }, note: null };
  if (store && (await store.hasRoom(roomFor(file.size)))) return { target: store.target(), note: null };
  return { target: { kind: "memory" }, note: store ? "Kept in memory: the browser's storage on disk has no room for it." : null };
}

/**
 * Runs `attempt`, again each time the user retries it, and where the
 * browser did not keep the .PRN (a browser just started may not yet keep
 * a big one; a little later it does), once more three seconds later.
 * @param {() => Promise<Converted>} attempt
 * @param {Row} view
 */
async function withRetry(attempt, view) {
  let notKept = false;
  for (;;) {
    try {
      return await attempt();
    } catch (e) {
      if (stopped || !(e instanceof Retried || (e instanceof NotKept && !notKept))) throw e;
      view.message.textContent = "Converting again…";
      view.row.dataset.attempts = String(Number(view.row.dataset.attempts ?? "1") + 1);
      view.progress.value = 0;
      if (e instanceof NotKept) {
        notKept = true;
        await new Promise((resume) => setTimeout(resume, 3000));
        if (stopped) throw e;
      }
    }
  }
}

let stallNotes = 0; // for the notes' ids

/**
 * What shows in `view` while its conversion makes no progress: a note in
 * words, with Stop (the batch) and Retry (this file again, from its start,
 * through `handle`). `stalled` false takes it away.
 * @param {Row} view
 * @param {import("./convert.js").Handle} handle
 * @returns {(stalled: boolean) => void}
 */
function stallNote(view, handle) {
  /** @type {HTMLDivElement | null} */
  let note = null;
  return (stalled) => {
    if (note?.contains(document.activeElement)) stopButton.focus();
    note?.remove();
    note = null;
    if (!stalled) return;
    const why = `No progress for ${STALL_MS / 1000} s: the browser has handed over no more of the file, and taken no more of its .PRN.`;
    const text = el("p", { className: "note", id: `stall-${++stallNotes}` }, `${why} Retry converts this file again from its start; Stop ends the batch.`);
    const buttons = [
      el("button", { type: "button", className: "stop", onclick: () => stopButton.click() }, "Stop"),
      el("button", { type: "button", className: "retry", onclick: () => handle.retry() }, "Retry"),
    ];
    for (const button of buttons) button.setAttribute("aria-describedby", text.id);
    note = el("div", { className: "stalled" }, text, ...buttons);
    view.message.after(note);
  };
}

/**
 * The .PRN saved at `savedAs` in `chosen`, the folder the user chose.
 * @param {FileSystemDirectoryHandle} chosen
 * @param {string} savedAs
 */
async function savedFile(chosen, savedAs) {
  const parts = savedAs.split("/");
  let dir = chosen;
  for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part);
  return (await dir.getFileHandle(parts[parts.length - 1])).getFile();
}

/**
 * Shows in `view` what the run of `item` said and how it ended, and offers
 * its outputs (saved, if so, into `chosen`), the first with its `chart`
 * when it has one.
 * @param {Converted} result
 * @param {Item} item
 * @param {Row} view
 * @param {Chart | null} chart
 * @param {FileSystemDirectoryHandle | null} chosen
 * @returns {Outcome}
 */
function showResult(result, { file }, view, chart, chosen) {
  const lines = [];
  const summary = summaryOf(result.stdout);
  if (result.stderr !== "") lines.push(result.stderr);
  if (summary !== "") lines.push(summary);
  if (result.failure !== null) lines.push(failureText(result.failure));
  const ok = result.status === 0 && result.failure === null;
  view.message.textContent = lines.join("\n");
  if (!ok && result.status !== null) view.row.append(el("details", { className: "details" }, el("summary", {}, "Details"), `exit status ${result.status}`));
  view.row.className = ok ? "done" : "failed";
  view.row.dataset.status = String(result.status);
  if (!ok) return { outputs: [], lines: null, failure: view.message.textContent };
  for (const { name, size, blob, savedAs } of result.outputs) {
    const line = savedAs ? el("p", { className: "saved" }, `Saved ${savedAs} (${formatBytes(size)}) into the folder ${folder?.name}.`) : el("p", {}, blob ? downloadLink(name, blob) : "");
    if (savedAs) line.dataset.savedAs = savedAs;
    view.row.append(line);
  }
  const counts = linesOf(summary);
  if (counts && noSection(counts)) {
    view.row.classList.add("empty");
    view.message.after(el("p", { className: "warning" }, NO_SECTION));
  }
  const [first] = result.outputs;
  if (chart?.now && first) showChart(view.row, result.figures, first.name);
  else if (chart && first) {
    chartOnDemand(view.row, first.name, async () => {
      const prn = first.blob ?? (chosen && first.savedAs ? await savedFile(chosen, first.savedAs) : null);
      return prn && reduceBlob(chart.reducer, prn, file.slice(0, HEAD_BYTES), file.size <= HEAD_BYTES);
    });
  }
  return { outputs: result.outputs, lines: counts, failure: null };
}

/**
 * Converts `item` to its `place` with the skip factor `skip` into its row
 * `view`, with its `chart` or none, its first block read `early`, telling
 * `onRead` how far it has read; its .PRN deflated into `zip` where there
 * is one.
 * @param {WebAssembly.Module} module
 * @param {Chart | null} chart
 * @param {Item} item
 * @param {import("./convert.js").Early} early
 * @param {Place} place
 * @param {string} skip
 * @param {Row} view
 * @param {(read: number) => void} onRead
 * @param {ReturnType<typeof zipAsMade> | null} zip
 * @returns {Promise<Outcome>}
 */
async function convertOne(module, chart, item, early, place, skip, view, onRead, zip) {
  const begun = performance.now();
  view.row.className = "running";
  view.message.textContent = "Converting…";
  const { target, note } = await targetFor(item, place.dir);
  view.row.dataset.output = target.kind;
  if (note) view.row.append(el("p", { className: "note" }, note));
  const { file } = item;
  let reading = true; // a block read may still come in after a run has ended
  const read = (/** @type {number} */ bytes) => {
    if (!reading) return;
    view.progress.value = bytes;
    onRead(bytes);
  };
  const handle = { retry() {} };
  const onStall = stallNote(view, handle);
  let result;
  try {
    const output = target.kind === "folder" ? place.saved : place.output;
    const reducer = chart?.now ? chart.reducer : null;
    const attempt = () => convert({ module, reducer, file, early, output, skip, target, onRead: read, onStall, handle, zip: zip?.part() ?? null });
    result = await withRetry(() => attempt().finally(() => onStall(false)), view);
  } catch (e) {
    reading = false;
    view.row.className = "failed";
    view.progress.remove();
    view.message.textContent = stopped ? "Stopped." : `zelstrip could not run: ${messageOf(e)}`;
    return { outputs: [], lines: null, failure: stopped ? null : view.message.textContent };
  }
  reading = false;
  view.progress.value = view.progress.max;
  view.progress.remove();
  const outcome = showResult(result, item, view, chart, target.kind === "folder" ? target.folder : null);
  // Where the file's time went, for the benchmark: the conversion's parts,
  // and the whole of it with the row's own work.
  const timing = { ...result.timing, fileMs: performance.now() - begun, endedAt: performance.timeOrigin + performance.now() };
  view.row.dataset.timing = JSON.stringify(timing, (_, v) => (typeof v === "number" ? Number(v.toFixed(3)) : v));
  return outcome;
}

let busy = false; // a batch is under way
let packing = false; // its zip is being packed

/**
 * A new batch begins: the last one's rows, links and files go, and the
 * controls are set for a run.
 */
function beginBatch() {
  busy = true;
  stopped = false;
  for (const url of objectUrls) URL.revokeObjectURL(url);
  objectUrls = [];
  // The last batch's files go while this one starts: its own are new.
  store?.clear();
  resultsList.replaceChildren();
  failureList.replaceChildren();
  failureList.hidden = true;
  allLine.hidden = true;
  allLine.replaceChildren();
  busyNote.hidden = true;
  document.body.dataset.state = "running";
  setChoosing(false);
  stopButton.disabled = false;
}

/**
 * The controls that choose what to convert, and where, can be used or not.
 * @param {boolean} can
 */
function setChoosing(can) {
  for (const control of [picker, treePicker, filesButton, treeButton, againButton, folderButton, downloadsButton]) control.disabled = !can;
}

/**
 * Offers the Blobs `made` as one zip, each at its path (its parts), their
 * `zip` deflated as they were made; returns its link, or null where it
 * could not be made.
 * @param {Offered["made"]} made
 * @param {NonNullable<Offered["zip"]>} zip
 */
async function offerZip(made, zip) {
  stopped = false; // a Stop from here on stops the packing
  packing = true;
  statusLine.textContent = "Packing the .PRN files into a zip…";
  const names = memberNames(made.map((m) => m.parts));
  const total = made.reduce((n, { blob }) => n + blob.size, 0);
  const packed = (/** @type {number} */ files, /** @type {number} */ bytes) => {
    batchBox.hidden = false;
    batchBar.max = total || 1;
    batchBar.value = bytes;
    batchLine.textContent = `Packing the zip: ${files} of ${counted(made.length, "file")}`;
  };
  packed(0, 0);
  allLine.hidden = false;
  try {
    const blob = await zip.finish(names, packed);
    const link = downloadLink("zelstrip-prn.zip", blob, `Download all ${made.length} .PRN files as one zip (${formatBytes(blob.size)})`);
    allLine.replaceChildren(link);
    return link;
  } catch (e) {
    allLine.textContent = stopped ? "The zip was stopped: each .PRN is offered in its row." : `The zip could not be made: ${messageOf(e)}`;
    return null;
  } finally {
    packing = false;
  }
}

/**
 * The batch has ended, as `text` says, each of `failures` listed: the
 * controls are set for the next, and the focus goes to `focusTarget` unless
 * the user has put it elsewhere.
 * @param {string} text
 * @param {Tally["failures"]} failures
 * @param {HTMLElement | null} focusTarget
 */
function endBatch(text, failures, focusTarget) {
  statusLine.textContent = text;
  failureList.replaceChildren(...failures.map(({ path, text: why }) => el("li", {}, el("span", { className: "name" }, path), `: ${why}`)));
  failureList.hidden = failures.length === 0;
  batchBox.hidden = true;
  busyNote.hidden = true;
  setChoosing(true);
  stopButton.disabled = true;
  document.body.dataset.state = "done";
  busy = false;
  document.body.dataset.batches = String(Number(document.body.dataset.batches ?? 0) + 1);
  if (focusTarget && (document.activeElement === document.body || document.activeElement === stopButton)) focusTarget.focus();
}

/**
 * Shows how far the batch is: file `at` (from 0) of those at `places`, of
 * `total` bytes in all, `read` of them read, and its `tally` so far.
 * @param {Place[]} places
 * @param {number} at
 * @param {number} total
 * @param {number} read
 * @param {Tally} tally
 */
function showProgress(places, at, total, read, tally) {
  batchBox.hidden = false;
  batchBar.max = total || 1;
  batchBar.value = read;
  const failed = tally.failed ? `, ${tally.failed} failed` : "";
  batchLine.textContent = `File ${at + 1} of ${places.length}; ${formatBytes(read)} of ${formatBytes(total)} read; ${tally.converted + tally.empty} converted${failed}`;
  statusLine.textContent = `Converting ${at + 1} of ${places.length}: ${places[at].shown}`;
}

/**
 * Adds how the conversion of the item at `path` (as shown) ended to
 * `tally`.
 * @param {Tally} tally
 * @param {string} path
 * @param {Outcome} outcome
 */
function count(tally, path, outcome) {
  if (outcome.lines) {
    if (noSection(outcome.lines)) tally.empty++;
    else tally.converted++;
    for (const { name, savedAs } of outcome.outputs) {
      const given = savedAs?.split("/").at(-1);
      if (given && given !== name) tally.renamed.push([name, given]);
    }
    tally.read += outcome.lines.read;
    tally.written += outcome.lines.written;
  } else if (outcome.failure === null) {
    tally.stopped++;
  } else {
    tally.failed++;
    tally.failures.push({ path, text: outcome.failure });
  }
}

/**
 * Each file's Chart with `reducer` (null: none): the first file that gives
 * a .PRN has its chart drawn at once; a file begun while none is drawn, or
 * being made, is the one.
 * @param {WebAssembly.Module | null} reducer
 */
function firstChart(reducer) {
  let drawn = false;
  let drawing = false;
  return {
    /** @returns {Chart | null} */
    next() {
      if (!reducer) return null;
      const now = !drawn && !drawing;
      drawing ||= now;
      return { reducer, now };
    },
    /**
     * @param {Chart | null} chart
     * @param {Outcome} outcome
     */
    ended(chart, { outputs }) {
      if (!chart?.now) return;
      drawing = false;
      drawn ||= outputs.length > 0;
    },
  };
}

// Small files convert side by side, a few at a time: most of a small
// file's time is spent waiting for messages and the disk, not working. A
// file bigger than ALONE_BYTES converts by itself, so that the memory a
// batch takes is one big file's; so does each file saved into a folder
// chosen, where a file that fails takes away the folders made for it,
// which another under way may be about to write into.
const LANES = Math.min(4, Math.max(1, navigator.hardwareConcurrency || 1));
const ALONE_BYTES = 1 << 20;

/**
 * The .PRN files a batch makes in memory, gathered in the batch's order
 * (`take(dir, outcome)` for each file's, at its folder's parts), and with
 * `zipped`, their zip, deflated as they are made; `offered()` is what
 * was gathered, with the zip where there are two or more.
 * @param {boolean} zipped
 */
function gathering(zipped) {
  const zip = zipped ? zipAsMade() : null;
  /** @type {Offered["made"]} */
  const made = [];
  return {
    zip,
    /**
     * @param {string[]} dir
     * @param {Outcome} outcome
     */
    take(dir, { outputs }) {
      for (const { name, blob, member } of outputs) {
        if (!blob) continue;
        made.push({ parts: [...dir, name], blob });
        zip?.add(member);
      }
    },
    /** @returns {Offered} */
    offered() {
      if (made.length > 1) return { made, zip };
      zip?.drop();
      return { made, zip: null };
    },
  };
}

/**
 * Converts the items of `batch`, in their order, each into its row, and
 * adds each outcome to `tally` in that order; returns what it made in
 * memory, and its zip under way.
 * @param {Gathered} batch
 * @param {Tally} tally
 */
async function convertItems({ items }, tally) {
  const skip = skipField.value;
  const places = items.map(placeOf);
  memberNames(places.map((p) => [...p.dir, p.output])).forEach((name, i) => (places[i].saved = name.slice(name.lastIndexOf("/") + 1)));
  const views = items.map((item, i) => addRow(item, places[i]));
  const gathered = gathering(items.length > 1 && folder === null);
  const module = await modulePromise;
  // A batch may hold a great many files: the first .PRN's chart is drawn
  // at once, the others' each when the user opens it.
  const reducer = chartBox.checked ? await reducerPromise : null;
  const charts = firstChart(reducer);
  const total = items.reduce((n, item) => n + item.file.size, 0);
  const reads = items.map(() => 0); // each file's bytes read
  let read = 0; // their sum
  let at = 0; // the last file begun
  const heard = (/** @type {number} */ i, /** @type {number} */ bytes) => {
    read += bytes - reads[i];
    reads[i] = bytes;
    showProgress(places, at, total, read, tally);
  };
  /** @type {(Outcome | undefined)[]} */
  const outcomes = [];
  let counted = 0; // outcomes added to the tally, from the first
  const countInOrder = () => {
    for (; outcomes[counted]; counted++) {
      const outcome = /** @type {Outcome} */ (outcomes[counted]);
      count(tally, places[counted].shown, outcome);
      gathered.take(places[counted].dir, outcome);
    }
  };
  /** @type {Set<Promise<void>>} */
  const running = new Set();
  let alone = false; // the file under way converts by itself
  // Each file's first block is read while the files before it convert.
  let next = items.length > 0 ? readEarly(items[0].file) : null;
  for (const [i, view] of views.entries()) {
    const early = /** @type {import("./convert.js").Early} */ (next);
    const byItself = folder !== null || items[i].file.size > ALONE_BYTES;
    while (running.size > 0 && (byItself || alone || running.size >= LANES)) await Promise.race(running);
    next = i + 1 < items.length && !stopped ? readEarly(items[i + 1].file) : null;
    if (stopped) {
      view.row.className = "failed";
      view.progress.remove();
      view.message.textContent = "Stopped.";
      outcomes[i] = { outputs: [], lines: null, failure: null };
      countInOrder();
      continue;
    }
    at = i;
    alone = byItself;
    showProgress(places, at, total, read, tally);
    const chart = charts.next();
    const converting = convertOne(module, chart, items[i], early, places[i], skip, view, (bytes) => heard(i, bytes), gathered.zip).then((outcome) => {
      charts.ended(chart, outcome);
      heard(i, items[i].file.size);
      outcomes[i] = outcome;
      countInOrder();
      running.delete(converting);
    });
    running.add(converting);
  }
  await Promise.all(running);
  return gathered.offered();
}

/**
 * Runs a batch of the items `gather()` finds (a folder is read once the
 * batch has begun, so that Stop ends that too), and offers every .PRN made
 * in memory as one zip too.
 * @param {() => Promise<Gathered>} gather
 */
async function runBatch(gather) {
  if (busy) return;
  beginBatch();
  statusLine.textContent = "Looking for results files…";
  let batch;
  try {
    batch = await gather();
  } catch (e) {
    return endBatch(`The files could not be read: ${messageOf(e)}`, [], null);
  }
  if (stopped) return endBatch("Stopped.", [], null);
  // The results files the browser would not give are listed with why.
  const unread = batch.unreadable.map(({ path, why }) => ({
    path: safeParts(path).parts.join("/"),
    text: `passed over: the browser would not give the page this file (${why})`,
  }));
  chosenLine.textContent = chosenText(batch);
  if (batch.items.length === 0) return endBatch(nothingText(batch), unread, null);
  lastBatch = batch;
  // A skip factor the program refuses would be refused for every file.
  const refused = skipRefused(skipField.value);
  skipField.setAttribute("aria-invalid", String(refused));
  if (refused) return endBatch(`${BAD_SKIP}: no file was converted. Correct the skip factor, then press "Convert again".`, unread, skipField);
  /** @type {Tally} */
  const tally = { files: batch.items.length, converted: 0, empty: 0, failed: 0, stopped: 0, passedOver: batch.passedOver, unreadable: unread.length, read: 0, written: 0, failures: unread, renamed: [] };
  const converted = await convertItems(batch, tally);
  const { made } = converted;
  let focusTarget = null;
  // A batch stopped offers the zip of what it converted before.
  if (converted.zip) focusTarget = await offerZip(made, converted.zip);
  else if (made.length === 1) focusTarget = resultsList.querySelector("a.download");
  endBatch(batchText(tally), tally.failures, focusTarget instanceof HTMLElement ? focusTarget : null);
}

/**
 * Files chosen or dropped by themselves, as a batch's items.
 * @param {File[]} files
 * @returns {Gathered}
 */
const chosen = (files) => ({ items: files.map((file) => ({ file, path: file.name })), passedOver: 0, unreadable: [], folders: [] });

filesButton.addEventListener("click", () => picker.click());
treeButton.addEventListener("click", () => treePicker.click());

picker.addEventListener("change", () => {
  const files = [...(picker.files ?? [])];
  picker.value = "";
  if (files.length > 0) runBatch(async () => chosen(files));
});

treePicker.addEventListener("change", () => {
  const files = [...(treePicker.files ?? [])];
  treePicker.value = "";
  runBatch(async () => fromFolderInput(files));
});

form.addEventListener("submit", (event) => {
  event.preventDefault();
  const batch = lastBatch;
  if (batch) runBatch(async () => batch);
});

stopButton.addEventListener("click", () => {
  stopped = true;
  stop();
});

/**
 * The browser's folder picker, where it has one (Chromium-based browsers).
 * @typedef {{ showDirectoryPicker: (options: { id: string, mode: "read" | "readwrite" }) => Promise<FileSystemDirectoryHandle> }} FolderPicker
 */

/** The folder the user picks in the browser's folder picker. */
function pickFolder() {
  const browser = /** @type {Window & Partial<FolderPicker>} */ (window);
  if (!browser.showDirectoryPicker) throw new Error("this browser has no folder picker");
  return browser.showDirectoryPicker({ id: "zelstrip", mode: "readwrite" });
}

// Where the browser can write into a folder the user chooses, each .PRN can
// go there as it is made, instead of being offered for download.
if ("showDirectoryPicker" in window) {
  const field = folderButton.closest(".field");
  if (field instanceof HTMLElement) field.hidden = false;
  folderButton.addEventListener("click", async () => {
    try {
      folder = await pickFolder();
    } catch (e) {
      if (!(e instanceof DOMException && e.name === "AbortError")) folderLine.textContent = `No folder: ${messageOf(e)}`;
      return;
    }
    folderLine.textContent = `Each .PRN is saved into the folder ${folder.name}.`;
    downloadsButton.hidden = false;
  });
  const offered = folderLine.textContent;
  downloadsButton.addEventListener("click", () => {
    folder = null;
    folderLine.textContent = offered;
    downloadsButton.hidden = true;
    folderButton.focus();
  });
}

// A file dropped anywhere on the page is taken, never opened by the browser.
let dragDepth = 0;
document.addEventListener("dragenter", (event) => {
  event.preventDefault();
  dragDepth++;
  dropZone.classList.add("over");
});
document.addEventListener("dragleave", () => {
  if (--dragDepth <= 0) {
    dragDepth = 0;
    dropZone.classList.remove("over");
  }
});
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = busy ? "none" : "copy";
});
// A drop that holds a folder is read through its items' entries (which
// must be had while the event lasts): each folder is walked, each file
// dropped by itself taken as it is.
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  dropZone.classList.remove("over");
  if (busy) {
    busyNote.textContent = `Still ${packing ? "packing the zip" : "converting"}: drop the files again when it has finished.`;
    busyNote.hidden = false;
    return;
  }
  const transfer = event.dataTransfer;
  const entries = [...(transfer?.items ?? [])].map((item) => item.webkitGetAsEntry());
  const files = [...(transfer?.files ?? [])];
  if (entries.some((entry) => entry?.isDirectory)) {
    runBatch(() => fromEntries(entries.flatMap((entry) => entry ?? []), () => stopped));
  } else if (files.length > 0) {
    runBatch(async () => chosen(files));
  }
});

Promise.all([modulePromise, openStore(), reducerPromise]).then(
  ([, opened]) => {
    store = opened.store;
    document.body.dataset.store = store ? "disk" : "memory";
    if (opened.why) {
      storeNote.textContent = `The .PRN files are kept in memory: the browser's storage on disk could not be opened (${opened.why}).`;
      storeNote.hidden = false;
    }
    startSpares();
    document.body.dataset.ready = "yes";
  },
  (e) => {
    document.body.dataset.ready = "no";
    statusLine.textContent = `This browser cannot run zelstrip: ${messageOf(e)}`;
    setChoosing(false);
  },
);
