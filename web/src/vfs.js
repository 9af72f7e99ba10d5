// The program's folder inside the run worker: the user's file, fed in blocks
// by the page, and the files the program creates, handed on to the sink
// worker a buffer at a time. Built on the WASI shim's inode and descriptor
// classes.
import { Directory, Fd, Inode, PreopenDirectory, wasi } from "@bjorn3/browser_wasi_shim";
import { INPUT_BLOCK } from "./protocol.js";

// The shim writes the three times at wrong offsets (38, 46, 52); a stat
// block is dev, ino, filetype, nlink, size, atim, mtim, ctim at 8-byte steps.
class Filestat extends wasi.Filestat {
  /**
   * @param {DataView} view
   * @param {number} ptr
   */
  write_bytes(view, ptr) {
    view.setBigUint64(ptr, this.dev, true);
    view.setBigUint64(ptr + 8, this.ino, true);
    view.setUint8(ptr + 16, this.filetype);
    view.setBigUint64(ptr + 24, this.nlink, true);
    view.setBigUint64(ptr + 32, this.size, true);
    view.setBigUint64(ptr + 40, this.atim, true);
    view.setBigUint64(ptr + 48, this.mtim, true);
    view.setBigUint64(ptr + 56, this.ctim, true);
  }
  /**
   * @param {bigint} ino
   * @param {number} filetype
   * @param {bigint} size
   */
  constructor(ino, filetype, size) {
    super(ino, filetype, size);
    this.nlink = 1n;
  }
}

const RIGHTS_READ = BigInt(wasi.RIGHTS_FD_READ);
const RIGHTS_WRITE = BigInt(wasi.RIGHTS_FD_WRITE);

/**
 * A descriptor's status: its file type and rights.
 * @param {number} filetype
 * @param {bigint} rights
 */
function fdstat(filetype, rights) {
  const stat = new wasi.Fdstat(filetype, 0);
  stat.fs_rights_base = rights;
  return { ret: wasi.ERRNO_SUCCESS, fdstat: stat };
}

/**
 * Where a seek from `pos` in a file of `size` bytes goes, or why it cannot.
 * @param {bigint} pos
 * @param {bigint} size
 * @param {bigint} offset
 * @param {number} whence
 */
function seekTo(pos, size, offset, whence) {
  let to;
  if (whence === wasi.WHENCE_SET) to = offset;
  else if (whence === wasi.WHENCE_CUR) to = pos + offset;
  else if (whence === wasi.WHENCE_END) to = size + offset;
  else return { ret: wasi.ERRNO_INVAL, offset: pos };
  if (to < 0n) return { ret: wasi.ERRNO_INVAL, offset: pos };
  return { ret: wasi.ERRNO_SUCCESS, offset: to };
}

// The name the program is given, and the folder holds the user's file as,
// whatever the file is called, and the name it writes the .PRN as. The
// program reads a name by its own rule: "-" is its standard input, "-h" an
// option, "\" a folder's separator, "..ZEL" a folder and leading blanks
// nothing; a name of the page's own is read as the file itself. The page
// gives the .PRN and the texts the user's names back.
export const PROGRAM_INPUT = "INPUT.ZEL";
export const PROGRAM_OUTPUT = "INPUT.PRN";

