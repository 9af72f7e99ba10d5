// The page: takes results files from the picker or a drop, runs zelstrip on
// each in a worker, one after another, and offers the .PRN files it made,
// or saves them into a folder the user chose.
import "./language.js";
import { showChart } from "./chart.js";
import { NotKept, convert, startSpares, stop, zipAll } from "./convert.js";
import { el } from "./dom.js";
import { messageOf } from "./protocol.js";
import { openStore } from "./store.js";
import { failureText, formatBytes, freeName, summaryOf } from "./text.js";

/** @typedef {import("./convert.js").Converted} Converted */
/** @typedef {import("./convert.js").Made} Made */
/** @typedef {{ row: HTMLLIElement, progress: HTMLProgressElement, message: HTMLParagraphElement }} Row a file's row */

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
const [skipField, picker, chartBox] = ["skip", "files", "chart"].map((id) => byId(id, HTMLInputElement));
const [folderButton, againButton, stopButton] = ["folder", "again", "stop"].map((id) => byId(id, HTMLButtonElement));
const [folderLine, statusLine, storeNote, allLine] = ["folder-line", "status", "store-note", "all"].map((id) => byId(id, HTMLParagraphElement));
const dropZone = byId("drop", HTMLDivElement);
const resultsList = byId("results", HTMLOListElement);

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
/** @type {File[]} */
let lastFiles = [];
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
 * The row of `file`, waiting.
 * @param {File} file
 * @returns {Row}
 */
function addRow(file) {
  const progress = el("progress", { max: file.size || 1, value: 0 });
  progress.setAttribute("aria-label", `Progress of ${file.name}`);
  const message = el("p", { className: "message" }, "Waiting…");
  const row = el("li", { className: "waiting" }, el("div", { className: "name" }, file.name), progress, message);
  resultsList.append(row);
  return { row, progress, message };
}

/**
 * An LF file's .PRN may be twice its size: each LF becomes CR LF.
 * @param {number} size
 */
const roomFor = (size) => 2 * size + (16 << 20);

/**
 * Where a run's output goes: the folder chosen, else the page's folder on
 * disk where it has room, else memory; and why, where that is not the
 * page's usual place.
 * @param {File} file
 * @returns {Promise<{ target: import("./protocol.js").Target, note: string | null }>}
 */
async function targetFor(file) {
  if (folder) return { target: { kind: "folder", folder }, note: null };
  if (store && (await store.hasRoom(roomFor(file.size)))) return { target: store.target(), note: null };
  return { target: { kind: "memory" }, note: store ? "Kept in memory: the browser's storage on disk has no room for it." : null };
}

/**
 * Runs `attempt`, and where the browser did not keep the .PRN (a browser
 * just started may not yet keep a big one; a little later it does), once
 * more three seconds later.
 * @param {() => Promise<Converted>} attempt
 * @param {Row} view
 */
async function withRetry(attempt, view) {
  try {
    return await attempt();
  } catch (e) {
    if (!(e instanceof NotKept) || stopped) throw e;
    view.message.textContent = "Converting again…";
    view.row.dataset.attempts = "2";
    view.progress.value = 0;
    await new Promise((resume) => setTimeout(resume, 3000));
    if (stopped) throw e;
    return attempt();
  }
}

/**
 * Shows in `view` what the run said and how it ended, and offers its
 * outputs, the first with its chart when there is one; returns them, or
 * none where the run failed.
 * @param {Converted} result
 * @param {Row} view
 * @param {boolean} chart
 * @returns {Made[]}
 */
function showResult(result, view, chart) {
  const lines = [];
  const summary = summaryOf(result.stdout);
  if (result.stderr !== "") lines.push(result.stderr);
  if (summary !== "") lines.push(summary);
  if (result.failure !== null) lines.push(failureText(result.failure));
  const ok = result.status === 0 && result.failure === null;
  if (!ok && result.status !== null) lines.push(`(exit status ${result.status})`);
  view.message.textContent = lines.join("\n");
  view.row.className = ok ? "done" : "failed";
  view.row.dataset.status = String(result.status);
  view.row.dataset.runMs = result.timing.runMs.toFixed(0);
  view.row.dataset.waitMs = result.timing.waitMs.toFixed(0);
  if (!ok) return [];
  for (const { name, size, blob, savedAs } of result.outputs) {
    const line = savedAs ? el("p", { className: "saved" }, `Saved ${savedAs} (${formatBytes(size)}) into the folder ${folder?.name}.`) : el("p", {}, blob ? downloadLink(name, blob) : "");
    if (savedAs) line.dataset.savedAs = savedAs;
    view.row.append(line);
  }
  if (chart && result.outputs.length > 0) showChart(view.row, result.figures, result.outputs[0].name);
  return result.outputs;
}

/**
 * Converts `file` with the skip factor `skip` into its row `view`, with
 * the chart's `reducer` or none; returns the outputs it offers.
 * @param {WebAssembly.Module} module
 * @param {WebAssembly.Module | null} reducer
 * @param {File} file
 * @param {string} skip
 * @param {Row} view
 */
