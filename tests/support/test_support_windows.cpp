// The test support on Windows hosts.
#include <windows.h>

#include <filesystem>
#include <stdexcept>

#include "support/test_support.h"

namespace zelstrip::testing {

TempDir::TempDir() {
  path_ = (std::filesystem::temp_directory_path() / ("zelstrip-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                     std::to_string(GetTickCount64())))
              .string();
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

platform::File open_file(const std::string&, Access) { throw std::runtime_error("not yet"); }
bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}
RunResult run_zelstrip(const std::vector<std::string>&, const RunOptions&) { return {}; }

bool TmuxScreen::available() { return false; }
TmuxScreen::TmuxScreen(int, int, const std::string&, const std::string&) {}
TmuxScreen::~TmuxScreen() = default;
int TmuxScreen::wait_for_exit() { return -1; }
bool TmuxScreen::wait_for_text(const std::string&) { return false; }
void TmuxScreen::send_keys(const std::vector<std::string>&) {}
std::vector<std::string> TmuxScreen::rows() { return {}; }
std::string TmuxScreen::tmux(const std::string&) { return {}; }

}  // namespace zelstrip::testing
