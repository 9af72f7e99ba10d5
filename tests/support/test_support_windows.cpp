// The test support on Windows hosts: folders, plain files and runs of the
// binary with CreateProcessW. Paths are UTF-8, as everywhere in the tests.
#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "support/test_support.h"

namespace zelstrip::testing {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

// Closes a handle of the test's own when it goes.
struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }
  void reset() {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
  }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One argument as the child's CommandLineToArgvW (and C runtime) will take
// it back: quoted when it holds a blank or a quote or is empty; inside the
// quotes a run of backslashes is doubled before a quote and at the end.
std::string quote_argument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(2 * backslashes, '\\');
  return q + "\"";
}

// The host's name for wine's view of a Unix path, where the tests run under wine.
std::wstring wine_dos_path(const char* unix_path) {
  using Convert = WCHAR* (*)(const char*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (convert == nullptr) return {};
  WCHAR* dos = convert(unix_path);
  if (dos == nullptr) return {};
  std::wstring path = dos;
  HeapFree(GetProcessHeap(), 0, dos);
  return path;
}

}  // namespace

TempDir::TempDir() {
  static unsigned serial = 0;
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH) setup_failed("GetTempPathW failed");
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::wstring path = std::wstring(temp, n) + L"zelstrip-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial);
    if (CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = narrow(path);
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  setup_failed("cannot make a temporary folder");
}

platform::File open_file(const std::string& path, Access access) {
  // Shared so that the test can read the file back while it is open.
  const std::wstring name = widen(path);
  HANDLE h =
      access == Access::read ? CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr)
      : access == Access::update
          ? CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)
          : CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) setup_failed("cannot open " + path);
  return platform::File::own(reinterpret_cast<platform::NativeHandle>(h));
}

