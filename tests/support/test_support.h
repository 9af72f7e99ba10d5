// Shared helpers for the tests: temporary folders, whole-file I/O, and
// running the built zelstrip binary with its streams captured.
#pragma once

#include <string>
#include <vector>

namespace zelstrip::testing {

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

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct RunOptions {
  std::string cwd;            // folder to run in; empty: the current one
  std::string stdin_data;     // fed on standard input (closed after it)
  bool stdin_closed = false;  // standard input closed altogether
  bool merge_stderr = false;  // standard error into the same file as output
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
