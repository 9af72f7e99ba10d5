// The program's folder inside the worker: the user's file, read in blocks
// straight from the browser File, and the files the program creates, kept
// as Blob parts. Built on the WASI shim's inode and descriptor classes.
import { Directory, Fd, Inode, PreopenDirectory, wasi } from "@bjorn3/browser_wasi_shim";

// The shim writes the three times at wrong offsets (38, 46, 52); a stat
// block is dev, ino, filetype, nlink, size, atim, mtim, ctim at 8-byte steps.
class Filestat extends wasi.Filestat {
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
  constructor(ino, filetype, size) {
    super(ino, filetype, size);
    this.nlink = 1n;
  }
}

const RIGHTS_READ = BigInt(wasi.RIGHTS_FD_READ);
const RIGHTS_WRITE = BigInt(wasi.RIGHTS_FD_WRITE);

function fdstat(filetype, rights) {
  const stat = new wasi.Fdstat(filetype, 0);
  stat.fs_rights_base = rights;
  return { ret: wasi.ERRNO_SUCCESS, fdstat: stat };
}

function seekTo(pos, size, offset, whence) {
  let to;
  if (whence === wasi.WHENCE_SET) to = offset;
  else if (whence === wasi.WHENCE_CUR) to = pos + offset;
  else if (whence === wasi.WHENCE_END) to = size + offset;
  else return { ret: wasi.ERRNO_INVAL, offset: pos };
  if (to < 0n) return { ret: wasi.ERRNO_INVAL, offset: pos };
  return { ret: wasi.ERRNO_SUCCESS, offset: to };
}

// The user's file: read only, never held whole.
export class InputFile extends Inode {
  constructor(file, onRead) {
    super();
    this.file = file;
    this.onRead = onRead; // (end offset of the last read) => void
  }
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.file.size));
  }
  path_open(oflags, rightsBase) {
    if ((rightsBase & RIGHTS_WRITE) !== 0n || (oflags & wasi.OFLAGS_TRUNC) !== 0) {
      return { ret: wasi.ERRNO_ACCES, fd_obj: null };
    }
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: new InputFd(this) };
  }
}

class InputFd extends Fd {
  constructor(inode) {
    super();
    this.inode = inode;
    this.pos = 0;
    this.reader = new FileReaderSync();
  }
  readAt(pos, len) {
    const file = this.inode.file;
    const end = Math.min(file.size, pos + len);
    if (end <= pos) return new Uint8Array(0);
    return new Uint8Array(this.reader.readAsArrayBuffer(file.slice(pos, end)));
  }
  fd_read(size) {
    let data;
    try {
      data = this.readAt(this.pos, size);
    } catch {
      return { ret: wasi.ERRNO_IO, data: new Uint8Array(0) };
    }
    this.pos += data.length;
    this.inode.onRead?.(this.pos);
    return { ret: wasi.ERRNO_SUCCESS, data };
  }
  fd_pread(size, offset) {
    try {
      return { ret: wasi.ERRNO_SUCCESS, data: this.readAt(Number(offset), size) };
    } catch {
      return { ret: wasi.ERRNO_IO, data: new Uint8Array(0) };
    }
  }
  fd_seek(offset, whence) {
    const r = seekTo(BigInt(this.pos), BigInt(this.inode.file.size), offset, whence);
    this.pos = Number(r.offset);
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

// Parts gathered up to this size are folded into one Blob, so the browser
// can keep a large output out of the worker's heap.
const FOLD_BYTES = 16 << 20;

// A file the program writes. Its bytes are a Blob and the parts written
// since the last fold; writes are usually appends, anything else is spliced.
export class OutputFile extends Inode {
  constructor() {
    super();
    this.blob = new Blob([]);
    this.parts = [];
    this.partBytes = 0;
    this.size = 0;
  }
  fold() {
    if (this.parts.length > 0) {
      this.blob = new Blob([this.blob, ...this.parts]);
      this.parts = [];
      this.partBytes = 0;
    }
    return this.blob;
  }
  writeAt(pos, data) {
    if (pos === this.size) {
      this.parts.push(data);
      this.partBytes += data.length;
      this.size += data.length;
      if (this.partBytes >= FOLD_BYTES) this.fold();
      return;
    }
    const blob = this.fold();
    const gap = pos > this.size ? [new Uint8Array(pos - this.size)] : [];
    this.blob = new Blob([blob.slice(0, pos), ...gap, data, blob.slice(pos + data.length)]);
    this.size = Math.max(this.size, pos + data.length);
  }
  truncate(size) {
    const blob = this.fold();
    this.blob = size <= this.size ? blob.slice(0, size) : new Blob([blob, new Uint8Array(size - this.size)]);
    this.size = size;
  }
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_REGULAR_FILE, BigInt(this.size));
  }
  path_open(oflags, rightsBase, fdFlags) {
    if ((oflags & wasi.OFLAGS_TRUNC) !== 0) this.truncate(0);
    const fd = new OutputFd(this);
    if ((fdFlags & wasi.FDFLAGS_APPEND) !== 0) fd.append = true;
    return { ret: wasi.ERRNO_SUCCESS, fd_obj: fd };
  }
}

class OutputFd extends Fd {
  constructor(inode) {
    super();
    this.inode = inode;
    this.pos = 0;
    this.append = false;
  }
  fd_write(data) {
    if (this.append) this.pos = this.inode.size;
    this.inode.writeAt(this.pos, data);
    this.pos += data.length;
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
  }
  fd_read() {
    return { ret: wasi.ERRNO_BADF, data: new Uint8Array(0) };
  }
  fd_seek(offset, whence) {
    const r = seekTo(BigInt(this.pos), BigInt(this.inode.size), offset, whence);
    this.pos = Number(r.offset);
    return r;
  }
  fd_tell() {
    return { ret: wasi.ERRNO_SUCCESS, offset: BigInt(this.pos) };
  }
  fd_filestat_set_size(size) {
    this.inode.truncate(Number(size));
    return wasi.ERRNO_SUCCESS;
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
    this.chunks = [];
  }
  fd_write(data) {
    this.chunks.push(data);
    return { ret: wasi.ERRNO_SUCCESS, nwritten: data.length };
  }
  bytes() {
    const total = this.chunks.reduce((n, c) => n + c.length, 0);
    const out = new Uint8Array(total);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
  fd_fdstat_get() {
    return fdstat(wasi.FILETYPE_UNKNOWN, RIGHTS_WRITE);
  }
  fd_filestat_get() {
    return { ret: wasi.ERRNO_SUCCESS, filestat: new Filestat(this.ino, wasi.FILETYPE_UNKNOWN, 0n) };
  }
}

// A folder whose new files are OutputFiles.
class Folder extends Directory {
  create_entry_for_path(pathStr, isDir) {
    const made = super.create_entry_for_path(pathStr, isDir);
    if (made.entry === null || isDir) return made;
    const output = new OutputFile();
    for (const [name, entry] of this.contents) {
      if (entry === made.entry) this.contents.set(name, output);
    }
    return { ret: made.ret, entry: output };
  }
  stat() {
    return new Filestat(this.ino, wasi.FILETYPE_DIRECTORY, 0n);
  }
}

// The preopened folder "." holding `entries` (a Map of name to inode).
export function makeFolder(entries) {
  const preopen = new PreopenDirectory(".", new Map());
  preopen.dir = new Folder(entries);
  return preopen;
}
