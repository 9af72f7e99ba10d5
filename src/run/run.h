// The run sequence: from the command line and the prompts to the summary.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/text_mode.h"

namespace zelstrip {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFileError = 1;  // a file cannot be opened, read or written
inline constexpr int kExitRefused = 2;    // the command line or an answer is refused

// The process's streams: standard input and output in text mode, standard
// error unbuffered, and the console screen.
struct Streams {
  platform::TextReader& in;
  platform::TextWriter& out;
  platform::TextWriter& err;
  platform::Console& console;
  bool input_is_terminal = false;    // answers are typed and echoed there
  bool output_is_terminal = false;   // standard output shows on the screen
  platform::MissingStreams missing;  // the streams the process was started without
};

// The version line, and the usage and help texts, which name argument 0.
std::string version_line();
std::string usage_text(std::string_view program);
std::string help_text(std::string_view program);

// Runs zelstrip with `args` (argument 0 first) and returns the exit status.
// Both files are complete and closed on return; standard output may still
// hold text for the caller to flush.
int run(std::span<const std::string_view> args, Streams& streams);

}  // namespace zelstrip
