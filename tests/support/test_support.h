// Shared helpers for the tests: temporary folders, whole-file I/O, and
// running the built zelstrip binary with its streams captured.
#pragma once

#ifndef __wasi__
#include <filesystem>
#endif
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace zelstrip::testing {

// A test's own setup failed (a file it cannot write, say): thrown, so that
// GoogleTest fails the test, where the build has exceptions; else the reason
// is printed and the test program stops.
[[noreturn]] void setup_failed(const std::string& what);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

#ifndef __wasi__  // WASI's C++ library has no std::filesystem
// Paths are UTF-8 on every host; this is one for std::filesystem.
std::filesystem::path fs_path(const std::string& path);
#endif

// A text as the program writes it through a text-mode stream, each LF as CR
// LF: a text of src/texts.h as it stands in the program's output.
std::string as_written(std::string_view text);

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Cuts the file short, or grows it with zero bytes, to `size` bytes, as
// another program would while it is open.
void resize_file(const std::string& path, std::uint64_t size);

// Every file under `dir`, not folders, as paths relative to it with forward
// slashes; folders nested past the host's short path limit included.
std::set<std::string> files_under(const std::string& dir);

// Removes `dir` and everything in it, as deep as it goes; errors are ignored.
void remove_tree(const std::string& dir);

// A file opened plainly, with none of the program's name rules: for reading,
// or created (emptied) for writing. A read of a file opened for writing
// fails, and so does a write to one opened for reading. `update` opens an
// existing file for both, as an editor holds it: where the host has share
// modes, others may read it meanwhile but not write to it.
enum class Access { read, write, update };
platform::File open_file(const std::string& path, Access access);

// The command that runs the zelstrip binary under test: ZELSTRIP_UNDER_TEST
// from the environment when set (words separated by blanks, such as an
// emulator and the binary it runs), else the binary of this build, behind
// the build's emulator when it has one.
std::vector<std::string> zelstrip_command();

// A device on which every write fails for want of space (/dev/full), as a
// path; empty where the host has none.
std::string full_device();

enum class Stdout { file, closed, full, broken_pipe };

// How a file of the test's own is opened as a standard stream, as a shell's
// "< F", "> F", ">> F" and "1<> F" open it.
enum class Redirect { read, truncate, append, update };
struct StreamFile {
  std::string path;  // empty: none
  Redirect how = Redirect::truncate;
};

struct RunOptions {
  std::string cwd;                  // folder to run in; empty: the current one
  std::string stdin_data;           // fed on standard input (closed after it)
  bool stdin_closed = false;        // standard input closed altogether
  bool merge_stderr = false;        // standard error into the same file as output
  Stdout stdout_to = Stdout::file;  // where standard output goes
  // Files of the test's in place of the captured streams (and of
  // stdin_data), each read back by the test itself.
  StreamFile stdin_file, stdout_file, stderr_file;
  // Variables for the fault shim; when any is given the shim is preloaded.
  std::vector<std::pair<std::string, std::string>> faults;
  // The most bytes the run may write into a file, as `ulimit -f` sets it
  // (RLIMIT_FSIZE, POSIX hosts only); 0: no limit.
  std::uint64_t max_file_size = 0;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output (and standard error when merged)
  std::string err;
};

// Runs the zelstrip binary with `args` after argument 0; standard output and
// error go to files (so they are not terminals) and are read back.
RunResult run_zelstrip(const std::vector<std::string>& args, const RunOptions& options = {});

}  // namespace zelstrip::testing

namespace zelstrip::testing {

// A detached tmux session of a fixed size running one shell command, for
// asserting what a person would see on the terminal. When the command ends,
// the shell writes "$ " where its prompt would stand, and the screen stays.
class TmuxScreen {
 public:
  // True when tmux can be run here.
  static bool available();

  // Starts `command` (run by sh in `cwd`) on a screen `columns` by `rows`.
  TmuxScreen(int columns, int rows, const std::string& cwd, const std::string& command);
  ~TmuxScreen();
  TmuxScreen(const TmuxScreen&) = delete;
  TmuxScreen& operator=(const TmuxScreen&) = delete;

  // Waits until the command has ended, all it wrote on the screen; returns
  // its exit status (-1 on time-out or when tmux did not start).
  int wait_for_exit();
  // Waits until the screen shows `text` somewhere; false on time-out or when
  // the command ended without it.
  bool wait_for_text(const std::string& text);
  // Types `keys` (tmux key names, e.g. "Enter"), each word a key or a literal.
  void send_keys(const std::vector<std::string>& keys);
  // The screen's rows, trailing blanks dropped; none when tmux is gone.
  std::vector<std::string> rows();

 private:
  std::string tmux(const std::string& args);
  bool wait_for_event(std::chrono::steady_clock::time_point deadline, bool ended_only, std::string* written);
  TempDir dir_;
  std::string socket_;
  // Unused where tmux cannot run: a tmux client waiting for the command's
  // end, and a control client reporting the pane's output, with their pipes.
  [[maybe_unused]] bool started_ = false, ended_ = false;
  [[maybe_unused]] int ended_pid_ = -1, ended_fd_ = -1;
  [[maybe_unused]] int control_pid_ = -1, control_in_ = -1, control_out_ = -1;
};

}  // namespace zelstrip::testing
