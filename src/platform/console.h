// The console screen, written to directly. Each host family defines the
// members in its console_<host>.cpp; console.cpp holds what they share.
#pragma once

#include <string_view>

#include "platform/file.h"

namespace zelstrip::platform {

// Direct output to the screen, apart from standard output. When standard
// output is a terminal, the console is that terminal so both share one
// cursor; otherwise it is the controlling terminal, or nothing at all.
// A terminal holds back the wrap after its last column, where the DOS
// screen moves on at once; so the console follows the cursor column.
class Console {
 public:
  // No screen: every operation does nothing.
  Console() = default;
  // A screen `columns` wide reached through `screen`, the cursor in the first
  // column; `shares_stdout` tells that standard output writes to it too.
  Console(File screen, int columns, bool shares_stdout);

  // Finds the screen for this process (see above).
  static Console open_for_process(const File& stdout_file);

  bool present() const { return screen_.is_open(); }
  // The cursor column; the width while the terminal holds back a wrap.
  int column() const { return column_; }

  // Follow what standard output and error show on the screen.
  void note_stdout(std::string_view written);
  void note_stderr(std::string_view written);
  // Follows a line typed at the terminal and ended with Enter.
  void note_line_typed();

  // Puts one printable character at the cursor, on the screen when the call
  // returns. After the last column the cursor moves at once to the start of
  // the next row, scrolling the screen at the bottom.
  void put_char(char c);

  // Blanks the cursor's row from the cursor to the right edge, in the
  // colours found under the cursor at start (the terminal's current ones
  // where they cannot be read); the cursor stays where it is.
  void clear_to_line_end();

  // Moves a cursor that stands inside a row to the start of the next, so
  // that the shell's prompt begins a row of its own; on the screen alone.
  void finish_row();

  // Where the console window closes when the program ends, as the desktop
  // started it (Explorer), says so and waits for a key, so that the run's
  // texts can be read. Elsewhere it does nothing.
  void hold_for_reading();

 private:
  void follow(std::string_view written);
  // The stream form (console.cpp): each row ended after its last column,
  // and the row under way at the finish.
  void put_char_in_stream(char c);
  void finish_row_in_stream();

  static constexpr int kDefaultColumns = 80;  // where the host gives no width

  File screen_;
  int columns_ = kDefaultColumns;
  int column_ = 0;
  bool shares_stdout_ = false;
  bool shares_stderr_ = false;
  // Where the host can set them: the colours under the cursor at start.
  [[maybe_unused]] int colours_ = 0;
};

}  // namespace zelstrip::platform
