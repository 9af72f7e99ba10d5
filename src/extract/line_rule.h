// The line rule of a results file: what a line is, from its first bytes;
// scan.h is its fast form for stretches of data lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace zelstrip {

// The opening and the closing marker line both begin with this text.
inline constexpr std::string_view kMarker = "*battery_test";

enum class LineKind : std::uint8_t {
  undecided,       // the bytes so far may still begin the marker text
  header,          // a line before the section, ignored
  opening_marker,  // the first marker line: the section's first line
  closing_marker,  // the second marker line: it ends the section, uncounted
  comment,         // a section line that begins with "*"
  data,            // every other section line, an empty one included
};

// `head` is the start of the line's text (CRs dropped), at most
// kMarker.size() bytes; `complete` tells that the line has no more bytes.
constexpr LineKind classify_line(std::string_view head, bool complete, bool in_section) {
  const bool marker_so_far = kMarker.starts_with(head);
  if (marker_so_far && head.size() == kMarker.size()) {
    return in_section ? LineKind::closing_marker : LineKind::opening_marker;
  }
  if (marker_so_far && !complete) return LineKind::undecided;
  if (!in_section) return LineKind::header;
  return !head.empty() && head.front() == '*' ? LineKind::comment : LineKind::data;
}

}  // namespace zelstrip
