// The extraction written the plainest way, as the model the tests and the
// fuzzer hold the production paths to: the whole results file in memory,
// its text the bytes before the first Ctrl-Z without their CRs, split into
// lines that keep their LFs; the section runs from the first marker line to
// the second; data line k is written when k is a multiple of the skip
// factor, each LF as CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zelstrip::testing {

struct ReferenceOutcome {
  std::string output;           // the raw-data file's bytes
  std::int64_t lines_read = 0;  // section lines, the opening marker included
  std::int64_t lines_written = 0;
  std::uint64_t data_lines = 0;  // every data line of the section, chosen or not
  bool closed = false;           // the closing marker line was met
};

// `skip` is at least 1.
inline ReferenceOutcome reference_extraction(std::string_view file, std::uint32_t skip) {
  std::string text;
  text.reserve(file.size());
  for (char c : file) {
    if (c == '\x1a') break;
    if (c != '\r') text += c;
  }
  ReferenceOutcome o;
  bool in_section = false;
  for (std::size_t pos = 0, next = 0; pos < text.size(); pos = next) {
    const std::size_t lf = text.find('\n', pos);
    next = lf == std::string::npos ? text.size() : lf + 1;
    const std::string_view line = std::string_view(text).substr(pos, next - pos);
    if (line.starts_with("*battery_test")) {
      if (in_section) {
        o.closed = true;
        break;
      }
      in_section = true;
      ++o.lines_read;
      continue;
    }
    if (!in_section) continue;
    ++o.lines_read;
    if (line.front() == '*') continue;
    if (++o.data_lines % skip != 0) continue;
    ++o.lines_written;
    const bool has_lf = line.back() == '\n';  // only the last line may lack one
    o.output.append(line.substr(0, line.size() - (has_lf ? 1 : 0)));
    if (has_lf) o.output.append("\r\n");
  }
  return o;
}

}  // namespace zelstrip::testing