// The user's file: read only, never held whole. Its blocks come from the
// page's thread, which reads them from the browser File (a worker of a page
// opened from disk may not read a File itself: WebKit forbids it), a few
// ahead of the program. `request(offset, length)` asks for one; each comes
// back through `deliver`, in order, and once read goes to `spent(buffer)`,
// for the page to read the next into.
export class InputFile extends Inode {
  /**
   * @param {number} size
   * @param {(offset: number, length: number) => void} request
   * @param {(buffer: ArrayBuffer) => void} spent
   * @param {{ block?: number, ahead?: number }} [reading] the size of a block, and how many are asked for ahead
   */
  constructor(size, request, spent, { block = INPUT_BLOCK, ahead = 3 } = {}) {
    super();
    this.size = size;
    this.request = request;
    this.spent = spent;
    this.block = block;
    this.ahead = ahead;
    /** @type {InputFd[]} */
    this.fds = [];
  }
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.size));
  }
  /**
   * @param {number} oflags
   * @param {bigint} rightsBase
   */
  path_open(oflags, rightsBase) {
    if ((rightsBase & RIGHTS_WRITE) !== 0n || (oflags & wasi.OFLAGS_TRUNC) !== 0) {
      return { ret: wasi.ERRNO_ACCES, fd_obj: null };
    }
    const fd = new InputFd(this);
    this.fds.push(fd);
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: fd };
  }
  /**
   * A block the page has read, or the reason it could not.
   * @param {number} offset
   * @param {Uint8Array<ArrayBuffer> | null} bytes
   * @param {string} [error]
   */
  deliver(offset, bytes, error) {
    for (const fd of this.fds) fd.deliver(offset, bytes, error);
  }
}

// Reads the file from its start to its end, as the program does; a seek
// elsewhere makes every later read fail.
export class InputFd extends Fd {
  /** @param {InputFile} inode */
  constructor(inode) {
    super();
    this.inode = inode;
    this.pos = 0; // the program's position
    /** @type {{ offset: number, bytes: Uint8Array<ArrayBuffer> }[]} */
    this.blocks = []; // delivered, not yet read
    this.asked = 0; // the end of what has been asked for
    /** @type {string | null} */
    this.error = null;
    /** @type {(() => void) | null} */
    this.arrived = null; // ends the wait for the next block
  }
  askAhead() {
    const { size, block, ahead } = this.inode;
    while (this.asked < size && this.asked - this.pos < block * ahead) {
      const length = Math.min(block, size - this.asked);
      this.inode.request(this.asked, length);
      this.asked += length;
    }
  }
  /**
   * @param {number} offset
   * @param {Uint8Array<ArrayBuffer> | null} bytes
   * @param {string} [error]
   */
  deliver(offset, bytes, error) {
    if (error) this.error = error;
    else if (!bytes) this.error = "a block came without its bytes";
    else if (offset >= this.pos) this.blocks.push({ offset, bytes });
    const arrived = this.arrived;
    this.arrived = null;
    arrived?.();
  }
  // True when a read can be answered now: bytes, the end or a failure.
  ready() {
    return this.error !== null || this.pos >= this.inode.size || this.blocks.length > 0;
  }
  /**
   * Resolves when the next block has come (or the reading failed).
   * @returns {Promise<void>}
   */
  next() {
    this.askAhead();
    return new Promise((resolve) => (this.arrived = resolve));
  }
  /**
   * Copies what it has into `target` (a view of the program's memory);
   * returns the count, or -1 after a failure.
   * @param {Uint8Array} target
   */
  readInto(target) {
    if (this.error !== null) return -1;
    let n = 0;
    while (n < target.length && this.blocks.length > 0) {
      const { offset, bytes } = this.blocks[0];
      const from = this.pos - offset;
      if (from < 0 || from >= bytes.length) {
        this.error = "the blocks of the file came out of order";
        return -1;
      }
      const take = Math.min(bytes.length - from, target.length - n);
      target.set(bytes.subarray(from, from + take), n);
      n += take;
      this.pos += take;
      if (from + take < bytes.length) continue;
      this.blocks.shift();
      if (this.inode.fds.length === 1) this.inode.spent(bytes.buffer); // no other reader has it
    }
    this.askAhead();
    return n;
  }
  fd_read() {
    // The worker answers reads of this file itself (readInto); a read that
    // reaches here could not wait for its bytes.
    return { ret: wasi.ERRNO_IO, data: new Uint8Array(0) };
  }
  /**
   * @param {bigint} offset
   * @param {number} whence
   */
  fd_seek(offset, whence) {
    const r = seekTo(BigInt(this.pos), BigInt(this.inode.size), offset, whence);
    if (r.ret === wasi.ERRNO_SUCCESS && Number(r.offset) !== this.pos) {
      this.error = "zelstrip moved within its input";
    }
    return r;
  }
  fd_tell() {
    return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.pos) };
  }
  fd_fdstat_get() {
    return fdstat(wasi.FILETYPE_REGULAR_FILE, RIGHTS_READ);
  }
  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: this.inode.stat() };
  }
  fd_write() {
    return { ret: wasi.ERRNO_BADF, nwritten: 0 };
  }
}

