// Host operations the program needs: files, the standard streams, and the
// console screen. One header; each host family supplies its own
// file_<host>.cpp and console_<host>.cpp behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelstrip::platform {

// The host's own name for an open file (a descriptor on POSIX, a HANDLE on
// Windows), held in an integer wide enough for either; -1 names no file on
// both. Only the host layer and the tests' host support make Files from it.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoFile = -1;

// An open file, closed when it goes out of scope unless it was borrowed
// (the standard streams belong to the process, not to us).
class File {
 public:
  File() = default;
  static File own(NativeHandle handle) { return File(handle, true); }
  static File borrow(NativeHandle handle) { return File(handle, false); }
  File(File&& other) noexcept
      : handle_(std::exchange(other.handle_, kNoFile)), owned_(other.owned_), terminal_(other.terminal_) {}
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

  // Writes every byte of data, retrying short writes and interruptions.
  // False on a write error.
  bool write_all(std::string_view data);

  // Closes the file and reports whether the close succeeded (a deferred
  // write error may surface only here). A borrowed file is just let go.
  bool close();

  // True when the file is a terminal (the console, on Windows).
  bool is_terminal() const;

 private:
  File(NativeHandle handle, bool owned) : handle_(handle), owned_(owned) {}
  NativeHandle handle_ = kNoFile;
  bool owned_ = false;
  // Whether the file is a terminal, found out when first asked (-1 till then):
  // on some hosts asking costs a call into the system on every read and write.
  mutable signed char terminal_ = -1;
};

// A regular file read in place, through the host's memory mappings, one
// window of bounded size at a time: each window is advised for reading in
// order and unmapped before the next is mapped, so memory stays the same
// whatever the size of the file. POSIX hosts map files; on Windows and WASI
// a MappedFile is never usable.
//
// The bytes of a mapping can go while they are read: a file cut short by
// another program takes its pages with it, and a page the device cannot
// read has no bytes. So they are read only inside guard(), which ends the
// work it runs at the first access to a lost page and fails the file, as a
// failed read does. It leaves that work by a jump (siglongjmp), so the work
// must hold no object that needs destroying. Outside guard() such an access
// ends the process, as it would without this class. One file is mapped at a
// time: while one MappedFile is usable, no other is.
class MappedFile {
 public:
  // Maps nothing yet; usable() tells whether `file` can be read so, from
  // its current offset. `window` is the most mapped at a time, rounded up
  // to whole pages.
  MappedFile(const File& file, std::size_t window);
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  MappedFile(MappedFile&&) = delete;
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile();  // NOLINT(performance-trivially-destructible): it unmaps, where the host maps

  bool usable() const { return usable_; }

  // The next bytes of the file, at most `max` and within one window; empty
  // at the end of the file and once it has failed. The view holds until the
  // next call. first_read(context, bytes) is the first to read its bytes,
  // under the guard: a lost page that it meets ends the view before that
  // page, and it is run again over what is left, so that each page of the
  // view could be read when the call returned. Bytes that are lost (a page
  // that cannot be read, or the file found shorter than it was) end the
  // views before them, and the file fails where they begin.
  std::string_view next(std::size_t max, void (*first_read)(void*, std::string_view), void* context);

  // Runs fn(context). False when an access to a lost page of the current
  // window ended it; the file has failed then.
  bool guard(void (*fn)(void*), void* context);

  bool failed() const { return failed_; }

 private:
  bool map_window();
  void unmap_window();
  bool look_at_size();

  NativeHandle handle_ = kNoFile;
  std::size_t page_ = 0;
  std::size_t window_ = 0;
  bool usable_ = false;
  bool failed_ = false;
  std::uint64_t size_ = 0;              // the largest size the file has been seen at
  std::uint64_t lost_at_ = UINT64_MAX;  // the bytes from here on are lost
  std::uint64_t offset_ = 0;            // the file offset of the next byte to hand out
  char* map_ = nullptr;                 // the current window, from file offset map_offset_
  std::size_t map_length_ = 0;
  std::uint64_t map_offset_ = 0;
};

