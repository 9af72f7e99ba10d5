// Starts the command given after its own name, in the same console, waits
// for it and passes its exit status on: a stand-in for the desktop, which
// starts a program as its parent. Built as explorer.exe it is Explorer by
// name; under any other name it is an ordinary launcher, as a script is.
#include <windows.h>

#include <cwchar>
#include <string>

int wmain() {
  // The command line after the launcher's own name, quoted or not.
  const wchar_t* line = GetCommandLineW();
  const bool quoted = *line == L'"';
  if (quoted) ++line;
  while (*line != L'\0' && (quoted ? *line != L'"' : *line != L' ' && *line != L'\t')) ++line;
  if (quoted && *line == L'"') ++line;
  while (*line == L' ' || *line == L'\t') ++line;
  std::wstring command(line);
  if (command.empty()) return 2;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) == 0) {
    std::fwprintf(stderr, L"cannot start %ls\n", command.c_str());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
