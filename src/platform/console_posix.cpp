// The console screen on POSIX terminals.
#include <unistd.h>

#include "platform/platform.h"

namespace zelstrip::platform {

Console::Console(File screen, int columns, bool shares_stdout)
    : screen_(std::move(screen)), columns_(columns), shares_stdout_(shares_stdout) {}

Console Console::open_for_process(const File&) { return {}; }

void Console::put_char(char) {}
void Console::clear_to_line_end() {}
void Console::note_stdout(std::string_view) {}
void Console::note_line_typed() {}

}  // namespace zelstrip::platform
