// The console under WASI: there is none. A WASI program reaches only the
// streams and folders its host hands it, so a process finds no screen and a
// run shows no dots. A screen given as a file gets the characters as a
// stream, each row ended after its last column.
#include "platform/console.h"

namespace zelstrip::platform {

Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)), columns_(columns > 0 ? columns : 80), shares_stdout_(shares_stdout) {}

Console Console::open_for_process(const File& /*stdout_file*/) { return {}; }

void Console::put_char(char c) {
  if (present()) put_char_in_stream(c);
}

void Console::clear_to_line_end() {}  // a stream has nothing to blank

void Console::finish_row() {
  if (present()) finish_row_in_stream();
}

void Console::hold_for_reading() {}

}  // namespace zelstrip::platform
