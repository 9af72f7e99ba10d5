// The console under WASI: there is none. A WASI program reaches only the
// streams and folders its host hands it, so a run shows no dots, and every
// screen operation does nothing and cannot fail.
#include "platform/platform.h"

namespace zelstrip::platform {

Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)), columns_(columns), shares_stdout_(shares_stdout) {}

Console Console::open_for_process(const File& /*stdout_file*/) { return {}; }

void Console::note_line_typed() {}
void Console::note_stdout(std::string_view /*written*/) {}
void Console::note_stderr(std::string_view /*written*/) {}
void Console::follow(std::string_view /*written*/) {}

void console_put_char(Console& /*console*/, char /*c*/) {}
void console_clear_to_line_end(Console& /*console*/) {}
void console_finish_row(Console& /*console*/) {}
void console_hold_for_reading(Console& /*console*/) {}

}  // namespace zelstrip::platform
