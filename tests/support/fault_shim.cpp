// Injects I/O faults into the zelstrip binary under test, loaded with
// LD_PRELOAD, so the production code paths meet real error returns:
//   ZELSTRIP_FAULT_FILE   the path suffix of the file to fail
//   ZELSTRIP_FAULT_READ   fail reads with EIO once this many bytes were read
//   ZELSTRIP_FAULT_WRITE  fail writes with ENOSPC once this many were written
//   ZELSTRIP_FAULT_CLOSE  fail close with EIO (any value)
//   ZELSTRIP_FAULT_ALLOC  fail every aligned allocation of this many bytes
//                         or more, as a host short of memory does
// and change the file as another program would while it is read, just
// before its N-th read:
//   ZELSTRIP_FAULT_AT_READ   N (1 first)
//   ZELSTRIP_FAULT_CUT       cut the file to this many bytes
//   ZELSTRIP_FAULT_REWRITE   write the bytes of the file at this path over
//                            it, from its start, without cutting it
// and tell another process the moment the program begins writing the file:
//   ZELSTRIP_FAULT_TELL      a FIFO, open for reading, to write a line to
//                            before the first write to the file
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

// The path of the file open as fd, in `path`; false when there is none.
bool path_of(int fd, char (&path)[4096]) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  return true;
}

// The variables are read at each call: the sanitizers' runtime maps memory
// before the program's environment can be read.
bool is_target(int fd) {
  const char* suffix = std::getenv("ZELSTRIP_FAULT_FILE");
  char path[4096];
  if (suffix == nullptr || fd < 0 || !path_of(fd, path)) return false;
  std::size_t n = std::strlen(path);
  std::size_t len = std::strlen(suffix);
  return n >= len && std::strcmp(path + n - len, suffix) == 0;
}

long long limit(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : -1;
}

template <typename Fn>
Fn next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

// Passes at most the bytes left before the limit, then fails with `error`.
template <typename Fn, typename Buf>
ssize_t limited(Fn real, int fd, Buf buf, std::size_t n, long long max, long long& done, int error) {
  if (max < 0 || !is_target(fd)) return real(fd, buf, n);
  if (done >= max) {
    errno = error;
    return -1;
  }
  if (static_cast<long long>(n) > max - done) n = static_cast<std::size_t>(max - done);
  ssize_t r = real(fd, buf, n);
  if (r > 0) done += r;
  return r;
}

// Writes the bytes of the file at `from` over the file at `path`, from its
// start. Linux stamps a change with a clock that moves on a tick (up to
// 10 ms) at a time: the wait puts the rewrite past the tick of the file's
// last change, so that its change time moves as a later program's would.
bool rewrite(const char* path, const char* from, ssize_t (*real_read)(int, void*, std::size_t)) {
  const timespec tick{0, 20000000};
  ::nanosleep(&tick, nullptr);
  const int in = ::open(from, O_RDONLY);
  const int out = ::open(path, O_WRONLY);
  bool ok = in >= 0 && out >= 0;
  char buf[65536];
  off_t at = 0;
  for (ssize_t n; ok && (n = real_read(in, buf, sizeof buf)) > 0; at += n) ok = ::pwrite(out, buf, n, at) == n;
  if (in >= 0) ::close(in);
  if (out >= 0) ::close(out);
  return ok;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, std::size_t n) {
  static auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
  static const long long max = limit("ZELSTRIP_FAULT_READ");
  static const long long at_read = limit("ZELSTRIP_FAULT_AT_READ");
  static long long done = 0;
  static long long reads = 0;
  if (at_read > 0 && is_target(fd) && ++reads == at_read) {
    char path[4096];
    const char* from = std::getenv("ZELSTRIP_FAULT_REWRITE");
    if (!path_of(fd, path)) {
      std::perror("fault shim: no path");
    } else if (from != nullptr) {
      if (!rewrite(path, from, real)) std::perror("fault shim: rewrite");
    } else if (::truncate(path, limit("ZELSTRIP_FAULT_CUT")) != 0) {
      std::perror("fault shim: truncate");
    }
  }
  return limited(real, fd, buf, n, max, done, EIO);
}

namespace {

// Writes a line to the FIFO ZELSTRIP_FAULT_TELL names before the first
// write to the target file, once, from whichever thread writes first.
void tell_first_write(int fd, ssize_t (*real_write)(int, const void*, std::size_t)) {
  static std::atomic<bool> told = false;
  const char* fifo = std::getenv("ZELSTRIP_FAULT_TELL");
  if (fifo == nullptr || told.load() || !is_target(fd) || told.exchange(true)) return;
  const int out = ::open(fifo, O_WRONLY | O_NONBLOCK);
  if (out < 0 || real_write(out, "\n", 1) != 1) std::perror("fault shim: tell");
  if (out >= 0) ::close(out);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, std::size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
  static const long long max = limit("ZELSTRIP_FAULT_WRITE");
  static long long done = 0;
  tell_first_write(fd, real);
  return limited(real, fd, buf, n, max, done, ENOSPC);
}

extern "C" ssize_t writev(int fd, const iovec* iov, int count) {
  static auto real = next<ssize_t (*)(int, const iovec*, int)>("writev");
  tell_first_write(fd, next<ssize_t (*)(int, const void*, std::size_t)>("write"));
  return real(fd, iov, count);
}

namespace {

bool allocation_fails(std::size_t size) {
  const long long min = limit("ZELSTRIP_FAULT_ALLOC");
  return min >= 0 && static_cast<long long>(size) >= min;
}

}  // namespace

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  static auto real = next<void* (*)(std::size_t, std::size_t)>("aligned_alloc");
  if (allocation_fails(size)) {
    errno = ENOMEM;
    return nullptr;
  }
  return real(alignment, size);
}

extern "C" int posix_memalign(void** p, std::size_t alignment, std::size_t size) {
  static auto real = next<int (*)(void**, std::size_t, std::size_t)>("posix_memalign");
  if (allocation_fails(size)) return ENOMEM;
  return real(p, alignment, size);
}

extern "C" int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  static const bool fail = std::getenv("ZELSTRIP_FAULT_CLOSE") != nullptr;
  if (fail && is_target(fd)) {
    real(fd);
    errno = EIO;
    return -1;
  }
  return real(fd);
}
