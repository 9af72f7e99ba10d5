// The console screen on POSIX terminals.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "platform/console.h"

namespace zelstrip::platform {

namespace {

// 0 where the terminal does not tell, for the console's default.
int terminal_columns(int fd) {
  struct winsize ws {};
  return ::ioctl(fd, TIOCGWINSZ, &ws) == 0 ? ws.ws_col : 0;
}

// Whether standard error writes to the terminal `screen`: the same device as
// standard output on it, or else this session's controlling terminal.
bool stderr_shows_on(int screen, bool screen_is_stdout) {
  if (::isatty(STDERR_FILENO) != 1) return false;
  if (!screen_is_stdout) return ::tcgetsid(STDERR_FILENO) == ::getsid(0);
  struct stat err_st;
  struct stat screen_st;
  return ::fstat(STDERR_FILENO, &err_st) == 0 && ::fstat(screen, &screen_st) == 0 &&
         err_st.st_rdev == screen_st.st_rdev;
}

}  // namespace

Console Console::open_for_process(const File& stdout_file) {
  const bool shared = stdout_file.is_terminal();
  const int fd = shared ? static_cast<int>(stdout_file.native()) : ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {};
  Console console(shared ? File::borrow(fd) : File::own(fd), terminal_columns(fd), shared);
  console.shares_stderr_ = stderr_shows_on(fd, shared);
  return console;
}

void Console::clear_to_line_end() {
  // While a wrap is held back the cursor has nothing to its right, and the
  // terminal would blank the last column's character instead.
  if (!present() || column_ >= columns_) return;
  screen_.write_all("\x1b[K");
}

// A terminal stays open when its program ends.
void Console::hold_for_reading() {}

}  // namespace zelstrip::platform
