// The process's set-up on POSIX hosts, and on WASI, whose C library has the
// same calls.
#include <fcntl.h>
#ifndef __wasi__
#include <signal.h>  // NOLINT(modernize-deprecated-headers): the POSIX header, for SIGPIPE and SIGXFSZ
#endif
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/process.h"

namespace zelstrip::platform {

std::vector<std::string> command_line(int argc, char** argv) {
  std::vector<std::string> args;
  args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 1);
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  if (args.empty()) args.emplace_back();
  return args;
}

File standard_input() { return File::borrow(STDIN_FILENO); }
File standard_output() { return File::borrow(STDOUT_FILENO); }
File standard_error() { return File::borrow(STDERR_FILENO); }

MissingStreams prepare_process() {
  MissingStreams missing;
#ifdef __wasi__
  // WASI has no signals, and its host hands over the streams it has. Nor has
  // a WASI process a working folder: relative names start from the one the
  // host names in PWD, or else from the root.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the process has one thread
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && *pwd == '/') static_cast<void>(::chdir(pwd));
#else
  // Ignored, the signals leave EPIPE and EFBIG for the run to report, where
  // they would end it without a word. Neither call can fail for a valid signal.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
  bool* was_missing[] = {&missing.input, &missing.output, &missing.error};
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      *was_missing[fd] = true;
      int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd >= 0 && null_fd != fd) {
        ::dup2(null_fd, fd);
        ::close(null_fd);
      }
    }
  }
#endif
  return missing;
}

}  // namespace zelstrip::platform
