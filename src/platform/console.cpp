// What the consoles share: following the cursor column, and a screen
// reached as a stream (a file standing in for the screen, as tests give one
// and a WASI host can). A POSIX terminal is such a stream throughout.
#include <algorithm>
#include <utility>

#include "platform/console.h"

namespace zelstrip::platform {

#ifndef _WIN32
Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)), columns_(columns > 0 ? columns : kDefaultColumns), shares_stdout_(shares_stdout) {}

void Console::put_char(char c) {
  if (present()) put_char_in_stream(c);
}

void Console::finish_row() {
  if (present()) finish_row_in_stream();
}
#endif

void Console::note_line_typed() { column_ = 0; }

void Console::note_stdout(std::string_view written) {
  if (shares_stdout_) follow(written);
}

void Console::note_stderr(std::string_view written) {
  if (shares_stderr_) follow(written);
}

void Console::follow(std::string_view written) {
  for (char c : written) {
    switch (c) {
      case '\r':
      case '\n':  // text mode writes it as CR LF
        column_ = 0;
        break;
      case '\b':
        if (column_ > 0) column_ = std::min(column_, columns_) - 1;
        break;
      case '\t':
        column_ = std::min(columns_, (std::min(column_, columns_ - 1) / 8 + 1) * 8);
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') break;
        // A held-back wrap happens before the character is shown.
        column_ = column_ >= columns_ ? 1 : column_ + 1;
        break;
    }
  }
}

void Console::put_char_in_stream(char c) {
  char out[3] = {c, '\r', '\n'};
  column_ = column_ >= columns_ ? 1 : column_ + 1;
  std::size_t n = 1;
  if (column_ == columns_) {
    // Move on to the next row now, as the DOS screen does.
    n = 3;
    column_ = 0;
  }
  screen_.write_all({out, n});
}

void Console::finish_row_in_stream() {
  // At the width the terminal holds back a wrap that the next character
  // makes anyway.
  if (column_ == 0 || column_ >= columns_) return;
  screen_.write_all("\r\n");
  column_ = 0;
}

}  // namespace zelstrip::platform
