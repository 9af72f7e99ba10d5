// Injects I/O faults into the zelstrip binary under test, loaded with
// LD_PRELOAD, so the production code paths meet real error returns:
//   ZELSTRIP_FAULT_FILE   the path suffix of the file to fail
//   ZELSTRIP_FAULT_READ   fail reads with EIO once this many bytes were read
//   ZELSTRIP_FAULT_WRITE  fail writes with ENOSPC once this many were written
//   ZELSTRIP_FAULT_CLOSE  fail close with EIO (any value)
// and make the pages of the file, where the program maps it, go:
//   ZELSTRIP_FAULT_CUT           cut the file to this many bytes, as another
//                                program would while it is being read:
//   ZELSTRIP_FAULT_CUT_AT_MAP    when it is mapped the N-th time (1 first)
//   ZELSTRIP_FAULT_CUT_AT_WRITE  or just before the N-th write to a file
//                                other than the standard streams
//   ZELSTRIP_FAULT_LOSE          the page holding this offset cannot be read
//                                wherever the file is mapped, as a page the
//                                device fails to read: an access raises SIGBUS
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// The target file, once it has been seen mapped: where to cut it.
int target_fd = -1;

void cut_target() {
  static const long long size = limit("ZELSTRIP_FAULT_CUT");
  static bool done = false;
  char path[4096];
  if (done || size < 0 || target_fd < 0 || !path_of(target_fd, path)) return;
  done = true;
  if (::truncate(path, size) != 0) std::perror("fault shim: truncate");
}

}  // namespace

extern "C" void* mmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
  static auto real = next<void* (*)(void*, std::size_t, int, int, int, off_t)>("mmap");
  static long long maps = 0;
  void* p = real(addr, length, prot, flags, fd, offset);
  if (p == MAP_FAILED || !is_target(fd)) return p;
  const long long cut_at_map = limit("ZELSTRIP_FAULT_CUT_AT_MAP");
  const long long lose = limit("ZELSTRIP_FAULT_LOSE");
  target_fd = fd;
  if (++maps == cut_at_map) cut_target();
  if (lose >= offset && lose < offset + static_cast<long long>(length)) {
    // A page of an empty file, mapped in its place: any access is past
    // that file's end.
    const long page = ::sysconf(_SC_PAGESIZE);
    const long long at = (lose - offset) / page * page;
    const int empty = ::memfd_create("lost-page", MFD_CLOEXEC);
    if (empty < 0 || real(static_cast<char*>(p) + at, static_cast<std::size_t>(page), prot, MAP_SHARED | MAP_FIXED,
                          empty, 0) == MAP_FAILED) {
      std::perror("fault shim: lose a page");
    }
    if (empty >= 0) ::close(empty);
  }
  return p;
}

extern "C" ssize_t read(int fd, void* buf, std::size_t n) {
  static auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
  static const long long max = limit("ZELSTRIP_FAULT_READ");
  static long long done = 0;
  return limited(real, fd, buf, n, max, done, EIO);
}

extern "C" ssize_t write(int fd, const void* buf, std::size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
  static const long long max = limit("ZELSTRIP_FAULT_WRITE");
  static const long long cut_at_write = limit("ZELSTRIP_FAULT_CUT_AT_WRITE");
  static long long done = 0;
  static long long file_writes = 0;
  if (fd > 2 && ++file_writes == cut_at_write) cut_target();
  return limited(real, fd, buf, n, max, done, ENOSPC);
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
