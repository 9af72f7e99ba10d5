// Files on POSIX hosts, and on WASI, whose C library has the same calls.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace zelstrip::platform {

namespace {

int fd_of(NativeHandle handle) { return static_cast<int>(handle); }

// Waits on a stream left non-blocking by whoever shares it (a shell's pipe,
// Node's WASI) until it has bytes or room, or a moment where poll cannot
// tell. False when the error is not one that waiting helps.
bool wait_for(int fd, short events) {
  if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
  pollfd p{fd, events, 0};
  if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
    timespec moment{0, 1000000};
    ::nanosleep(&moment, nullptr);
  }
  return true;
}

}  // namespace

// NOLINTNEXTLINE(readability-make-member-function-const): it moves the file offset
std::ptrdiff_t File::read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_of(handle_), buf.data(), buf.size());
    if (n >= 0) return n;
    if (errno != EINTR && !wait_for(fd_of(handle_), POLLIN)) return n;
  }
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the file
bool File::write_all(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd_of(handle_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR || wait_for(fd_of(handle_), POLLOUT)) continue;
      return false;
    }
    if (n == 0) return false;  // no progress: treat as a failed write
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool File::close() {
  int fd = fd_of(handle_);
  handle_ = kNoFile;
  if (fd < 0 || !owned_) return true;
  // POSIX leaves the descriptor's state unspecified after EINTR; Linux and
  // macOS have closed it, so retrying could close another file.
  return ::close(fd) == 0 || errno == EINTR;
}

bool File::host_is_terminal() const { return ::isatty(fd_of(handle_)) == 1; }

