// The page: takes results files from the picker or a drop, runs zelstrip on
// each in a worker, one after another, and offers the .PRN files it made.
import "./language.js";
import { showChart } from "./chart.js";
import { openStore } from "./store.js";
import { formatBytes, summaryOf, zipMemberNames } from "./text.js";

const $ = (id) => document.getElementById(id);
const form = $("form");
const skipField = $("skip");
const picker = $("files");
const dropZone = $("drop");
const againButton = $("again");
const stopButton = $("stop");
const statusLine = $("status");
const allLine = $("all");
const resultsList = $("results");

function decodeBase64(text) {
  const bin = atob(text.trim());
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
}

const modulePromise = WebAssembly.compile(decodeBase64($("zelstrip-wasm").textContent));
const reducerPromise = WebAssembly.compile(decodeBase64($("reduce-wasm").textContent));
const chartBox = $("chart");
const storePromise = openStore();
let store = null; // the page's folder on disk, where it has one
let runs = 0; // names each .PRN written to the folder
let storedNames = []; // the files of the last batch in the folder
const workerUrl = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));

let lastFiles = [];
let objectUrls = [];
let current = null; // { worker, stop } of the running job
let stopped = false;

function el(tag, props = {}, ...children) {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
}

function downloadLink(name, blob, label) {
  const url = URL.createObjectURL(blob);
  objectUrls.push(url);
  const link = el("a", { href: url, download: name, className: "download" }, label ?? `Download ${name} (${formatBytes(blob.size)})`);
  link.dataset.bytes = String(blob.size);
  return link;
}

// Runs one message through a fresh worker; resolves with its final message.
// For a run the worker asks for the file's blocks, which are read here,
// several at once, and handed over in order; `onRead` hears how far the
// reading is. Output bytes go, through this thread, from the worker to a
// second one, which makes them into Blobs while the first goes on, and from
// there to a third for the chart.
// A Blob the browser could not keep fails when it is read. Chromium keeps at
// most 500 MB of Blobs in memory until, a moment after it starts, it has
// worked out how much it may move to disk: a Blob made before then, beyond
// that, is lost.
const allReadable = (blobs) =>
  Promise.all(blobs.map((blob) => (blob.size === 0 ? null : blob.slice(0, 1).arrayBuffer()))).then(
    () => true,
    () => false,
  );

// Packs the .PRN files into one zip in a worker, their bytes read here and
// handed over a block at a time.
const ZIP_BLOCK = 1 << 20;

function zipAll(members) {
  return new Promise((resolve, reject) => {
    const worker = takeWorker();
    let acked = null;
    const finish = (fn, value) => {
      worker.terminate();
      current = null;
      fn(value);
    };
    current = { stop: () => finish(reject, new Error("stopped")) };
    worker.onmessage = ({ data }) => {
      if (data.type === "ack") acked?.();
      else if (data.type === "zipped") finish(resolve, data.blob);
      else finish(reject, new Error(data.message));
    };
    worker.onerror = (event) => {
      event.preventDefault();
      finish(reject, new Error(event.message || "the worker failed"));
    };
    const feed = async () => {
      worker.postMessage({ type: "zip" });
      for (const { name, blob } of members) {
        worker.postMessage({ type: "member", name });
        let pos = 0;
        do {
          const end = Math.min(blob.size, pos + ZIP_BLOCK);
          const bytes = await blob.slice(pos, end).arrayBuffer();
          const ack = new Promise((next) => (acked = next));
          worker.postMessage({ type: "chunk", bytes, last: end === blob.size }, [bytes]);
          await ack;
          pos = end;
        } while (pos < blob.size);
      }
      worker.postMessage({ type: "end" });
    };
    feed().catch((e) => finish(reject, e));
  });
}

// Workers are started before they are needed, so that a run need not wait
// for them to load: a run takes three with the chart, two without.
const spares = [];
const startSpares = () => {
  while (spares.length < 3) spares.push(new Worker(workerUrl));
};
const takeWorker = () => spares.shift() ?? new Worker(workerUrl);

