// The messages between the page and its workers, checked by tsc. A
// conversion takes a run worker and a sink worker; the page passes each
// output buffer from the first to the second and back.

/**
 * Page → run worker: Run (the file's name, for the program's texts, and
 * the name its .PRN is given), a Block for each Read, a Recycle for each
 * buffer back from the sink.
 * @typedef {{ type: "run", module: WebAssembly.Module, name: string, output: string, size: number, skip: string }} Run
 * @typedef {{ type: "block", offset: number, bytes?: ArrayBuffer, error?: string }} Block
 * @typedef {{ type: "recycle", id: number, bytes: ArrayBuffer }} Recycle
 * @typedef {Run | Block | Recycle} ToRun
 *
 * Run worker → page. Spent gives a Block's buffer back, read. Open (the
 * program made output file `id`) and Output (its next `length` bytes) go on
 * to the sink as they are. Done ends the run: its exit status (null when it
 * did not end by itself, `failure` saying why: the module could not be made
 * into a running program, or the program stopped), texts and output files.
 * Failed, from any worker: it cannot go on.
 * @typedef {{ type: "read", offset: number, length: number }} Read
 * @typedef {{ type: "spent", bytes: ArrayBuffer }} Spent
 * @typedef {{ type: "open", id: number, name: string }} Open
 * @typedef {{ type: "output", id: number, bytes: ArrayBuffer, length: number }} Output
 * @typedef {{ stage: "start" | "run", name: string, message: string }} Failure
 * @typedef {{ type: "done", status: number | null, failure: Failure | null, stdout: string, stderr: string,
 *   outputs: { id: number, name: string, size: number }[], timing: Timing }} Done
 * @typedef {{ startMs: number, runMs: number, waitMs: number }} Timing
 * @typedef {{ type: "error", message: string }} Failed
 * @typedef {Read | Spent | Open | Output | Done | Failed} FromRun
 *
 * Page → sink worker: Start, Head (with a reducer: the results file's first
 * bytes, for the column names), each Open and Output as they came, and End
 * (keep false, for a run that failed: discard the files). The Target is
 * Blobs, the page's folder in the origin-private file system or a folder
 * the user chose, at `path` in it (its subfolders, made where missing).
 * @typedef {{ kind: "memory" } | { kind: "disk", path: string[] } | { kind: "folder", folder: FileSystemDirectoryHandle, path: string[] }} Target
 * @typedef {{ type: "start", target: Target, reducer: WebAssembly.Module | null }} SinkStart
 * @typedef {{ type: "head", bytes: ArrayBuffer, whole: boolean }} Head
 * @typedef {{ type: "end", keep: boolean }} End
 * @typedef {SinkStart | Head | Open | Output | End} ToSink
 *
 * Sink worker → page: each Output's buffer Passed back, once written; then
 * Ended, each file Kept as Blobs (to be checked and joined), a File on
 * disk, or the path it was saved at in the folder chosen, and the
 * first one's Figures.
 * @typedef {{ type: "passed", id: number, bytes: ArrayBuffer, length: number }} Passed
 * @typedef {{ id: number, blobs?: Blob[], file?: File, savedAs?: string }} Kept
 * @typedef {{ type: "ended", files: Kept[], figures: Figures | null }} Ended
 * @typedef {Passed | Ended | Failed} FromSink
 *
 * Page ↔ zip worker: a block of a member, the first `length` bytes of a
 * buffer, to Deflate at `level`, asked for as `ticket`; it comes back
 * Deflated, with its CRC-32 and the buffer given.
 * @typedef {{ type: "deflate", ticket: number, bytes: ArrayBuffer, length: number, level: DeflateLevel }} ToZip
 * @typedef {0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9} DeflateLevel
 * @typedef {{ type: "deflated", ticket: number, bytes: ArrayBuffer, crc: number, back: ArrayBuffer }} Deflated
 * @typedef {Deflated | Failed} FromZip
 *
 * The chart's figures of a .PRN (web/src/reduce.js).
 * @typedef {{ lines: number, columns: number, bucketSize: number, buckets: number,
 *   series: ({ [statistic: string]: Float64Array } | null)[], table: string[][], names: string[] | null }} Figures
 */

/**
 * How much of the results file the run worker asks for at a time; its
 * first Read is the first block of this size, or the whole of a smaller
 * file.
 */
export const INPUT_BLOCK = 8 << 20;

/**
 * The text of a failure, for a Failed message or the page: an error's
 * message, else the thing itself as text.
 * @param {unknown} e
 */
export const messageOf = (e) => String(typeof e === "object" && e !== null && "message" in e && e.message ? e.message : e);
