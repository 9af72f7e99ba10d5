// The messages between the page and its workers (checked by tsc, see
// web/README.md). A conversion takes a run worker and a sink worker; the
// page passes each output buffer from the first to the second and back.

/**
 * Page → run worker.
 * @typedef {{ type: "run", module: WebAssembly.Module, name: string, size: number, skip: string }} Run
 *   The program's module, the file's name and size, the skip factor as typed.
 * @typedef {{ type: "block", offset: number, bytes?: ArrayBuffer, error?: string }} Block
 *   The answer to a Read: the bytes, or why they could not be read.
 * @typedef {{ type: "recycle", id: number, bytes: ArrayBuffer }} Recycle
 *   An output buffer back from the sink.
 * @typedef {Run | Block | Recycle} ToRun
 *
 * Run worker → page.
 * @typedef {{ type: "read", offset: number, length: number }} Read
 * @typedef {{ type: "open", id: number, name: string }} Open
 *   The program made output file `id`; it goes to the sink as it is.
 * @typedef {{ type: "output", id: number, bytes: ArrayBuffer, length: number }} Output
 *   The next `length` bytes of output file `id`; to the sink as it is.
 * @typedef {{ type: "done", status: number | null, failure: string | null, stdout: string, stderr: string,
 *   outputs: { id: number, name: string, size: number }[], timing: { runMs: number, waitMs: number } }} Done
 *   The program's end: its exit status (null when it did not end by
 *   itself, `failure` saying why), its texts and its output files.
 * @typedef {{ type: "error", message: string }} Failed
 *   From any worker: it cannot go on.
 * @typedef {Read | Open | Output | Done | Failed} FromRun
 *
 * Page → sink worker: Start, then Head (with a reducer), each Open and
 * Output in the order they came, and End.
 * @typedef {{ kind: "memory" } | { kind: "disk", path: string[] } | { kind: "folder", folder: FileSystemDirectoryHandle }} Target
 *   Where the files go: Blobs; the page's folder in the origin-private
 *   file system; a folder the user chose.
 * @typedef {{ type: "start", target: Target, reducer: WebAssembly.Module | null }} SinkStart
 *   With a reducer, the first output file is read for its chart.
 * @typedef {{ type: "head", bytes: ArrayBuffer, whole: boolean }} Head
 *   The results file's first bytes, for the column names.
 * @typedef {{ type: "end", keep: boolean }} End
 *   Close the files, or (keep false: the run failed) discard them.
 * @typedef {SinkStart | Head | Open | Output | End} ToSink
 *
 * Sink worker → page.
 * @typedef {{ type: "passed", id: number, bytes: ArrayBuffer }} Passed
 *   An Output's buffer, taken: back to the run worker.
 * @typedef {{ id: number, blobs?: Blob[], file?: File, savedAs?: string }} Kept
 *   Each file as Blobs (to be checked and joined), a File on disk, or the
 *   name it was saved under in the chosen folder.
 * @typedef {{ type: "ended", files: Kept[], figures: Figures | null }} Ended
 * @typedef {Passed | Ended | Failed} FromSink
 *
 * Page ↔ zip worker: each member's name and its chunks, each chunk
 * acknowledged, then End; the zip comes back as one Blob.
 * @typedef {{ type: "member", name: string } | { type: "chunk", bytes: ArrayBuffer, last: boolean } | { type: "end" }} ToZip
 * @typedef {{ type: "ack" } | { type: "zipped", blob: Blob } | Failed} FromZip
 *
 * The chart's figures of a .PRN (web/src/reduce.js).
 * @typedef {{ [statistic: string]: Float64Array }} Series
 * @typedef {{ lines: number, columns: number, bucketSize: number, buckets: number,
 *   series: (Series | null)[], table: string[][], names: string[] | null }} Figures
 */

/** The text of a failure, for a Failed message or the page. @param {any} e */
export const messageOf = (e) => String(e && e.message ? e.message : e);
