// The process's command line and standard streams on Windows.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/handle_windows.h"
#include "platform/process.h"
#include "platform/utf16_windows.h"

namespace zelstrip::platform {

namespace {

File standard_stream(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
  return File::borrow(native_of(h));
}

// Whether `h` names a handle this process holds; a parent can pass a value
// that does not.
bool is_valid_handle(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  SetLastError(NO_ERROR);
  return GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

}  // namespace

File standard_input() { return standard_stream(STD_INPUT_HANDLE); }
File standard_output() { return standard_stream(STD_OUTPUT_HANDLE); }
File standard_error() { return standard_stream(STD_ERROR_HANDLE); }

MissingStreams prepare_process() {
  MissingStreams missing;
  // A drive with no disk in it gives an error return, not a dialog box.
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // A handle value that is not ours counts as missing.
  const struct {
    DWORD which;
    DWORD access;
  } streams[] = {
      {STD_INPUT_HANDLE, GENERIC_READ}, {STD_OUTPUT_HANDLE, GENERIC_WRITE}, {STD_ERROR_HANDLE, GENERIC_WRITE}};
  bool* was_missing[] = {&missing.input, &missing.output, &missing.error};
  for (std::size_t i = 0; i < std::size(streams); ++i) {
    const auto& s = streams[i];
    if (is_valid_handle(GetStdHandle(s.which))) continue;
    *was_missing[i] = true;
    HANDLE null_device = CreateFileW(L"NUL", s.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null_device != INVALID_HANDLE_VALUE) SetStdHandle(s.which, null_device);  // held until the process ends
  }
  return missing;
}

std::vector<std::string> command_line(int /*argc*/, char** /*argv*/) {
  // The UTF-16 command line, split by the host's rule; the C runtime's argv
  // is in the ANSI code page and loses every letter outside it.
  std::vector<std::string> args;
  int count = 0;
  if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) args.push_back(to_utf8(words[i]));
    LocalFree(static_cast<HLOCAL>(words));
  }
  if (args.empty()) args.emplace_back();
  return args;
}

}  // namespace zelstrip::platform
