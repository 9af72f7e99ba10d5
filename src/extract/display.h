// Progress and summary display: a dot on the screen for the first data line
// and every 300th after it, and the closing count of lines read and written.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/text_mode.h"

namespace zelstrip {

inline constexpr std::uint64_t kProgressInterval = 300;

// A dot for each of the `count` data lines from number `first` (counted
// from 0) whose number is a multiple of kProgressInterval.
inline void show_progress_for(platform::Console& console, std::uint64_t first, std::uint64_t count) {
  if (!console.present()) return;
  for (std::uint64_t c = (first + kProgressInterval - 1) / kProgressInterval * kProgressInterval; c < first + count;
       c += kProgressInterval) {
    console.put_char('.');
  }
}

// The summary of texts.h with its two counts.
std::string format_summary(std::int64_t lines_read, std::int64_t lines_written);

// Writes the summary to `out`, unchecked, then blanks the rest of the row.
void show_summary(platform::TextWriter& out, platform::Console& console, std::int64_t lines_read,
                  std::int64_t lines_written);

}  // namespace zelstrip
