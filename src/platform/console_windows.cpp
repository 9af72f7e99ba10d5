// The console screen on Windows. A console screen buffer knows its own cursor
// and size, so each operation reads them afresh (standard output and the echo
// of typed answers move the cursor too) and draws the cells directly.
#include <windows.h>
#include <tlhelp32.h>

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/handle_windows.h"
#include "platform/utf16_windows.h"
#include "texts.h"

namespace zelstrip::platform {

namespace {

// Foreground and background only: not the grid, reverse and underscore bits.
constexpr WORD kColourBits = 0xff;

bool screen_info(HANDLE h, CONSOLE_SCREEN_BUFFER_INFO& info) {
  return h != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(h, &info) != 0;
}

// The colours under the cursor, else the buffer's text colours.
WORD colours_under_cursor(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen_info(h, info)) return 0;
  WORD attribute = info.wAttributes;
  DWORD read = 0;
  if (ReadConsoleOutputAttribute(h, &attribute, 1, info.dwCursorPosition, &read) == 0 || read != 1) {
    attribute = info.wAttributes;
  }
  return static_cast<WORD>(attribute & kColourBits);
}

// A console on `file` when it is a console screen buffer.
Console console_on(File file, bool shares_stdout) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen_info(handle_of(file), info)) return {};
  return Console(std::move(file), info.dwSize.X, shares_stdout);
}

}  // namespace

Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)),
      columns_(columns > 0 ? columns : kDefaultColumns),
      shares_stdout_(shares_stdout),
      colours_(colours_under_cursor(handle_of(screen_))) {}

Console Console::open_for_process(const File& stdout_file) {
  if (Console shared = console_on(File::borrow(stdout_file.native()), true); shared.present()) return shared;
  // The console that shows this process, whatever the standard streams are.
  HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  return console_on(File::own(native_of(h)), false);
}

namespace {

// Takes the cursor at `at` to the start of the next row; past the bottom
// row the buffer scrolls up one row, the new row blank in `colours`.
void next_row(HANDLE h, const CONSOLE_SCREEN_BUFFER_INFO& info, COORD at, WORD colours) {
  at.X = 0;
  if (at.Y + 1 < info.dwSize.Y) {
    ++at.Y;
  } else {
    SMALL_RECT moved{0, 1, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(info.dwSize.Y - 1)};
    CHAR_INFO blank;
    blank.Char.UnicodeChar = L' ';
    blank.Attributes = colours;
    ScrollConsoleScreenBufferW(h, &moved, nullptr, COORD{0, 0}, &blank);
  }
  SetConsoleCursorPosition(h, at);
}

}  // namespace

void Console::put_char(char c) {
  HANDLE h = handle_of(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen_info(h, info)) {
    if (present()) put_char_in_stream(c);
    return;
  }
  const WORD colours = static_cast<WORD>(colours_);
  COORD at = info.dwCursorPosition;
  DWORD done = 0;
  WriteConsoleOutputCharacterA(h, &c, 1, at, &done);
  WriteConsoleOutputAttribute(h, &colours, 1, at, &done);
  if (++at.X < info.dwSize.X) {
    SetConsoleCursorPosition(h, at);
  } else {
    next_row(h, info, at, colours);  // at once after the last column
  }
}

void Console::clear_to_line_end() {
  HANDLE h = handle_of(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen_info(h, info)) return;
  const COORD at = info.dwCursorPosition;
  const auto cells = static_cast<DWORD>(info.dwSize.X - at.X);
  DWORD done = 0;
  FillConsoleOutputCharacterA(h, ' ', cells, at, &done);
  FillConsoleOutputAttribute(h, static_cast<WORD>(colours_), cells, at, &done);
}

void Console::finish_row() {
  HANDLE h = handle_of(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen_info(h, info)) {
    if (present()) finish_row_in_stream();
    return;
  }
  if (info.dwCursorPosition.X != 0) next_row(h, info, info.dwCursorPosition, static_cast<WORD>(colours_));
}

namespace {

// Whether Explorer started this process: its parent is explorer.exe, and not
// a later process that was given the number of a parent that has ended.
bool started_by_explorer() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  auto find = [snapshot](DWORD id, PROCESSENTRY32W& entry) {
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != 0; more = Process32NextW(snapshot, &entry)) {
      if (entry.th32ProcessID == id) return true;
    }
    return false;
  };
  PROCESSENTRY32W self;
  PROCESSENTRY32W parent;
  const bool found = find(GetCurrentProcessId(), self) && find(self.th32ParentProcessID, parent) &&
                     lstrcmpiW(parent.szExeFile, L"explorer.exe") == 0;
  CloseHandle(snapshot);
  if (!found) return false;
  HANDLE parent_process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent.th32ProcessID);
  if (parent_process == nullptr) return true;  // Explorer by its name alone
  FILETIME parent_start;
  FILETIME own_start;
  FILETIME unused[3];
  const bool older = GetProcessTimes(parent_process, &parent_start, &unused[0], &unused[1], &unused[2]) != 0 &&
                     GetProcessTimes(GetCurrentProcess(), &own_start, &unused[0], &unused[1], &unused[2]) != 0 &&
                     CompareFileTime(&parent_start, &own_start) <= 0;
  CloseHandle(parent_process);
  return older;
}

bool is_modifier(WORD key) { return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL; }

}  // namespace

void Console::hold_for_reading() {
  HANDLE screen = handle_of(screen_);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screen_info(screen, info) || !started_by_explorer()) return;
  HANDLE keyboard = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (keyboard == INVALID_HANDLE_VALUE) return;
  const std::wstring line = to_utf16(texts::kHoldWindow);
  DWORD done = 0;
  WriteConsoleW(screen, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
  // Only a key pressed from now on: what was typed ahead is dropped.
  FlushConsoleInputBuffer(keyboard);
  INPUT_RECORD record;
  while (ReadConsoleInputW(keyboard, &record, 1, &done) != 0) {
    if (done == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown != 0 &&
        !is_modifier(record.Event.KeyEvent.wVirtualKeyCode)) {
      break;
    }
  }
  CloseHandle(keyboard);
}

}  // namespace zelstrip::platform
