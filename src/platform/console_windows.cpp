// The console screen on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace zelstrip::platform {

Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)), columns_(columns), shares_stdout_(shares_stdout) {}

Console Console::open_for_process(const File&) { return {}; }
void Console::note_line_typed() {}
void Console::note_stdout(std::string_view) {}
void console_put_char(Console&, char) {}
void console_clear_to_line_end(Console&) {}

}  // namespace zelstrip::platform