void resize_file(const std::string& path, std::uint64_t size) {
  Handle file(CreateFileW(widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  if (file.h == nullptr || SetFilePointerEx(file.h, at, nullptr, FILE_BEGIN) == 0 || SetEndOfFile(file.h) == 0) {
    setup_failed("cannot resize " + path);
  }
}

bool file_exists(const std::string& path) { return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string full_device() {
  // Wine gives no attributes for a device, so it is opened to be found.
  const std::wstring path = wine_dos_path("/dev/full");
  if (path.empty()) return {};
  Handle device(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr));
  return device.h != nullptr ? narrow(path) : std::string();
}

RunResult run_zelstrip(const std::vector<std::string>& args, const RunOptions& options) {
  if (!options.faults.empty()) setup_failed("no fault shim on this host");
  if (options.max_file_size != 0) setup_failed("no limit on the size of a file a process writes on this host");
  TempDir io;
  const std::string in_path = io / "stdin", out_path = io / "stdout", err_path = io / "stderr";
  write_file(in_path, options.stdin_data);

  // Argument 0 is the command's word as it is; the program is found by its
  // full path (a Unix path, under wine, is one on the current drive).
  std::vector<std::string> words = zelstrip_command();
  words.insert(words.end(), args.begin(), args.end());
  wchar_t program[MAX_PATH + 1];
  const DWORD n = GetFullPathNameW(widen(words[0]).c_str(), MAX_PATH + 1, program, nullptr);
  if (n == 0 || n > MAX_PATH) setup_failed("cannot find " + words[0]);
  std::string command_line;
  for (const std::string& w : words) {
    if (!command_line.empty()) command_line += ' ';
    command_line.append(quote_argument(w));
  }
  std::wstring command = widen(command_line);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto open = [&](const std::string& path, DWORD access, DWORD how) {
    return Handle(CreateFileW(widen(path).c_str(), access, kShareAll, &inherit, how, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  Handle in = options.stdin_closed ? Handle() : open(in_path, GENERIC_READ, OPEN_EXISTING);
  Handle out_file = open(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  Handle err_file = options.merge_stderr ? Handle() : open(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  Handle other_out;  // standard output when it is not the file
  HANDLE out = out_file.h;
  switch (options.stdout_to) {
    case Stdout::file:
      break;
    case Stdout::closed:
      out = nullptr;
      break;
    case Stdout::full: {
      const std::string device = full_device();
      if (device.empty()) setup_failed("no device that is always full here");
      other_out.h = CreateFileW(widen(device).c_str(), GENERIC_WRITE, kShareAll, &inherit, OPEN_EXISTING, 0, nullptr);
      if (other_out.h == INVALID_HANDLE_VALUE) other_out.h = nullptr;
      out = other_out.h;
      break;
    }
    case Stdout::broken_pipe: {
      HANDLE reader = nullptr;
      HANDLE writer = nullptr;
      if (!CreatePipe(&reader, &writer, &inherit, 0)) setup_failed("CreatePipe failed");
      CloseHandle(reader);  // the reader is gone before the run starts
      other_out.h = writer;
      out = writer;
      break;
    }
  }
  // The test's own files, opened as a shell opens them: ">> F" at its end,
  // and "1<> F" for reading and writing.
  auto open_stream_file = [&](const StreamFile& file) {
    if (file.path.empty()) return static_cast<HANDLE>(nullptr);
    const DWORD access[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    const DWORD how[] = {OPEN_EXISTING, CREATE_ALWAYS, OPEN_ALWAYS, OPEN_ALWAYS};
    const auto k = static_cast<std::size_t>(file.how);
    HANDLE h =
        CreateFileW(widen(file.path).c_str(), access[k], kShareAll, &inherit, how[k], FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) setup_failed("cannot open " + file.path);
    if (file.how == Redirect::append) SetFilePointerEx(h, LARGE_INTEGER{}, nullptr, FILE_END);
    return h;
  };
  Handle in_redirect(open_stream_file(options.stdin_file));
  Handle out_redirect(open_stream_file(options.stdout_file));
  Handle err_redirect(open_stream_file(options.stderr_file));
  if (out_redirect.h != nullptr) out = out_redirect.h;
  if ((!options.stdin_closed && in.h == nullptr) || out_file.h == nullptr ||
      (options.stdout_to != Stdout::closed && out == nullptr) || (!options.merge_stderr && err_file.h == nullptr)) {
    setup_failed("cannot open the standard streams of the run");
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_redirect.h != nullptr ? in_redirect.h : in.h;
  startup.hStdOutput = out;
  startup.hStdError = err_redirect.h != nullptr ? err_redirect.h : options.merge_stderr ? out : err_file.h;
  PROCESS_INFORMATION process{};
  const std::wstring cwd = widen(options.cwd);
  // No console at all, as under CI: no dots.
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                      cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
    setup_failed("cannot start " + words[0]);
  }
  CloseHandle(process.hThread);
  Handle child(process.hProcess);
  // The parent's ends go first, so that only the child holds its streams.
  in.reset();
  out_file.reset();
  err_file.reset();
  other_out.reset();
  in_redirect.reset();
  out_redirect.reset();
  err_redirect.reset();
  WaitForSingleObject(child.h, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.h, &code);

  RunResult result;
  result.status = static_cast<int>(code);
  result.out = read_file(out_path);
  if (!options.merge_stderr) result.err = read_file(err_path);
  return result;
}

namespace {

// The files and folders under `dir`, relative, with forward slashes; a folder
// comes before what it holds. FindFirstFileW goes on the \\?\ form of each
// folder: the C runtime's own folder listing stops at MAX_PATH.
bool list_tree(const std::string& dir, std::vector<std::string>& files, std::vector<std::string>& folders) {
  std::vector<std::string> pending{""};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    const std::wstring pattern = fs_path(dir + "/" + folder + "*").wstring();
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        folders.push_back(folder + narrow(name) + "/");
        pending.push_back(folders.back());
      } else {
        files.push_back(folder + narrow(name));
      }
    } while (FindNextFileW(h, &found) != 0);
    FindClose(h);
  }
  return true;
}

}  // namespace

std::set<std::string> files_under(const std::string& dir) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  if (!list_tree(dir, files, folders)) setup_failed("cannot list " + dir);
  return {files.begin(), files.end()};
}

void remove_tree(const std::string& dir) {
  std::vector<std::string> files;
  std::vector<std::string> folders;
  list_tree(dir, files, folders);
  for (const std::string& file : files) DeleteFileW(fs_path(dir + "/" + file).wstring().c_str());
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
    RemoveDirectoryW(fs_path(dir + "/" + *folder).wstring().c_str());
  }
  RemoveDirectoryW(fs_path(dir).wstring().c_str());
}

}  // namespace zelstrip::testing