// A file the program writes. Its bytes are gathered in buffers of
// STAGE_BYTES; each full one is handed to `sink(bytes, length)`, which
// passes it to the sink worker while the program goes on; `recycle` gives
// it back. At most MAX_BUFFERS are out at a time: a write that needs
// another waits until one comes back (`waitFor`), so the output is never
// held more than that in the worker. The buffers given back go to `pool`,
// which a worker keeps for every file it writes, one run after another, so
// that a batch of small files does not make a buffer for each. The program only appends to the file
// (it creates it empty); a write anywhere else fails, and so does a cut to
// another size.
const STAGE_BYTES = 8 << 20;
const MAX_BUFFERS = 4;

export class OutputFile extends Inode {
  /**
   * @param {(buffer: ArrayBuffer, length: number) => void} sink
   * @param {Uint8Array<ArrayBuffer>[]} [pool] buffers to stage in, given back
   */
  constructor(sink, pool = []) {
    super();
    this.sink = sink;
    this.pool = pool;
    this.out = 0; // handed to the sink, not yet back
    /** @type {Uint8Array<ArrayBuffer> | null} */
    this.stage = null;
    this.staged = 0;
    this.size = 0;
    /** @type {(() => void) | null} */
    this.returned = null; // ends the wait for a buffer
  }
  /** @param {ArrayBuffer} buffer a buffer the sink has written */
  recycle(buffer) {
    this.out--;
    this.pool.push(new Uint8Array(buffer));
    const returned = this.returned;
    this.returned = null;
    returned?.();
  }
  /**
   * A promise to wait on before `data` can be taken, or null when it can
   * be now.
   * @param {Uint8Array} data
   * @returns {Promise<void> | null}
   */
  waitFor(data) {
    const needs = this.stage === null || this.staged + data.length > STAGE_BYTES;
    if (!needs || this.out + (this.stage ? 1 : 0) < MAX_BUFFERS) return null;
    return new Promise((resolve) => (this.returned = resolve));
  }
  /** A buffer to stage the output in: one given back, else a new one. */
  takeBuffer() {
    return this.pool.pop() ?? new Uint8Array(STAGE_BYTES);
  }
  /**
   * Appends `data`, which may be a view of the program's memory: it is
   * copied before the call returns. Returns a WASI errno.
   * @param {number} pos
   * @param {Uint8Array} data
   */
  writeAt(pos, data) {
    if (pos !== this.size) return wasi.ERRNO_NOTSUP;
    let from = 0;
    while (from < data.length) {
      const stage = (this.stage ??= this.takeBuffer());
      const take = Math.min(data.length - from, STAGE_BYTES - this.staged);
      stage.set(data.subarray(from, from + take), this.staged);
      this.staged += take;
      from += take;
      if (this.staged === STAGE_BYTES) this.flush();
    }
    this.size += data.length;
    return wasi.ERRNO_SUCCESS;
  }
  // Hands on the buffer under way.
  flush() {
    if (this.staged === 0 || !this.stage) return;
    this.sink(this.stage.buffer, this.staged);
    this.out++;
    this.stage = null;
    this.staged = 0;
  }
  /**
   * Whether the file can be cut to `size` bytes: only to the size it has.
   * @param {number} size
   */
  truncate(size) {
    return size === this.size;
  }
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.size));
  }
  /**
   * @param {number} oflags
   * @param {bigint} rightsBase
   * @param {number} fdFlags
   */
  path_open(oflags, rightsBase, fdFlags) {
    if ((oflags & wasi.OFLAGS_TRUNC) !== 0 && !this.truncate(0)) return { ret: wasi.ERRNO_NOTSUP, fd_obj: null };
    const fd = new OutputFd(this);
    if ((fdFlags & wasi.FDFLAGS_APPEND) !== 0) fd.append = true;
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: fd };
  }
}