async function convertOne(module, reducer, file, skip, view) {
  view.row.className = "running";
  view.message.textContent = "Converting…";
  const { target, note } = await targetFor(file);
  view.row.dataset.output = target.kind;
  if (note) view.row.append(el("p", { className: "note" }, note));
  const onRead = (/** @type {number} */ read) => (view.progress.value = read);
  let result;
  try {
    result = await withRetry(() => convert({ module, reducer, file, skip, target, onRead }), view);
  } catch (e) {
    view.row.className = "failed";
    view.progress.remove();
    view.message.textContent = stopped ? "Stopped." : `zelstrip could not run: ${messageOf(e)}`;
    return [];
  }
  view.progress.value = view.progress.max;
  view.progress.remove();
  return showResult(result, view, reducer !== null);
}

let busy = false; // a batch is under way

/**
 * A new batch of `files` begins: the last one's rows, links and files go,
 * and the controls are set for a run.
 * @param {File[]} files
 */
function beginBatch(files) {
  busy = true;
  lastFiles = files;
  stopped = false;
  for (const url of objectUrls) URL.revokeObjectURL(url);
  objectUrls = [];
  // The last batch's files go while this one starts: its own are new.
  store?.clear();
  resultsList.replaceChildren();
  allLine.hidden = true;
  allLine.replaceChildren();
  document.body.dataset.state = "running";
  picker.disabled = againButton.disabled = folderButton.disabled = true;
  stopButton.disabled = false;
}

/**
 * Offers the Blobs `made` as one zip; returns its link, or null where it
 * could not be made.
 * @param {{ name: string, blob: Blob }[]} made
 */
async function offerZip(made) {
  statusLine.textContent = "Packing the .PRN files into a zip…";
  /** @type {Set<string>} */
  const taken = new Set();
  allLine.hidden = false;
  try {
    const blob = await zipAll(made.map((m) => ({ name: freeName(m.name, taken), blob: m.blob })));
    const link = downloadLink("zelstrip-prn.zip", blob, `Download all ${made.length} .PRN files as one zip (${formatBytes(blob.size)})`);
    allLine.replaceChildren(link);
    return link;
  } catch (e) {
    allLine.textContent = stopped ? "Stopped." : `The zip could not be made: ${messageOf(e)}`;
    return null;
  }
}

/**
 * The batch of `files` has ended, `failed` of them not converted: the
 * status says so, the controls are set for the next, and the focus goes to
 * `focusTarget` unless the user has put it elsewhere.
 * @param {File[]} files
 * @param {number} failed
 * @param {HTMLElement | null} focusTarget
 */
function endBatch(files, failed, focusTarget) {
  const count = files.length === 1 ? "1 file" : `${files.length} files`;
  statusLine.textContent = `Finished ${count}: ${files.length - failed} converted${failed ? `, ${failed} not` : ""}.`;
  picker.disabled = againButton.disabled = folderButton.disabled = false;
  stopButton.disabled = true;
  document.body.dataset.state = "done";
  busy = false;
  document.body.dataset.batches = String(Number(document.body.dataset.batches ?? 0) + 1);
  if (focusTarget && (document.activeElement === document.body || document.activeElement === stopButton)) focusTarget.focus();
}

/**
 * Converts `files` one after another, each into its row, and offers every
 * .PRN made in memory as one zip too.
 * @param {File[]} files
 */
async function convertAll(files) {
  if (busy || files.length === 0) return;
  beginBatch(files);
  const skip = skipField.value;
  const views = files.map(addRow);
  /** @type {{ name: string, blob: Blob }[]} */
  const made = [];
  let failed = 0;
  const module = await modulePromise;
  const reducer = chartBox.checked ? await reducerPromise : null;
  for (const [i, view] of views.entries()) {
    if (stopped) {
      view.row.className = "failed";
      view.progress.remove();
      view.message.textContent = "Stopped.";
      failed++;
      continue;
    }
    statusLine.textContent = `Converting ${i + 1} of ${files.length}: ${files[i].name}`;
    const outputs = await convertOne(module, reducer, files[i], skip, view);
    if (outputs.length === 0) failed++;
    for (const { name, blob } of outputs) if (blob) made.push({ name, blob });
  }
  let focusTarget = null;
  if (made.length > 1 && !stopped) focusTarget = await offerZip(made);
  else if (made.length === 1) focusTarget = resultsList.querySelector("a.download");
  endBatch(files, failed, focusTarget instanceof HTMLElement ? focusTarget : null);
}

picker.addEventListener("change", () => {
  const files = [...(picker.files ?? [])];
  picker.value = "";
  convertAll(files);
});

form.addEventListener("submit", (event) => {
  event.preventDefault();
  convertAll(lastFiles);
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
document.addEventListener("drop", (event) => {
  event.preventDefault();
  dragDepth = 0;
  dropZone.classList.remove("over");
  const files = [...(event.dataTransfer?.files ?? [])];
  if (busy) statusLine.textContent = "Still converting: drop the files again when it has finished.";
  else convertAll(files);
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
    picker.disabled = true;
  },
);
