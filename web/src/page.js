// The page: takes results files from the picker or a drop, runs zelstrip on
// each in a worker, one after another, and offers the .PRN files it made,
// or saves them into a folder the user chose.
import "./language.js";
import { showChart } from "./chart.js";
import { el } from "./dom.js";
import { convert, startSpares, stop, zipAll } from "./convert.js";
import { openStore } from "./store.js";
import { formatBytes, freeName, summaryOf } from "./text.js";

const $ = (id) => /** @type {any} */ (document.getElementById(id));
const [form, skipField, picker, dropZone, chartBox, folderButton, folderLine, againButton, stopButton, statusLine, storeNote, allLine, resultsList] =
  ["form", "skip", "files", "drop", "chart", "folder", "folder-line", "again", "stop", "status", "store-note", "all", "results"].map($);

function decodeBase64(text) {
  const bin = atob(text.trim());
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

const modulePromise = WebAssembly.compile(decodeBase64($("zelstrip-wasm").textContent));
const reducerPromise = WebAssembly.compile(decodeBase64($("reduce-wasm").textContent));

let store = null; // the page's folder on disk, where it has one
let folder = null; // the folder the user chose, if any
let lastFiles = [];
let objectUrls = [];
let stopped = false;

function downloadLink(name, blob, label) {
  const url = URL.createObjectURL(blob);
  objectUrls.push(url);
  const link = el("a", { href: url, download: name, className: "download" }, label ?? `Download ${name} (${formatBytes(blob.size)})`);
  link.dataset.bytes = String(blob.size);
  return link;
}

function addRow(file) {
  const progress = el("progress", { max: file.size || 1, value: 0 });
  progress.setAttribute("aria-label", `Progress of ${file.name}`);
  const message = el("p", { className: "message" }, "Waiting…");
  const row = el("li", { className: "waiting" }, el("div", { className: "name" }, file.name), progress, message);
  resultsList.append(row);
  return { row, progress, message };
}

// An LF file's .PRN may be twice its size: each LF becomes CR LF.
const roomFor = (size) => 2 * size + (16 << 20);

// Where a run's output goes: the folder chosen, else the page's folder on
// disk where it has room, else memory; and why, where that is not the
// page's usual place.
async function targetFor(file) {
  if (folder) return { target: { kind: "folder", folder }, note: null };
  if (store && (await store.hasRoom(roomFor(file.size)))) return { target: store.target(), note: null };
  return { target: { kind: "memory" }, note: store ? "Kept in memory: the browser's storage on disk has no room for it." : null };
}

async function convertOne(module, reducer, file, skip, view) {
  view.row.className = "running";
  view.message.textContent = "Converting…";
  const { target, note } = await targetFor(file);
  view.row.dataset.output = target.kind;
  if (note) view.row.append(el("p", { className: "note" }, note));
  const attempt = () => convert({ module, reducer, file, skip, target, onRead: (read) => (view.progress.value = read) });
  let result;
  try {
    try {
      result = await attempt();
    } catch (e) {
      // A browser just started may not yet keep a big .PRN; a little later it does.
      if (!e.retry || stopped) throw e;
      view.message.textContent = "Converting again…";
      view.row.dataset.attempts = "2";
      view.progress.value = 0;
      await new Promise((resume) => setTimeout(resume, 3000));
      if (stopped) throw e;
      result = await attempt();
    }
  } catch (e) {
    view.row.className = "failed";
    view.progress.remove();
    view.message.textContent = stopped ? "Stopped." : `zelstrip could not run: ${e.message}`;
    return [];
  }
  view.progress.value = view.progress.max;
  view.progress.remove();
  const lines = [];
  const summary = summaryOf(result.stdout);
  if (result.stderr !== "") lines.push(result.stderr);
  if (summary !== "") lines.push(summary);
  if (result.failure !== null) lines.push(`zelstrip stopped: ${result.failure}`);
  const ok = result.status === 0 && result.failure === null;
  if (!ok && result.status !== null) lines.push(`(exit status ${result.status})`);
  view.message.textContent = lines.join("\n");
  view.row.className = ok ? "done" : "failed";
  view.row.dataset.status = String(result.status);
  view.row.dataset.runMs = result.timing.runMs.toFixed(0);
  view.row.dataset.waitMs = result.timing.waitMs.toFixed(0);
  if (!ok) return [];
  for (const { name, size, blob, savedAs } of result.outputs) {
    const line = savedAs ? el("p", { className: "saved" }, `Saved ${savedAs} (${formatBytes(size)}) into the folder ${folder.name}.`) : el("p", {}, downloadLink(name, blob));
    if (savedAs) line.dataset.savedAs = savedAs;
    view.row.append(line);
  }
  if (reducer && result.outputs.length > 0) showChart(view.row, result.figures, result.outputs[0].name);
  return result.outputs;
}

let busy = false; // a batch is under way

async function convertAll(files) {
  if (busy || files.length === 0) return;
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

  const skip = skipField.value;
  const views = files.map(addRow);
  const made = [];
  let failed = 0;
  const module = await modulePromise;
  const reducer = chartBox.checked ? await reducerPromise : null;
  for (let i = 0; i < files.length; i++) {
    if (stopped) {
      views[i].row.className = "failed";
      views[i].progress.remove();
      views[i].message.textContent = "Stopped.";
      failed++;
      continue;
    }
    statusLine.textContent = `Converting ${i + 1} of ${files.length}: ${files[i].name}`;
    const outputs = await convertOne(module, reducer, files[i], skip, views[i]);
    if (outputs.length === 0) failed++;
    made.push(...outputs.filter((o) => o.blob));
  }

  let focusTarget = null;
  if (made.length > 1 && !stopped) {
    statusLine.textContent = "Packing the .PRN files into a zip…";
    const taken = new Set();
    try {
      const blob = await zipAll(made.map((m) => ({ name: freeName(m.name, taken), blob: m.blob })));
      focusTarget = downloadLink("zelstrip-prn.zip", blob, `Download all ${made.length} .PRN files as one zip (${formatBytes(blob.size)})`);
      allLine.replaceChildren(focusTarget);
      allLine.hidden = false;
    } catch (e) {
      allLine.textContent = stopped ? "Stopped." : `The zip could not be made: ${e.message}`;
      allLine.hidden = false;
    }
  } else if (made.length === 1) {
    focusTarget = resultsList.querySelector("a.download");
  }

  const count = files.length === 1 ? "1 file" : `${files.length} files`;
  statusLine.textContent = `Finished ${count}: ${files.length - failed} converted${failed ? `, ${failed} not` : ""}.`;
  picker.disabled = againButton.disabled = folderButton.disabled = false;
  stopButton.disabled = true;
  document.body.dataset.state = "done";
  busy = false;
  document.body.dataset.batches = String(Number(document.body.dataset.batches ?? 0) + 1);
  if (focusTarget && (document.activeElement === document.body || document.activeElement === stopButton)) focusTarget.focus();
}

picker.addEventListener("change", () => {
  const files = [...picker.files];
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

// Where the browser can write into a folder the user chooses, each .PRN can
// go there as it is made, instead of being offered for download.
if ("showDirectoryPicker" in window) {
  folderButton.closest(".field").hidden = false;
  folderButton.addEventListener("click", async () => {
    try {
      folder = await /** @type {any} */ (window).showDirectoryPicker({ id: "zelstrip", mode: "readwrite" });
    } catch (e) {
      if (e.name !== "AbortError") folderLine.textContent = `No folder: ${e.message}`;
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
  event.dataTransfer.dropEffect = busy ? "none" : "copy";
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
    statusLine.textContent = `This browser cannot run zelstrip: ${e.message}`;
    picker.disabled = true;
  },
);