function job(message, { file, onRead } = {}) {
  return new Promise((resolve, reject) => {
    const worker = takeWorker();
    const collector = file ? takeWorker() : null;
    const charter = file && message.chart ? takeWorker() : null;
    startSpares(); // the next run's, while this one goes
    let live = true;
    let chartFailed = null; // rejects the chart's figures
    const finish = (fn, value) => {
      if (!live) return;
      live = false;
      worker.terminate();
      collector?.terminate();
      if (fn === reject) {
        charter?.terminate();
        chartFailed?.(value);
      }
      current = null;
      fn(value);
    };
    current = { stop: () => finish(reject, new Error("stopped")) };
    let handing = Promise.resolve();
    const serve = ({ offset, length }) => {
      const read = file.slice(offset, offset + length).arrayBuffer().then(
        (bytes) => ({ type: "block", offset, bytes }),
        (e) => ({ type: "block", offset, error: String(e && e.message ? e.message : e) }),
      );
      handing = handing.then(async () => {
        const reply = await read;
        if (!live) return;
        worker.postMessage(reply, reply.bytes ? [reply.bytes] : []);
        onRead?.(offset + length);
      });
    };
    // Each output buffer goes through the collector (where it is not on
    // disk) and then the chart's worker (for the first file), then back.
    const stagesOf = (d) => [...(d.stored ? [] : [collector]), ...(charter && d.id === 0 ? [charter] : [])];
    const pass = (d, from) => {
      const stages = stagesOf(d);
      const next = stages[stages.indexOf(from) + 1];
      if (next) next.postMessage({ ...d, type: "output" }, [d.bytes]);
      else worker.postMessage({ type: "recycle", id: d.id, bytes: d.bytes }, [d.bytes]);
    };
    const failed = (event) => {
      event.preventDefault();
      finish(reject, new Error(event.message || "the worker failed"));
    };
    let collected = null;
    if (collector) {
      collected = new Promise((done) => {
        collector.onmessage = ({ data }) => {
          if (data.type === "passed") pass(data, collector);
          else if (data.type === "collected") {
            charter?.postMessage({ type: "end" }); // after every buffer the collector passed on
            done(data);
          } else finish(reject, new Error(data.message));
        };
      });
      collector.onerror = failed;
      collector.postMessage({ type: "collect" });
    }
    // The chart's figures come after the .PRN: its link need not wait.
    let figures = null;
    if (charter) {
      figures = new Promise((done, fail) => {
        chartFailed = fail;
        charter.onmessage = ({ data }) => {
          if (data.type === "passed") pass(data, charter);
          else if (data.type === "figures") {
            charter.terminate();
            done(data.figures);
          } else broken(new Error(data.message));
        };
      });
      figures.catch(() => {}); // a run that fails has no chart to wait for
      // The figures fail even when the .PRN has already been offered.
      const broken = (e) => {
        charter.terminate();
        chartFailed(e);
        finish(reject, e);
      };
      charter.onerror = (event) => {
        event.preventDefault();
        broken(new Error(event.message || "the chart's worker failed"));
      };
      charter.postMessage({ type: "chart", reducer });
    }
    const assemble = async (data) => {
      const { parts } = await collected;
      const outputs = [];
      for (const { name, id, size, stored } of data.outputs) {
        const list = parts.get(id) ?? [];
        if (!stored && !(await allReadable(list))) {
          throw Object.assign(new Error("the browser could not keep the whole .PRN (a browser just started keeps less for a moment)"), { retry: true });
        }
        const blob = stored ? await store.file(stored) : new Blob(list);
        if (blob.size !== size) throw new Error(`${name}: ${blob.size} of its ${size} bytes came`);
        outputs.push({ name, blob });
      }
      return { ...data, outputs, chart: figures };
    };
    worker.onmessage = ({ data }) => {
      if (data.type === "read") serve(data);
      else if (data.type === "output") pass(data, null);
      else if (data.type === "head") charter?.postMessage(data);
      else if (data.type === "end") collector.postMessage(data);
      else if (data.type === "error") finish(reject, new Error(data.message));
      else if (data.type === "done") {
        assemble(data).then(
          (result) => live && finish(resolve, result),
          (e) => live && finish(reject, e),
        );
      } else finish(resolve, data);
    };
    worker.onerror = failed;
    worker.postMessage(message);
  });
}