std::optional<File::State> File::state() const {
  struct stat st;
  if (!is_open() || ::fstat(fd_of(handle_), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const off_t offset = ::lseek(fd_of(handle_), 0, SEEK_CUR);
  if (offset < 0) return std::nullopt;
#ifdef __APPLE__
  const timespec& changed = st.st_ctimespec;
#else
  const timespec& changed = st.st_ctim;
#endif
  return State{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(offset),
               static_cast<std::int64_t>(changed.tv_sec) * 1000000000 + static_cast<std::int64_t>(changed.tv_nsec)};
}

namespace {

// Whether two files' states are one file's. An inode number of 0 (WASI's
// for some streams) is no sign of it.
bool one_file(const struct stat& a, const struct stat& b) {
  return a.st_ino != 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

bool File::same_file_as(const File& other) const {
  struct stat a;
  struct stat b;
  return is_open() && other.is_open() && ::fstat(fd_of(handle_), &a) == 0 && ::fstat(fd_of(other.handle_), &b) == 0 &&
         one_file(a, b);
}

bool File::carries_data() const {
  struct stat st;
  if (!is_open() || ::fstat(fd_of(handle_), &st) != 0) return false;
  // WASI gives a pipe the type of a socket, and both one mode.
  return S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);  // NOLINT(misc-redundant-expression)
}

namespace {

// The DOS path with slashes for backslashes; a drive prefix stays as it is.
std::string host_path(std::string_view dos_path) {
  std::string path(dos_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether `path` leads to a file or device, perhaps through a link.
bool leads_to_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// How many letters as spelled `name` keeps of `leaf`, which it matches
// ignoring case: 2 for the stem (up to the last dot), 1 for the extension.
int likeness(std::string_view name, std::string_view leaf) {
  const std::size_t stem = std::min(leaf.rfind('.'), leaf.size());
  return (name.substr(0, stem) == leaf.substr(0, stem) ? 2 : 0) + (name.substr(stem) == leaf.substr(stem) ? 1 : 0);
}

// The entry of the path's directory that leads to a file and matches its
// last component by the case rule of open_for_reading (file.h).
std::optional<std::string> find_file_ignoring_case(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string_view leaf = std::string_view(path).substr(slash + 1);
  if (leaf.empty()) return std::nullopt;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  int best_likeness = -1;
  // readdir is safe on a stream that no other thread reads; readdir_r is deprecated.
  // cppcheck-suppress readdirCalled
  while (const dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe)
    std::string_view name = e->d_name;
    if (!equal_ignoring_ascii_case(name, leaf)) continue;
    const int like = likeness(name, leaf);
    if ((like > best_likeness || (like == best_likeness && name < *best)) && leads_to_file(dir + std::string(name))) {
      best = std::string(name);
      best_likeness = like;
    }
  }
  ::closedir(d);
  if (!best) return std::nullopt;
  return dir + *best;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

#ifdef __wasi__
// The target of the link at `path`, or nothing where it cannot be read.
std::optional<std::string> link_target(const std::string& path) {
  std::string target(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return std::nullopt;
  // Some hosts count the zero byte after the target, which no target holds.
  target.resize(std::min(static_cast<std::size_t>(n), std::char_traits<char>::length(target.c_str())));
  return target;
}

// Takes the first component off `todo` (the part before its next slash,
// slashes in front passed over); empty when none is left.
std::string take_component(std::string& todo) {
  const std::size_t start = todo.find_first_not_of('/');
  if (start == std::string::npos) return {};
  const std::size_t end = std::min(todo.find('/', start), todo.size());
  std::string name = todo.substr(start, end - start);
  todo.erase(0, end);
  return name;
}

// `path` from the root: a relative one after the working folder; nothing
// where the working folder cannot be had.
std::optional<std::string> from_root(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string cwd(PATH_MAX, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return std::nullopt;
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  cwd.append("/").append(path);
  return cwd;
}

// WASI hosts follow links themselves, not all as POSIX does: some take a
// relative target from the root they opened, some drop "dir/.." by its
// letters where dir is a link. So the links are followed here, from the
// root, and the host gets an absolute path with no link and no "..". After a
// missing component or one that is no folder, or past 40 links (a loop), the
// rest goes as it is, for the host to refuse.
std::string without_links(const std::string& path) {
  std::optional<std::string> absolute = from_root(path);
  if (!absolute) return path;
  std::string todo = std::move(*absolute);
  std::string done;  // the part followed so far: "" (the root) or "/a/b"
  int links = 0;
  for (std::string name; !(name = take_component(todo)).empty();) {
    if (name == ".") continue;
    if (name == "..") {
      done.erase(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    std::string next = done;
    next.append("/").append(name);
    struct stat st;
    const bool more = todo.find_first_not_of('/') != std::string::npos;
    if (::lstat(next.c_str(), &st) != 0 || (more && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))) {
      return next + todo;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = std::move(next);
      continue;
    }
    std::optional<std::string> target = ++links <= 40 ? link_target(next) : std::nullopt;
    if (!target) return next + todo;
    if (target->front() == '/') done.clear();
    if (!todo.empty()) target->append("/").append(todo);
    todo = std::move(*target);
  }
  return done.empty() ? "/" : done;
}
#else
// The host's own open follows links as POSIX has it.
std::string without_links(std::string path) { return path; }
#endif

// The host path to use: as spelled when it names anything but a directory,
// else a case-blind match that leads to a file, else as spelled again.
std::string resolve(std::string_view dos_path) {
  std::string path = without_links(host_path(dos_path));
  if (exists(path) && !is_directory(path)) return path;
  if (std::optional<std::string> match = find_file_ignoring_case(path)) return without_links(*match);
  return path;
}

}  // namespace

bool file_exists(std::string_view dos_path) { return leads_to_file(resolve(dos_path)); }

bool names_open_file(std::string_view dos_path, const File& file) {
  struct stat named;
  struct stat open;
  return file.is_open() && ::stat(resolve(dos_path).c_str(), &named) == 0 &&
         ::fstat(fd_of(file.native()), &open) == 0 && one_file(named, open);
}

std::size_t max_path_bytes() { return PATH_MAX - 1; }

File open_for_reading(std::string_view dos_path) {
  const int fd = ::open(resolve(dos_path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  File file = File::own(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return {};
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return file;
}

File create_for_writing(std::string_view dos_path, const File& input) {
  // Opened without truncation, so that the file can be checked first.
  const int fd = ::open(resolve(dos_path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return {};
  File file = File::own(fd);
  struct stat out_st;
  if (::fstat(fd, &out_st) != 0) return {};
  if (file.same_file_as(input)) return {};
  if (S_ISREG(out_st.st_mode) && out_st.st_size > 0 && ::ftruncate(fd, 0) != 0) return {};
  return file;
}

}  // namespace zelstrip::platform
