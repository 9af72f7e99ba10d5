// Injects I/O faults into the zelstrip binary under test, loaded with
// LD_PRELOAD, so the production code paths meet real error returns:
//   ZELSTRIP_FAULT_FILE   the path suffix of the file to fail
//   ZELSTRIP_FAULT_READ   fail reads with EIO once this many bytes were read
//   ZELSTRIP_FAULT_WRITE  fail writes with ENOSPC once this many were written
//   ZELSTRIP_FAULT_CLOSE  fail close with EIO (any value)
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_target(int fd) {
  static const char* suffix = std::getenv("ZELSTRIP_FAULT_FILE");
  if (suffix == nullptr || fd < 0) return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n < 0) return false;
  path[n] = '\0';
  std::size_t len = std::strlen(suffix);
  return static_cast<std::size_t>(n) >= len && std::strcmp(path + n - len, suffix) == 0;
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

}  // namespace

extern "C" ssize_t read(int fd, void* buf, std::size_t n) {
  static auto real = next<ssize_t (*)(int, void*, std::size_t)>("read");
  static const long long max = limit("ZELSTRIP_FAULT_READ");
  static long long done = 0;
  return limited(real, fd, buf, n, max, done, EIO);
}

extern "C" ssize_t write(int fd, const void* buf, std::size_t n) {
  static auto real = next<ssize_t (*)(int, const void*, std::size_t)>("write");
  static const long long max = limit("ZELSTRIP_FAULT_WRITE");
  static long long done = 0;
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
