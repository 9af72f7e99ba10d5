// The console under WASI: there is none. A WASI program reaches only the
// streams and folders its host hands it, so a process finds no screen and a
// run shows no dots. A screen given as a file gets the characters as a
// stream, each row ended after its last column.
#include "platform/platform.h"

namespace zelstrip::platform {

Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)), columns_(columns > 0 ? columns : 80), shares_stdout_(shares_stdout) {}

Console Console::open_for_process(const File& /*stdout_file*/) { return {}; }

void Console::note_line_typed() {}
void Console::note_stdout(std::string_view /*written*/) {}
void Console::note_stderr(std::string_view /*written*/) {}
void Console::follow(std::string_view /*written*/) {}

void console_put_char(Console& console, char c) {
  if (!console.present()) return;
  char out[3] = {c, '\r', '\n'};
  std::size_t n = 1;
  if (++console.column_ >= console.columns_) {
    n = 3;
    console.column_ = 0;
  }
  console.screen_.write_all({out, n});
}

void console_clear_to_line_end(Console& /*console*/) {}  // a stream has nothing to blank

void console_finish_row(Console& console) {
  if (!console.present() || console.column_ == 0) return;
  console.screen_.write_all("\r\n");
  console.column_ = 0;
}

void console_hold_for_reading(Console& /*console*/) {}

}  // namespace zelstrip::platform
