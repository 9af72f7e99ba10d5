// The process's command line and standard streams on POSIX hosts, and on
// WASI, whose C library gives the host's calls the same form.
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
  // WASI has no signals (a closed pipe gives EPIPE), and the host hands over
  // the standard streams it has. Nor has a WASI process a working folder of
  // its own: relative names start from the one the host names in PWD, which
  // it has made reachable, or else from the root.
  // NOLINTNEXTLINE(concurrency-mt-unsafe): the process has one thread
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && *pwd == '/') static_cast<void>(::chdir(pwd));
#else
  // A closed pipe and a write past the file-size limit (ulimit -f) then fail
  // with EPIPE and EFBIG, and the run reports them, where the signals would
  // end it without a word. Neither call can fail for a valid signal.
  static_cast<void>(::signal(SIGPIPE, SIG_IGN));
  static_cast<void>(::signal(SIGXFSZ, SIG_IGN));
  // A standard stream that the caller closed is opened on /dev/null, so
  // that no file opened later takes its number and receives its text.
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
