#include "extract/extract.h"

#include <cstring>

#include "extract/display.h"

namespace zelstrip {

SectionExtractor::SectionExtractor(std::uint16_t skip_factor, platform::TextWriter& out,
                                   platform::Console& console)
    : out_(out),
      console_(console),
      skip_factor_(skip_factor ? skip_factor : 1),
      until_chosen_(skip_factor_) {}

// Decides what the current line is once its head allows: when the head has
// ruled the marker text in or out, or the line has no more bytes.
void SectionExtractor::classify(bool line_complete) {
  bool marker_prefix = std::memcmp(head_, kMarker.data(), head_len_) == 0;
  if (marker_prefix && head_len_ < kMarker.size() && !line_complete) return;

  if (marker_prefix && head_len_ == kMarker.size()) {
    if (in_section_) {
      ended_ = true;  // the closing marker line is not counted
      return;
    }
    in_section_ = true;
    ++totals_.lines_read;
    phase_ = Phase::skip;
    return;
  }
  phase_ = Phase::skip;
  if (!in_section_) return;  // a header line
  ++totals_.lines_read;
  if (head_len_ > 0 && head_[0] == '*') return;  // a comment line

  show_progress(console_, data_lines_);
  ++data_lines_;
  if (--until_chosen_ != 0) return;
  until_chosen_ = skip_factor_;
  ++totals_.lines_written;
  phase_ = Phase::copy;
  if (!out_.put_text({head_, head_len_})) fail_write();
}

bool SectionExtractor::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end && !ended_) {
    switch (phase_) {
      case Phase::head: {
        char c = *p++;
        if (c == '\r') break;
        if (c == '\n') {
          classify(true);
          if (phase_ == Phase::copy && !ended_ && !out_.put_text("\n")) fail_write();
          start_line();
          break;
        }
        head_[head_len_++] = c;
        classify(false);
        break;
      }
      case Phase::copy: {
        auto lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf + 1 : end;
        if (!out_.put_file_form({p, stop})) fail_write();
        p = stop;
        if (lf) start_line();
        break;
      }
      case Phase::skip: {
        auto lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        p = lf ? lf + 1 : end;
        if (lf) start_line();
        break;
      }
    }
  }
  return !ended_;
}

void SectionExtractor::finish() {
  if (!ended_ && phase_ == Phase::head && head_len_ > 0) classify(true);
  ended_ = true;
}

ExtractResult extract_section(platform::TextReader& in, platform::TextWriter& out,
                              std::uint16_t skip_factor, platform::Console& console) {
  SectionExtractor extractor(skip_factor, out, console);
  bool wants_more = true;
  while (wants_more) {
    std::string_view block = in.next_block();
    if (block.empty()) break;
    wants_more = extractor.feed(block);
  }
  ExtractResult result;
  if (extractor.write_failed()) {
    result.end = ExtractEnd::write_failed;
  } else if (wants_more && in.failed()) {
    result.end = ExtractEnd::read_failed;
  } else {
    extractor.finish();
    if (extractor.write_failed()) result.end = ExtractEnd::write_failed;
  }
  result.totals = extractor.totals();
  return result;
}

}  // namespace zelstrip
