// zelstrip: strips a ZEL results file to just the raw data.
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/text_mode.h"
#include "run/run.h"
#include "texts.h"

int main(int argc, char** argv) {
  namespace platform = zelstrip::platform;
  const platform::MissingStreams missing = platform::prepare_process();

  const std::vector<std::string> words = platform::command_line(argc, argv);
  const std::vector<std::string_view> args(words.begin(), words.end());

  platform::File in_file = platform::standard_input();
  platform::File out_file = platform::standard_output();
  platform::File err_file = platform::standard_error();
  platform::TextReader in(in_file, 4096);
  // Unbuffered on a terminal, so each prompt shows whole before its answer
  // is awaited; otherwise gathered in 512 bytes.
  platform::TextWriter out(out_file, out_file.is_terminal() ? 0 : 512);
  platform::TextWriter err(err_file, 0);
  if (!in.has_buffer() || !out.has_buffer() || !err.has_buffer()) {
    err_file.write_all(zelstrip::texts::kNoMemory);
    return zelstrip::kExitFileError;
  }
  platform::Console console = platform::Console::open_for_process(out_file);

  zelstrip::Streams streams{in, out, err, console, in_file.is_terminal(), out_file.is_terminal(), missing};
  int status = zelstrip::run(args, streams);
  out.flush();  // a summary that cannot be written is lost without a word
  // The shell's prompt begins a row of its own, as on DOS.
  console.finish_row();
  console.hold_for_reading();
  return status;
}