// Opens a results file for reading. `dos_path` is the path as the naming rule
// builds it (backslashes as separators); when no file is spelled exactly so,
// the first file of that directory whose name matches ignoring ASCII case is
// taken (Windows names are blind to case already). A directory is not
// opened. Returns a closed File on failure.
File open_for_reading(std::string_view dos_path);

// Creates or empties a file for writing, with the same path and case rules as
// open_for_reading. It refuses, before emptying anything, a file that is
// `input` itself under another name (a link), so the input is never lost.
File create_for_writing(std::string_view dos_path, const File& input);

// Whether `dos_path` names a file that is not a directory, found by the same
// path and case rules as open_for_reading.
bool file_exists(std::string_view dos_path);

// The longest path, in bytes, that the host can open: a longer name cannot
// name a file here.
std::size_t max_path_bytes();

// The command line, argument 0 first, in UTF-8 where the host holds it in
// UTF-16 (Windows); elsewhere main's `argc` and `argv` as they are.
std::vector<std::string> command_line(int argc, char** argv);

// The process's standard streams, borrowed.
File standard_input();
File standard_output();
File standard_error();

// Which standard streams the process was started without.
struct MissingStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Prepares the process: a write to a closed pipe must report an error
// rather than end the process, so the raw-data file is always completed;
// and a closed standard stream is opened on the null device, so that the
// files opened later never stand in for it. Tells which were closed.
MissingStreams prepare_process();

// Direct output to the screen, apart from standard output. When standard
// output is a terminal, the console is that terminal so both share one
// cursor; otherwise it is the controlling terminal, or nothing at all. Each
// host family defines the members in its console_<host>.cpp; console.cpp
// holds what they share.
//
// A terminal defers the wrap after a character in its last column, while the
// DOS screen moves on at once; so the console follows the cursor column from
// all that it and standard output put on the terminal.
class Console {
 public:
  // No screen: every operation does nothing.
  Console() = default;
  // A screen `columns` wide reached through `screen`, the cursor in the first
  // column; `shares_stdout` tells that standard output writes to it too.
  Console(File screen, int columns, bool shares_stdout);

  // Finds the screen for this process (see above).
  static Console open_for_process(const File& stdout_file);

  bool present() const { return screen_.is_open(); }
  // The cursor column; the width while the terminal holds back a wrap.
  int column() const { return column_; }

  // Follow what standard output and standard error put on the screen, when
  // it shows them.
  void note_stdout(std::string_view written);
  void note_stderr(std::string_view written);
  // Follows a line typed at the terminal and ended with Enter.
  void note_line_typed();

  // Puts one printable character at the cursor. The cursor moves on and,
  // after the last column, at once to the start of the next row, scrolling
  // the screen at the bottom. The character is on the screen when the call
  // returns.
  void put_char(char c);

  // Blanks the cursor's row from the cursor to the right edge, in the
  // colours found under the cursor at start (the terminal's current ones
  // where they cannot be read); the cursor stays where it is.
  void clear_to_line_end();

  // Ends the run's output on the screen: when the cursor stands inside a
  // row, it moves to the start of the next one, so that what comes next (the
  // shell's prompt) begins a row of its own. Nothing goes to standard output.
  void finish_row();

  // Where the console window closes the moment the program ends because the
  // desktop started it (Explorer, for a double-click or a file dropped on the
  // program), says so on the screen and waits for a key, so that the run's
  // texts can be read. Elsewhere it does nothing.
  void hold_for_reading();

 private:
  void follow(std::string_view written);
  // A file standing in for the screen gets the characters as a stream, each
  // row ended after its last column; the row is ended at the finish.
  void put_char_in_stream(char c);
  void finish_row_in_stream();

  File screen_;
  int columns_ = 80;
  int column_ = 0;
  bool shares_stdout_ = false;
  bool shares_stderr_ = false;
  // Where the host can set them: the colours under the cursor at start.
  [[maybe_unused]] int colours_ = 0;
};

// The two screen operations of the progress display, by their own names.
inline void console_put_char(Console& console, char c) { console.put_char(c); }
inline void console_clear_to_line_end(Console& console) { console.clear_to_line_end(); }

}  // namespace zelstrip::platform
