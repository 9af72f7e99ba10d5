// The process's set-up: its command line and its standard streams. Each host
// family defines these in its process_<host>.cpp.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"

namespace zelstrip::platform {

// The command line, argument 0 first, in UTF-8 where the host holds it in
// UTF-16 (Windows); elsewhere main's `argc` and `argv` as they are.
std::vector<std::string> command_line(int argc, char** argv);

// The process's standard streams, borrowed.
File standard_input();
File standard_output();
File standard_error();

// Which standard streams the process was started without.
struct MissingStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Prepares the process: a write to a closed pipe or past the file-size
// limit fails rather than ends it, and a closed standard stream is opened on
// the null device, so that no file opened later takes its place. Tells
// which were closed.
MissingStreams prepare_process();

}  // namespace zelstrip::platform
