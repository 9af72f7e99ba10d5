// Files on Windows. Text is UTF-8 inside the program and UTF-16 at the
// host's edge (the command line, file names, the console); bytes to and from
// anything else pass as they are.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/handle_windows.h"
#include "platform/utf16_windows.h"

namespace zelstrip::platform {

namespace {

// The most asked of one ReadFile or WriteFile call, well inside a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

std::string to_utf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00U);
      ++i;
    }
    // A lead byte that marks the length and holds the top bits, then six
    // bits to each byte after it.
    constexpr unsigned char kLead[] = {0x00, 0xC0, 0xE0, 0xF0};
    const int tail = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    out += static_cast<char>(kLead[tail] | (c >> (6 * tail)));
    for (int k = tail - 1; k >= 0; --k) out += static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F));
  }
  return out;
}

namespace {

// The code point of the UTF-8 sequence at the start of `text` and its
// length, 0 where none stands; encoded surrogates (to_utf8's) are taken.
std::size_t decode_one(std::string_view text, std::uint32_t& c) {
  const auto b = static_cast<unsigned char>(text[0]);
  if (b < 0x80) {
    c = b;
    return 1;
  }
  const std::size_t len = b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (len == 0 || len > text.size()) return 0;
  c = b & (0x7FU >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(text[k]);
    if ((t & 0xC0U) != 0x80) return 0;
    c = (c << 6) | (t & 0x3FU);
  }
  // Overlong forms and code points beyond Unicode are not UTF-8.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  return c >= least[len] && c <= 0x10FFFF ? len : 0;
}

// UTF-8 to UTF-16; false when `text` is not UTF-8.
bool decode_utf8(std::string_view text, std::wstring& out) {
  out.clear();
  out.reserve(text.size());
  while (!text.empty()) {
    std::uint32_t c = 0;
    const std::size_t len = decode_one(text, c);
    if (len == 0) return false;
    if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<wchar_t>(c);
    }
    text.remove_prefix(len);
  }
  return true;
}

}  // namespace