function addRow(file) {
  const progress = el("progress", { max: file.size || 1, value: 0 });
  progress.setAttribute("aria-label", `Progress of ${file.name}`);
  const message = el("p", { className: "message" }, "Waiting…");
  const row = el("li", { className: "waiting" }, el("div", { className: "name" }, file.name), progress, message);
  resultsList.append(row);
  return { row, progress, message };
}

const RETRY_MS = 3000;

async function convertOne(module, file, skip, chart, view) {
  view.row.className = "running";
  view.message.textContent = "Converting…";
  let result;
  const attempt = () => {
    const stored = store ? { path: store.path, name: `${++runs}.PRN` } : null;
    if (stored) storedNames.push(stored.name);
    return job({ type: "run", module, name: file.name, size: file.size, skip, store: stored, chart }, {
      file,
      onRead: (read) => (view.progress.value = read),
    });
  };
  try {
    try {
      result = await attempt();
    } catch (e) {
      // A browser just started may not yet keep a big .PRN; a little later it does.
      if (!e.retry || stopped) throw e;
      view.message.textContent = "Converting again…";
      view.progress.value = 0;
      await new Promise((resume) => setTimeout(resume, RETRY_MS));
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
  if (result.timing) {
    view.row.dataset.runMs = result.timing.runMs.toFixed(0);
    view.row.dataset.waitMs = result.timing.waitMs.toFixed(0);
  }
  if (!ok) return [];
  for (const { name, blob } of result.outputs) view.row.append(el("p", {}, downloadLink(name, blob)));
  // The chart follows when its figures come, a moment after the .PRN is
  // offered; data-chart says where it is.
  if (chart && result.outputs.length > 0) {
    view.row.dataset.chart = "coming";
    result.chart.then(
      (figures) => {
        showChart(view.row, figures, result.outputs[0].name);
        view.row.dataset.chart = "shown";
        view.row.dataset.chartAt = (performance.timeOrigin + performance.now()).toFixed(0);
      },
      (e) => {
        view.row.append(el("p", { className: "note" }, `No chart: ${e.message}`));
        view.row.dataset.chart = "failed";
      },
    );
  }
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
  // The last batch's files go while this one starts: its own have new names.
  store?.remove(storedNames);
  storedNames = [];
  resultsList.replaceChildren();
  allLine.hidden = true;
  allLine.replaceChildren();
  document.body.dataset.state = "running";
  picker.disabled = againButton.disabled = true;
  stopButton.disabled = false;

  const skip = skipField.value;
  const views = files.map(addRow);
  const made = [];
  let failed = 0;
  const module = await modulePromise;
  for (let i = 0; i < files.length; i++) {
    if (stopped) {
      views[i].row.className = "failed";
      views[i].progress.remove();
      views[i].message.textContent = "Stopped.";
      failed++;
      continue;
    }
    statusLine.textContent = `Converting ${i + 1} of ${files.length}: ${files[i].name}`;
    const outputs = await convertOne(module, files[i], skip, chartBox.checked, views[i]);
    if (outputs.length === 0) failed++;
    made.push(...outputs);
  }

  let focusTarget = null;
  if (made.length > 1 && !stopped) {
    statusLine.textContent = "Packing the .PRN files into a zip…";
    const names = zipMemberNames(made.map((m) => m.name));
    try {
      const blob = await zipAll(made.map((m, i) => ({ name: names[i], blob: m.blob })));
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
  picker.disabled = againButton.disabled = false;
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
  current?.stop();
});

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

let reducer = null; // the compiled reducer module, for the charts
Promise.all([modulePromise, storePromise, reducerPromise]).then(
  ([, opened, compiled]) => {
    reducer = compiled;
    store = opened;
    document.body.dataset.store = store ? "disk" : "memory";
    startSpares();
    document.body.dataset.ready = "yes";
  },
  (e) => {
    document.body.dataset.ready = "no";
    statusLine.textContent = `This browser cannot run zelstrip: ${e.message}`;
    picker.disabled = true;
  },
);
