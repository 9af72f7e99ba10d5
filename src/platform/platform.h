// Host operations the program needs: files, the standard streams, and the
// console screen. One header; each host family supplies its own
// file_<host>.cpp and console_<host>.cpp behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zelstrip::platform {

// An open file, closed when it goes out of scope unless it was borrowed
// (the standard streams belong to the process, not to us).
class File {
 public:
  File() = default;
  static File own(int fd) { return File(fd, true); }
  static File borrow(int fd) { return File(fd, false); }
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Reads up to buf.size() bytes, retrying when interrupted. Returns the
  // count read, 0 at the end of the file, or -1 on a read error.
  std::ptrdiff_t read(std::span<char> buf);

  // Writes every byte of data, retrying short writes and interruptions.
  // False on a write error.
  bool write_all(std::string_view data);

  // Closes the file and reports whether the close succeeded (a deferred
  // write error may surface only here). A borrowed file is just let go.
  bool close();

  // True when the file is a terminal.
  bool is_terminal() const;

 private:
  File(int fd, bool owned) : fd_(fd), owned_(owned) {}
  int fd_ = -1;
  bool owned_ = false;
};

// Opens a results file for reading. `dos_path` is the path as the naming rule
// builds it (backslashes as separators); when no file is spelled exactly so,
// the first file of that directory whose name matches ignoring ASCII case is
// taken. A directory is not opened. Returns a closed File on failure.
File open_for_reading(std::string_view dos_path);

// Creates or empties a file for writing, with the same path and case rules as
// open_for_reading. It refuses, before emptying anything, a file that is
// `input` itself under another name (a link), so the input is never lost.
File create_for_writing(std::string_view dos_path, const File& input);

// The process's standard streams, borrowed.
File standard_input();
File standard_output();
File standard_error();

// Prepares the process: a write to a closed pipe must report an error
// rather than end the process, so the raw-data file is always completed.
void prepare_process();

// Direct output to the screen, apart from standard output. When standard
// output is a terminal, the console is that terminal so both share one
// cursor; otherwise it is the controlling terminal, or nothing at all.
class Console {
 public:
  // No screen: every operation does nothing.
  Console() = default;
  // A screen `columns` wide reached through `screen`; `shares_stdout` tells
  // that standard output writes to the same terminal.
  Console(File screen, int columns, bool shares_stdout);

  // Finds the screen for this process (see above); none when there is none.
  static Console open_for_process(const File& stdout_file);

  bool present() const { return screen_.is_open(); }
  int columns() const { return columns_; }
  int column() const { return column_; }

  // Puts one printable character at the cursor; the cursor moves on and
  // wraps to the next row at once after the last column, scrolling the
  // screen at the bottom row. The character is on the screen on return.
  void put_char(char c);

  // Blanks the cursor's row from the cursor to the right edge; the cursor
  // stays where it is.
  void clear_to_line_end();

  // Tells the console what standard output put on the shared terminal, so
  // that it can follow the cursor column.
  void note_stdout(std::string_view written);

  // Tells the console that a line was typed at the terminal (ended by Enter).
  void note_line_typed();

 private:
  File screen_;
  int columns_ = 80;
  int column_ = 0;
  bool shares_stdout_ = false;
};

}  // namespace zelstrip::platform