// Text that is not UTF-8 comes, say, from an answers file of another editor.
std::wstring to_utf16(std::string_view text) {
  std::wstring out;
  if (decode_utf8(text, out) || text.empty()) return out;
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  out.assign(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

namespace {

// Writes text to the console as UTF-16, so that every letter shows as it is.
bool write_console(HANDLE console, std::string_view data) {
  const std::wstring text = to_utf16(data);
  constexpr std::size_t kChunk = 8192;  // units per call; the console has a limit of its own
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t n = std::min(kChunk, text.size() - pos);
    // A surrogate pair goes out whole.
    if (n > 1 && n < text.size() - pos && text[pos + n - 1] >= 0xD800 && text[pos + n - 1] < 0xDC00) --n;
    DWORD written = 0;
    if (WriteConsoleW(console, text.data() + pos, static_cast<DWORD>(n), &written, nullptr) == 0 || written == 0) {
      return false;
    }
    pos += written;
  }
  return true;
}

// Console input in UTF-8. A UTF-16 unit becomes up to 3 bytes, so a read asks
// for a third of the span; what does not fit, and a high surrogate at a read's
// end, wait here for the next call: one buffer, as the console has one.
struct ConsoleInput {
  std::string pending;
  wchar_t high_surrogate = 0;
};
ConsoleInput console_input;

std::ptrdiff_t read_console(HANDLE console, std::span<char> buf) {
  if (buf.empty()) return 0;
  while (console_input.pending.empty()) {
    wchar_t units[2048];
    std::size_t have = 0;
    if (console_input.high_surrogate != 0) units[have++] = console_input.high_surrogate;
    console_input.high_surrogate = 0;
    const std::size_t want = std::clamp<std::size_t>(buf.size() / 3, 1, std::size(units) - have);
    // Cooked mode, whatever the caller left: the console edits and echoes
    // the line, and hands it over when Enter is pressed.
    DWORD mode = 0;
    GetConsoleMode(console, &mode);
    const DWORD cooked = mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    if (cooked != mode) SetConsoleMode(console, cooked);
    DWORD got = 0;
    const BOOL ok = ReadConsoleW(console, units + have, static_cast<DWORD>(want), &got, nullptr);
    if (cooked != mode) SetConsoleMode(console, mode);
    if (ok == 0) return -1;
    if (got == 0) return 0;  // the end of input
    have += got;
    if (units[have - 1] >= 0xD800 && units[have - 1] < 0xDC00) console_input.high_surrogate = units[--have];
    console_input.pending = to_utf8({units, have});
  }
  const std::size_t n = std::min(buf.size(), console_input.pending.size());
  std::copy_n(console_input.pending.data(), n, buf.data());
  console_input.pending.erase(0, n);
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace

// NOLINTNEXTLINE(readability-make-member-function-const): it moves the file offset
std::ptrdiff_t File::read(std::span<char> buf) {
  if (!is_open()) return -1;
  HANDLE h = handle_of(handle_);
  if (is_terminal()) return read_console(h, buf);
  DWORD got = 0;
  if (ReadFile(h, buf.data(), static_cast<DWORD>(std::min(buf.size(), kMaxTransfer)), &got, nullptr) == 0) {
    // A pipe whose writer has gone has simply come to its end.
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

// NOLINTNEXTLINE(readability-make-member-function-const): it changes the file
bool File::write_all(std::string_view data) {
  if (!is_open()) return false;
  HANDLE h = handle_of(handle_);
  if (is_terminal()) return write_console(h, data);
  while (!data.empty()) {
    DWORD written = 0;
    if (WriteFile(h, data.data(), static_cast<DWORD>(std::min(data.size(), kMaxTransfer)), &written, nullptr) == 0) {
      return false;
    }
    if (written == 0) return false;  // no progress: treat as a failed write
    data.remove_prefix(written);
  }
  return true;
}

bool File::close() {
  HANDLE h = handle_of(handle_);
  handle_ = kNoFile;
  if (h == INVALID_HANDLE_VALUE || !owned_) return true;
  return CloseHandle(h) != 0;
}

bool File::host_is_terminal() const {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(handle_), &mode) != 0;
}

std::optional<File::State> File::state() const {
  HANDLE h = handle_of(handle_);
  LARGE_INTEGER size;
  LARGE_INTEGER offset;
  FILE_BASIC_INFO basic;
  if (!is_open() || GetFileType(h) != FILE_TYPE_DISK || GetFileSizeEx(h, &size) == 0 ||
      SetFilePointerEx(h, LARGE_INTEGER{}, &offset, FILE_CURRENT) == 0 ||
      GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) == 0 ||
      (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return State{static_cast<std::uint64_t>(size.QuadPart), static_cast<std::uint64_t>(offset.QuadPart),
               basic.ChangeTime.QuadPart};
}

namespace {

// One file whatever its name: the volume serial number and the file index.
bool same_file(HANDLE a, HANDLE b, bool& known) {
  BY_HANDLE_FILE_INFORMATION x;
  BY_HANDLE_FILE_INFORMATION y;
  known = GetFileInformationByHandle(a, &x) != 0 && GetFileInformationByHandle(b, &y) != 0;
  return known && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool File::same_file_as(const File& other) const {
  bool known = false;
  return is_open() && other.is_open() && same_file(handle_of(handle_), handle_of(other.handle_), known);
}

bool File::carries_data() const {
  if (!is_open()) return false;
  const DWORD type = GetFileType(handle_of(handle_));
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

std::wstring host_path(std::string_view dos_path) {
  // Room for a file's name added to a folder's, as some calls do.
  constexpr std::size_t kShort = MAX_PATH - 12;
  auto has_long_form = [](std::wstring_view p) { return p.starts_with(LR"(\\?\)") || p.starts_with(LR"(\\.\)"); };
  std::wstring path = to_utf16(dos_path);
  if (has_long_form(path)) return path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);  // with its terminating zero
  if (need == 0 || need - 1 < kShort) return path;
  std::wstring full(need, L'\0');
  const DWORD got = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return path;
  full.resize(got);
  if (has_long_form(full)) return path;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

bool file_exists(std::string_view dos_path) {
  const DWORD attributes = GetFileAttributesW(host_path(dos_path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool names_open_file(std::string_view dos_path, const File& file) {
  // Opened for no access, which a folder allows too, only to ask which file.
  HANDLE h = CreateFileW(host_path(dos_path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool known = false;
  const bool same = file.is_open() && same_file(h, handle_of(file.native()), known);
  CloseHandle(h);
  return same;
}

// 32767 UTF-16 units, each at most 3 bytes of UTF-8.
std::size_t max_path_bytes() { return std::size_t{32767} * 3; }

File open_for_reading(std::string_view dos_path) {
  // Others may go on reading, writing, renaming or deleting the file while
  // it is read, as on POSIX (a tester still holding its results file open
  // must not stop the run); create_for_writing keeps it from being emptied.
  HANDLE h =
      CreateFileW(host_path(dos_path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  File file = File::own(native_of(h));
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return file;
}

File create_for_writing(std::string_view dos_path, const File& input) {
  // Opened without truncation, so that the file can be checked first. Others
  // may read it while it is written, but not write to it as well.
  HANDLE h = CreateFileW(host_path(dos_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  File file = File::own(native_of(h));
  // A file that was there is emptied only once it is known not to be the
  // input under another name (a hard link, or a symbolic link that the open
  // followed). Two disk files that cannot be told apart are taken to be one.
  const bool on_disk = GetFileType(h) == FILE_TYPE_DISK;
  if (existed && input.is_open()) {
    HANDLE in = handle_of(input.native());
    bool known = false;
    if (same_file(in, h, known) || (!known && on_disk && GetFileType(in) == FILE_TYPE_DISK)) return {};
  }
  LARGE_INTEGER size;
  if (on_disk && (GetFileSizeEx(h, &size) == 0 || (size.QuadPart > 0 && SetEndOfFile(h) == 0))) return {};
  return file;
}

}  // namespace zelstrip::platform
