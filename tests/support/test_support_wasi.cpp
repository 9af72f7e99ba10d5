// Test support under WASI. A WASI program cannot start another one, so the
// end-to-end and screen tests run on the host, against the .wasm behind its
// runner; here are the files and folders the unit tests use.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zelstrip::testing {

TempDir::TempDir() {
  const char* tmp = std::getenv("TMPDIR");  // NOLINT(concurrency-mt-unsafe)
  const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  static unsigned serial = 0;
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string path = base + "/zelstrip-wasi-" + std::to_string(stamp) + "-" + std::to_string(++serial);
    if (::mkdir(path.c_str(), 0700) == 0) {
      path_ = path;
      return;
    }
  }
  setup_failed("cannot make a temporary folder");
}

platform::File open_file(const std::string& path, Access access) {
  int fd = access == Access::read     ? ::open(path.c_str(), O_RDONLY)
           : access == Access::update ? ::open(path.c_str(), O_RDWR)
                                      : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) setup_failed("cannot open " + path);
  return platform::File::own(fd);
}

void resize_file(const std::string& path, std::uint64_t size) {
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) setup_failed("cannot resize " + path);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string full_device() { return {}; }

RunResult run_zelstrip(const std::vector<std::string>& /*args*/, const RunOptions& /*options*/) {
  setup_failed("a WASI program cannot start another: the host runs these tests against the .wasm");
}

namespace {

// The names in a folder, "." and ".." left out; whether each is a folder.
std::vector<std::pair<std::string, bool>> entries(const std::string& dir) {
  std::vector<std::pair<std::string, bool>> found;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return found;
  while (const dirent* e = ::readdir(d)) {  // NOLINT(concurrency-mt-unsafe): one thread
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    const bool folder = ::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    found.emplace_back(name, folder);
  }
  ::closedir(d);
  return found;
}

void list_files(const std::string& dir, const std::string& prefix, std::set<std::string>& files) {
  for (const auto& [name, folder] : entries(dir)) {
    if (folder) {
      list_files(dir + "/" + name, prefix + name + "/", files);
    } else {
      files.insert(prefix + name);
    }
  }
}

}  // namespace

void remove_tree(const std::string& dir) {
  for (const auto& [name, folder] : entries(dir)) {
    if (folder) {
      remove_tree(dir + "/" + name);
    } else {
      ::unlink((dir + "/" + name).c_str());
    }
  }
  ::rmdir(dir.c_str());
}

std::set<std::string> files_under(const std::string& dir) {
  std::set<std::string> files;
  list_files(dir, "", files);
  return files;
}

}  // namespace zelstrip::testing