export class OutputFd extends Fd {
  /** @param {OutputFile} inode */
  constructor(inode) {
    super();
    this.inode = inode;
    this.pos = 0;
    this.append = false;
  }
  /** @param {Uint8Array} data */
  fd_write(data) {
    if (this.append) this.pos = this.inode.size;
    const errno = this.inode.writeAt(this.pos, data);
    if (errno !== wasi.ERRNO_SUCCESS) return { ret: errno, nwritten: 0 };
    this.pos += data.length;
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
  }
  fd_read() {
    return { ret: wasi.ERRNO_BADF, data: new Uint8Array(0) };
  }
  /**
   * @param {bigint} offset
   * @param {number} whence
   */
  fd_seek(offset, whence) {
    const r = seekTo(BigInt(this.pos), BigInt(this.inode.size), offset, whence);
    this.pos = Number(r.offset);
    return r;
  }
  fd_tell() {
    return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.pos) };
  }
  /** @param {bigint} size */
  fd_filestat_set_size(size) {
    return this.inode.truncate(Number(size)) ? wasi.ERRNO_SUCCESS : wasi.ERRNO_NOTSUP;
  }
  fd_fdstat_get() {
    return fdstat(wasi.FILETYPE_REGULAR_FILE, RIGHTS_READ | RIGHTS_WRITE);
  }
  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: this.inode.stat() };
  }
}

// Standard input: always at its end (the program is given both arguments,
// so it asks nothing).
export class EmptyInput extends Fd {
  constructor() {
    super();
    this.ino = Inode.issue_ino();
  }
  fd_read() {
    return { ret: wasi.ERRNO_SUCCESS, data: new Uint8Array(0) };
  }
  fd_fdstat_get() {
    return fdstat(wasi.FILETYPE_UNKNOWN, RIGHTS_READ);
  }
  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: new Filestat(this.ino, wasi.FILETYPE_UNKNOWN, 0n) };
  }
}

// Standard output or error: gathered bytes. Not a character device, so the
// program sees no terminal and draws no dots.
export class Collector extends Fd {
  constructor() {
    super();
    this.ino = Inode.issue_ino();
    /** @type {Uint8Array[]} */
    this.chunks = [];
  }
  /** @param {Uint8Array} data */
  fd_write(data) {
    this.chunks.push(data);
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
  }
  bytes() {
    return new Uint8Array(this.chunks.flatMap((c) => [...c]));
  }
  fd_fdstat_get() {
    return fdstat(wasi.FILETYPE_UNKNOWN, RIGHTS_WRITE);
  }
  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: new Filestat(this.ino, wasi.FILETYPE_UNKNOWN, 0n) };
  }
}

// A folder whose new files are OutputFiles, made by `newFile(name)`.
class Folder extends Directory {
  /**
   * @param {Map<string, Inode>} entries
   * @param {(name: string) => OutputFile} newFile
   */
  constructor(entries, newFile) {
    super(entries);
    this.newFile = newFile;
  }
  /**
   * @param {string} pathStr
   * @param {boolean} isDir
   * @returns {{ ret: number, entry: Inode | null }}
   */
  create_entry_for_path(pathStr, isDir) {
    const made = super.create_entry_for_path(pathStr, isDir);
    if (made.entry === null || isDir) return made;
    const name = [...this.contents].find(([, entry]) => entry === made.entry)?.[0];
    if (name === undefined) return { ret: wasi.ERRNO_IO, entry: null };
    const output = this.newFile(name);
    this.contents.set(name, output);
    return { ret: made.ret, entry: output };
  }
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_DIRECTORY, 0n);
  }
}

/**
 * The preopened folder "." holding `entries`, whose new files `newFile`
 * makes.
 * @param {Map<string, Inode>} entries
 * @param {(name: string) => OutputFile} newFile
 */
export function makeFolder(entries, newFile) {
  const preopen = new PreopenDirectory(".", new Map());
  preopen.dir = new Folder(entries, newFile);
  return preopen;
}
