/*
 * Builds the closing summary as a single string, so that the writer and the console's tracking of
 * the cursor column are given the same text.
 */
#include "extract/display.h"

#include "texts.h"

namespace zelstrip {

std::string format_summary(std::int64_t lines_read, std::int64_t lines_written) {
  std::string text(texts::kSummaryLead);
  text += std::to_string(lines_read);
  text += texts::kSummaryMiddle;
  text += std::to_string(lines_written);
  text += texts::kSummaryTail;
  return text;
}

void show_summary(platform::TextWriter& out, platform::Console& console, std::int64_t lines_read,
                  std::int64_t lines_written) {
  std::string text = format_summary(lines_read, lines_written);
  out.put_text(text);
  // Moves the tracked column only where standard output shares the console's screen.
  console.note_stdout(text);
  console.clear_to_line_end();
}

}  // namespace zelstrip
