// An open file of the host's, and the opening of files by DOS-style paths.
// Each host family defines these in its file_<host>.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace zelstrip::platform {

// The host's name for an open file (a descriptor, a HANDLE) in an integer
// wide enough for either; -1 names no file on both. Only the host layer and
// the tests' host support make Files from it.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoFile = -1;

// An open file, closed when out of scope unless borrowed (a standard stream).
class File {
 public:
  File() = default;
  static File own(NativeHandle handle) { return File(handle, true); }
  static File borrow(NativeHandle handle) { return File(handle, false); }
  File(File&& other) noexcept { *this = std::move(other); }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, kNoFile);
      owned_ = other.owned_;
      terminal_ = other.terminal_;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool is_open() const { return handle_ != kNoFile; }
  NativeHandle native() const { return handle_; }

  // Reads up to buf.size() bytes, retrying when interrupted. Returns the
  // count read, 0 at the end of the file, or -1 on a read error.
  std::ptrdiff_t read(std::span<char> buf);

  // Writes all of `data`, retrying short and interrupted writes; false on error.
  bool write_all(std::string_view data);

  // Closes the file; false when the close fails, as a deferred write error
  // may. A borrowed file is just let go.
  bool close();

  // True when the file is a terminal (the console, on Windows). Asked of the
  // host once: on some hosts each asking is a call into the system.
  bool is_terminal() const {
    if (!is_open()) return false;
    if (terminal_ < 0) terminal_ = host_is_terminal() ? 1 : 0;
    return terminal_ == 1;
  }

  // For a regular file, its size now, the offset of the next read and the
  // time its state last changed (in the host's own units, only to be
  // compared); nothing for anything else (a pipe, a terminal, a device).
  struct State {
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
    std::int64_t changed = 0;
  };
  std::optional<State> state() const;

  // Whether this file and `other` are one file, by whatever names opened.
  bool same_file_as(const File& other) const;

  // Whether what is written here is kept or passed on (a file on disk, a
  // pipe, a FIFO); not a terminal or device, which streams share as a rule.
  bool carries_data() const;

 private:
  File(NativeHandle handle, bool owned) : handle_(handle), owned_(owned) {}
  bool host_is_terminal() const;
  NativeHandle handle_ = kNoFile;
  bool owned_ = false;
  mutable signed char terminal_ = -1;  // is_terminal()'s answer; -1 till asked
};

// Opens a results file for reading; a closed File on failure, and for a
// directory. `dos_path` has backslashes as separators. Where nothing but a
// directory is spelled exactly so, the file (or link to one) of that
// directory whose name matches ignoring the case of A to Z is taken (Windows
// names are blind to case already); of several, the one that keeps the most
// of the last component's letters as spelled: stem and extension, then stem,
// then extension, then the first in byte order.
File open_for_reading(std::string_view dos_path);

// Creates or empties a file for writing, by the path and case rules of
// open_for_reading; refuses, before emptying it, `input` under another name.
File create_for_writing(std::string_view dos_path, const File& input);

// By the same rules: whether `dos_path` names a file that is not a
// directory, and whether it names the file that `file` has open.
bool file_exists(std::string_view dos_path);
bool names_open_file(std::string_view dos_path, const File& file);

// The longest path, in bytes, that the host can open.
std::size_t max_path_bytes();

}  // namespace zelstrip::platform
