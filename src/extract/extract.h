// Section extraction: copies the data lines between the two "*battery_test"
// marker lines of a results file into the raw-data file, keeping every n-th.
// A line of any length is told by its first bytes (line_rule.h), so memory
// stays constant.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "extract/line_rule.h"
#include "extract/scan.h"
#include "platform/console.h"
#include "platform/text_mode.h"

namespace zelstrip {

struct ExtractTotals {
  std::int64_t lines_read = 0;     // section lines, the opening marker included
  std::int64_t lines_written = 0;  // data lines chosen for the raw-data file
};

enum class ExtractEnd { finished, read_failed, write_failed };

struct ExtractResult {
  ExtractTotals totals;
  ExtractEnd end = ExtractEnd::finished;
};

// The extraction as a state machine fed with the results file in file form
// (CRs still in place, cut at the data's end), in blocks of any size.
class SectionExtractor {
 public:
  SectionExtractor(std::uint16_t skip_factor, platform::TextWriter& out, platform::Console& console);

  // Handles the next bytes. Returns false once no more are wanted: the
  // closing marker line was met or a write failed.
  bool feed(std::string_view bytes);

  // The data has ended: a last line without a line end is handled too.
  void finish();

  const ExtractTotals& totals() const { return totals_; }
  bool write_failed() const { return write_failed_; }

 private:
  enum class Phase : std::uint8_t { head, copy, skip };
  class VerbatimRun;

  bool at_line_start() const { return phase_ == Phase::head && head_len_ == 0; }
  const char* take_line(const char* p, const char* end);
  const char* take_head(const char* p, const char* end);
  const char* take_rest(const char* p, const char* end);
  bool decide(bool line_complete);
  void take_data_line();

  const char* take_plain_lines(const char* p, const char* end);
  void take_stretch(VerbatimRun& run, const char* p, std::span<const std::uint16_t> lf_at, PlainLines ends);
  void take_chosen_lines(VerbatimRun& run, const char* p, std::span<const std::uint16_t> lf_at);
  void count_data_lines(std::uint64_t n);

  void start_line() {
    phase_ = Phase::head;
    head_len_ = 0;
  }
  void fail_write() { write_failed_ = ended_ = true; }

  platform::TextWriter& out_;
  platform::Console& console_;
  std::uint32_t skip_factor_;
  std::uint32_t until_chosen_;  // data lines up to and including the next chosen one
  std::uint64_t data_lines_ = 0;
  ExtractTotals totals_;
  Phase phase_ = Phase::head;
  std::size_t head_len_ = 0;
  char head_[kMarker.size()] = {};
  bool in_section_ = false;
  bool ended_ = false;
  bool write_failed_ = false;
};

// Reads the results file to the end of the section and writes the chosen
// lines. `skip_factor` is at least 1 (0 is taken as 1). Neither file is
// flushed or closed.
ExtractResult extract_section(platform::TextReader& in, platform::TextWriter& out, std::uint16_t skip_factor,
                              platform::Console& console);

}  // namespace zelstrip
