// The test support that is the same on every host.
#include "support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace zelstrip::testing {

void setup_failed(const std::string& what) {
#ifdef __cpp_exceptions
  throw std::runtime_error(what);
#else
  std::fprintf(stderr, "test setup failed: %s\n", what.c_str());
  std::abort();
#endif
}

std::string as_written(std::string_view text) {
  std::string written;
  for (char c : text) {
    if (c == '\n') written += '\r';
    written += c;
  }
  return written;
}

std::vector<std::string> zelstrip_command() {
  std::vector<std::string> words;
  const char* under_test = std::getenv("ZELSTRIP_UNDER_TEST");  // NOLINT(concurrency-mt-unsafe)
  if (under_test != nullptr && std::string_view(under_test).find_first_not_of(' ') == std::string_view::npos) {
    under_test = nullptr;  // set but blank: no command in it
  }
#ifdef ZELSTRIP_EMULATOR
  std::string command = under_test != nullptr ? under_test : ZELSTRIP_EMULATOR " " ZELSTRIP_BINARY;
#else
  std::string command = under_test != nullptr ? under_test : ZELSTRIP_BINARY;
#endif
  std::istringstream split(command);
  for (std::string w; split >> w;) words.push_back(w);
  return words;
}

#ifndef __wasi__
std::filesystem::path fs_path(const std::string& path) {
  std::filesystem::path p(std::u8string(path.begin(), path.end()));
#ifdef _WIN32
  // A full path with a drive in its \\?\ form, which has no MAX_PATH limit,
  // so that the tests reach folders as deep as the program does.
  if (p.has_root_name() && p.has_root_directory() && !path.starts_with("\\\\") && !path.starts_with("//")) {
    p = std::filesystem::path(L"\\\\?\\" + p.lexically_normal().make_preferred().wstring());
  }
#endif
  return p;
}
#endif

TempDir::~TempDir() { remove_tree(path_); }

void write_file(const std::string& path, const std::string& bytes) {
#ifdef __wasi__
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
#else
  std::ofstream f(fs_path(path), std::ios::binary | std::ios::trunc);
#endif
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) setup_failed("cannot write " + path);
}

std::string read_file(const std::string& path) {
#ifdef __wasi__
  std::ifstream f(path, std::ios::binary);
#else
  std::ifstream f(fs_path(path), std::ios::binary);
#endif
  if (!f) setup_failed("cannot read " + path);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace zelstrip::testing
