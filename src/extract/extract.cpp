#include "extract/extract.h"

#include <algorithm>
#include <cstring>

#include "extract/display.h"
#include "extract/scan.h"

namespace zelstrip {

// Two paths take the lines. The general path takes any line: its head a
// byte at a time until the line rule has its verdict, the rest in one search
// for its LF. The bulk path takes the stretches of plain data lines in the
// body of the section (scan.h) and leaves every other line to the general one.

SectionExtractor::SectionExtractor(std::uint16_t skip_factor, platform::TextWriter& out, platform::Console& console)
    : out_(out), console_(console), skip_factor_(skip_factor != 0 ? skip_factor : 1), until_chosen_(skip_factor_) {}

bool SectionExtractor::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end && !ended_) {
    // The bulk path looks at the byte before a line, so the first line of
    // the bytes is the general path's.
    if (in_section_ && at_line_start() && p != bytes.data()) p = take_plain_lines(p, end);
    if (p < end && !ended_) p = take_line(p, end);
  }
  return !ended_;
}

void SectionExtractor::finish() {
  if (!ended_ && phase_ == Phase::head && head_len_ > 0) decide(true);
  ended_ = true;
}

// The general path: the line under way, up to its LF or the end of the bytes.
const char* SectionExtractor::take_line(const char* p, const char* end) {
  if (phase_ == Phase::head) p = take_head(p, end);
  if (phase_ == Phase::head || ended_ || p == end) return p;
  return take_rest(p, end);
}

// Gathers the line's head, CRs left out, until it tells what the line is.
const char* SectionExtractor::take_head(const char* p, const char* end) {
  while (p < end) {
    const char c = *p++;
    if (c == '\n') {
      decide(true);
      if (phase_ == Phase::copy && !out_.put_text("\n")) fail_write();
      start_line();
      return p;
    }
    if (c == '\r') continue;
    head_[head_len_++] = c;
    if (decide(false)) return p;
  }
  return p;
}

// Acts on the line rule's verdict on the head; false while it is undecided.
bool SectionExtractor::decide(bool line_complete) {
  switch (classify_line({head_, head_len_}, line_complete, in_section_)) {
    case LineKind::undecided:
      return false;
    case LineKind::header:
      break;
    case LineKind::opening_marker:
      in_section_ = true;
      ++totals_.lines_read;
      break;
    case LineKind::closing_marker:
      ended_ = true;  // not counted
      break;
    case LineKind::comment:
      ++totals_.lines_read;
      break;
    case LineKind::data:
      take_data_line();
      return true;
  }
  phase_ = Phase::skip;
  return true;
}

// Counts a data line; a chosen one has its head written and the rest copied.
void SectionExtractor::take_data_line() {
  count_data_lines(1);
  phase_ = Phase::skip;
  if (--until_chosen_ != 0) return;
  until_chosen_ = skip_factor_;
  ++totals_.lines_written;
  phase_ = Phase::copy;
  if (!out_.put_text({head_, head_len_})) fail_write();
}

// Copies or skips the rest of the line, up to its LF or the end of the bytes.
const char* SectionExtractor::take_rest(const char* p, const char* end) {
  const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
  const char* stop = lf ? lf + 1 : end;
  if (phase_ == Phase::copy && !out_.put_file_form({p, stop})) fail_write();
  if (lf) start_line();
  return stop;
}

// Chosen lines that stand in the input as the raw-data file wants them, CR
// LF ends and all; lines that follow one another go out in one write,
// straight from the input. A failed write shows in the writer.
class SectionExtractor::VerbatimRun {
 public:
  explicit VerbatimRun(platform::TextWriter& out) : out_(out) {}

  void add(const char* from, const char* to) {
    if (from != to_) {
      flush();
      from_ = from;
    }
    to_ = to;
  }

  void flush() {
    if (from_ != to_) out_.put_verbatim({from_, to_});
    from_ = to_;
  }

 private:
  platform::TextWriter& out_;
  const char* from_ = nullptr;
  const char* to_ = nullptr;
};

// The bulk path: from the start of a line whose byte before is readable, the
// plain data lines that follow, up to kMaxStretch bytes a stretch. Returns
// the start of the line it leaves to the general path.
const char* SectionExtractor::take_plain_lines(const char* p, const char* const end) {
  std::uint16_t lf_at[kMaxStretch];
  VerbatimRun run(out_);
  while (!out_.failed()) {
    const std::size_t n = std::min(kMaxStretch, static_cast<std::size_t>(end - p)) / kWindow * kWindow;
    const PlainLines found = n != 0 ? find_plain_line_ends(p, n, lf_at) : PlainLines{};
    if (found.count == 0) break;
    take_stretch(run, p, {lf_at, found.count}, found);
    p += lf_at[found.count - 1] + 1;
  }
  run.flush();
  if (out_.failed()) fail_write();
  return p;
}

// Takes the plain data lines that end at p + lf_at[i]: counts them and
// writes the chosen ones. At skip factor 1 a stretch of one kind of line
// end is written whole: as it stands, or line by line with a CR put in.
void SectionExtractor::take_stretch(VerbatimRun& run, const char* p, std::span<const std::uint16_t> lf_at,
                                    PlainLines ends) {
  count_data_lines(lf_at.size());
  const bool mixed_ends = ends.crlf && ends.lone_lf;
  if (skip_factor_ > 1 || mixed_ends) {
    take_chosen_lines(run, p, lf_at);
    return;
  }
  totals_.lines_written += static_cast<std::int64_t>(lf_at.size());
  if (!ends.lone_lf) {
    run.add(p, p + lf_at.back() + 1);
    return;
  }
  run.flush();
  for (const char* from = p; std::uint16_t at : lf_at) {
    out_.put_lf_line({from, p + at});
    from = p + at + 1;
  }
}

// Writes the chosen lines among those that end at p + lf_at[i], found by
// their number, so that only they are read again.
void SectionExtractor::take_chosen_lines(VerbatimRun& run, const char* p, std::span<const std::uint16_t> lf_at) {
  const std::size_t skip = skip_factor_;
  std::int64_t written = 0;
  std::size_t i = until_chosen_ - 1;  // the index of the next chosen line
  for (; i < lf_at.size(); i += skip, ++written) {
    const char* from = i == 0 ? p : p + lf_at[i - 1] + 1;
    const char* lf = p + lf_at[i];
    // A plain line's only CR, if any, stands right before its LF.
    if (lf[-1] == '\r') {
      run.add(from, lf + 1);
    } else {
      run.flush();
      out_.put_lf_line({from, lf});
    }
  }
  totals_.lines_written += written;
  until_chosen_ = static_cast<std::uint32_t>(i - lf_at.size() + 1);
}

void SectionExtractor::count_data_lines(std::uint64_t n) {
  show_progress_for(console_, data_lines_, n);
  data_lines_ += n;
  totals_.lines_read += static_cast<std::int64_t>(n);
}

ExtractResult extract_section(platform::TextReader& in, platform::TextWriter& out, std::uint16_t skip_factor,
                              platform::Console& console) {
  SectionExtractor extractor(skip_factor, out, console);
  bool wants_more = true;
  while (wants_more) {
    const std::string_view block = in.next_block();
    if (block.empty()) break;
    wants_more = extractor.feed(block);
  }
  const bool read_failed = wants_more && in.failed();
  if (!extractor.write_failed() && !read_failed) extractor.finish();
  ExtractResult result{extractor.totals()};
  if (extractor.write_failed()) {
    result.end = ExtractEnd::write_failed;
  } else if (read_failed) {
    result.end = ExtractEnd::read_failed;
  }
  return result;
}

}  // namespace zelstrip
