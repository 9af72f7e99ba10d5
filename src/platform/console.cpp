// What the console of every host shares: a file standing in for the screen,
// as tests give one and as a WASI host can.
#include "platform/console.h"

namespace zelstrip::platform {

void Console::put_char_in_stream(char c) {
  char out[3] = {c, '\r', '\n'};
  std::size_t n = 1;
  if (++column_ >= columns_) {
    n = 3;
    column_ = 0;
  }
  screen_.write_all({out, n});
}

void Console::finish_row_in_stream() {
  if (column_ != 0) screen_.write_all("\r\n");
  column_ = 0;
}

}  // namespace zelstrip::platform
