// The console under WASI: there is none. A WASI program reaches only the
// streams and folders its host hands it, so a process finds no screen and a
// run shows no dots; a screen given as a file is a stream (console.cpp).
#include "platform/console.h"

namespace zelstrip::platform {

Console Console::open_for_process(const File& /*stdout_file*/) { return {}; }

void Console::clear_to_line_end() {}  // a stream has nothing to blank

void Console::hold_for_reading() {}

}  // namespace zelstrip::platform
