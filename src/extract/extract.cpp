#include "extract/extract.h"

#include <algorithm>
#include <cstring>

#include "extract/display.h"
#include "extract/scan.h"

namespace zelstrip {

SectionExtractor::SectionExtractor(std::uint16_t skip_factor, platform::TextWriter& out, platform::Console& console)
    : out_(out), console_(console), skip_factor_(skip_factor != 0 ? skip_factor : 1), until_chosen_(skip_factor_) {}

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

bool SectionExtractor::write_run(const char* from, const char* to) {
  if (from == to || out_.put_verbatim({from, static_cast<std::size_t>(to - from)})) return true;
  fail_write();
  return false;
}

// The bulk path, for the body of the section: from the start of a line, it
// handles every following line that is a data line whose only CR, if any,
// stands right before its LF. Chosen lines that end in CR LF are already as
// the raw-data file wants them, so runs of them are written straight from
// the input; lines that end in a lone LF are copied with a CR put in.
//
// It returns the start of the first line it leaves to the general path: a
// line that begins with "*", holds another CR, or has no LF before `end`.
//
// Two levels: spans of kSpan bytes that hold only data lines of one kind of
// end (all CR LF or all lone LF) are checked with wide vectors and counted
// whole, down to the windows that hold chosen lines; other bytes are taken a
// 64-byte window at a time, and a line at a time where they must be.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass, levels sharing state
const char* SectionExtractor::run_lines(const char* const p, const char* const end) {
  constexpr std::size_t kSpan = 4096;
  const char* line = p;           // start of the current line
  const char* run = p;            // the chosen CR LF lines not yet written:
  const char* run_end = p;        //   [run, run_end)
  const char* stray = nullptr;    // the first CR at or after `line` with no LF after it
  bool cr_before = false;         // the byte before `base` is a CR
  const char* span_from = p + 1;  // spans look at the byte before them
  std::size_t span_backoff = 1;
  bool crlf_spans = true;      // the last span's lines all ended in CR LF
  bool lf_lines = false;       // a line ending in a lone LF was written
  std::uint16_t lf_at[kSpan];  // where a span's LFs are

  // Adds the chosen CR LF lines [from, to) to the run; a run that they do
  // not follow at once is written first.
  auto extend_run = [&](const char* from, const char* to) {
    if (run_end != from) {
      if (!write_run(run, run_end)) return false;
      run = from;
    }
    run_end = to;
    return true;
  };

  // Writes the chosen data line from `from` to the LF at `nl`, which holds
  // no CR but one right before its LF.
  auto write_chosen = [&](const char* from, const char* nl) {
    ++totals_.lines_written;
    if (nl > from && nl[-1] == '\r') return extend_run(from, nl + 1);
    lf_lines = true;
    if (!write_run(run, run_end) || !out_.put_lf_line({from, static_cast<std::size_t>(nl - from)})) {
      fail_write();
      return false;
    }
    run = run_end = nl + 1;
    return true;
  };

  // Counts the data line from `line` to the LF at `nl` toward the choice,
  // and writes it when it is chosen.
  auto take_line = [&](const char* nl) {
    if (--until_chosen_ != 0) return true;
    until_chosen_ = skip_factor_;
    return write_chosen(line, nl);
  };

  // Counts n more data lines read, with their dots.
  auto count_data_lines = [&](std::uint64_t n) {
    show_progress_for(console_, data_lines_, n);
    data_lines_ += n;
    totals_.lines_read += static_cast<std::int64_t>(n);
  };

  // Takes the n CR LF data lines from `line` to `to`, all of them chosen.
  auto take_run = [&](std::uint64_t n, const char* to) {
    count_data_lines(n);
    totals_.lines_written += static_cast<std::int64_t>(n);
    const char* from = line;
    line = to;
    return extend_run(from, to);
  };

  // Takes the n data lines that end at span + lf_at[i]: the chosen ones
  // are found by their number among them, and only they are read again.
  // All of them are chosen at skip factor 1, and where no CR stands among
  // them, every one ends in a lone LF.
  auto take_numbered = [&](const char* span, std::size_t n, bool crs) {
    count_data_lines(n);
    if (skip_factor_ == 1 && !crs) {
      if (!write_run(run, run_end)) return false;
      const char* from = line;
      for (std::size_t i = 0; i < n; ++i) {
        const char* nl = span + lf_at[i];
        if (!out_.put_lf_line({from, static_cast<std::size_t>(nl - from)})) {
          fail_write();
          return false;
        }
        from = nl + 1;
      }
      totals_.lines_written += static_cast<std::int64_t>(n);
      lf_lines = true;
      run = run_end = line = from;
      return true;
    }
    std::size_t i = until_chosen_ - 1;  // the index of the next chosen line
    for (; i < n; i += skip_factor_) {
      if (!write_chosen(i == 0 ? line : span + lf_at[i - 1] + 1, span + lf_at[i])) return false;
    }
    until_chosen_ = static_cast<std::uint32_t>(i - n + 1);
    line = span + lf_at[n - 1] + 1;
    return true;
  };

  for (const char* base = p; base < end && !ended_;) {
    // A line that the general path must take is handed over as soon as that
    // is known, not at its LF, so that no long line is scanned twice; the
    // general path may take such a line a byte at a time.
    if (*line == '*' || (stray != nullptr && stray < base)) break;
    if (base >= span_from && static_cast<std::size_t>(end - base) >= kSpan && stray == nullptr) {
      // Chosen lines that all end in CR LF are written as they stand, in
      // one run; other spans of data lines have their LFs found, for the
      // chosen lines among them. A span with no LF is one long line.
      std::int64_t n = -1;
      if (skip_factor_ == 1 && crlf_spans) {
        n = count_plain_lines(base, kSpan, LineEnds::crlf);
        if (n > 0) {
          const char* last_lf = base + kSpan - 1;
          while (*last_lf != '\n') --last_lf;
          if (!take_run(static_cast<std::uint64_t>(n), last_lf + 1)) return end;
        }
      }
      if (n < 0) {
        lf_lines = false;
        bool crs = false;
        n = find_plain_line_ends(base, kSpan, lf_at, crs);
        if (n > 0 && !take_numbered(base, static_cast<std::size_t>(n), crs)) return end;
        crlf_spans = !lf_lines;
      }
      if (n >= 0) {
        span_backoff = 1;
        cr_before = base[kSpan - 1] == '\r';
        // The span saw no byte after its last: a CR there is stray unless
        // an LF follows.
        if (cr_before && (static_cast<std::size_t>(end - base) == kSpan || base[kSpan] != '\n')) {
          stray = base + kSpan - 1;
        }
        base += kSpan;
        continue;
      }
      // Not again for a while: a stretch of mixed lines fails every span.
      span_from = base + kSpan * span_backoff;
      span_backoff = std::min<std::size_t>(span_backoff * 2, 64);
    }

    const auto avail = static_cast<std::size_t>(end - base);
    const ByteMasks m = avail >= kWindow ? scan_window(base) : scan_partial_window(base, avail);
    // A CR in the last byte is followed by the next window's first byte,
    // which is counted as no LF when it is not in the block.
    const auto next_lf = static_cast<std::uint64_t>(avail > kWindow && base[kWindow] == '\n');
    const std::uint64_t lone_cr = m.cr & ~((m.lf >> 1) | (next_lf << 63));
    if (stray == nullptr && lone_cr != 0) stray = base + __builtin_ctzll(lone_cr);
    const std::uint64_t starts = (m.lf << 1) | static_cast<std::uint64_t>(base == line);
    const std::uint64_t crlf_ends = m.lf & ((m.cr << 1) | static_cast<std::uint64_t>(cr_before));
    cr_before = (m.cr >> 63) != 0;

    // A window whose lines are all CR LF data lines, all chosen or none.
    // The line under way may have begun in an earlier window.
    if (m.lf != 0 && stray == nullptr && (m.star & starts) == 0 && crlf_ends == m.lf) {
      const auto n = static_cast<std::uint64_t>(count_bits(m.lf));
      if (skip_factor_ == 1 || n < until_chosen_) {
        const char* to = base + (63 - __builtin_clzll(m.lf)) + 1;
        if (skip_factor_ == 1) {
          if (!take_run(n, to)) return end;
        } else {
          count_data_lines(n);
          until_chosen_ -= static_cast<std::uint32_t>(n);
          line = to;
        }
        base += kWindow;
        continue;
      }
    }

    for (std::uint64_t lf = m.lf; lf != 0; lf &= lf - 1) {
      const char* nl = base + __builtin_ctzll(lf);
      if (*line == '*' || (stray != nullptr && stray < nl)) {
        write_run(run, run_end);
        return line;
      }
      ++totals_.lines_read;
      show_progress(console_, data_lines_);
      ++data_lines_;
      if (!take_line(nl)) return end;
      line = nl + 1;
    }
    base += kWindow;
  }
  write_run(run, run_end);
  return line;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity): the line state machine
bool SectionExtractor::feed(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end && !ended_) {
    switch (phase_) {
      case Phase::head: {
        if (in_section_ && head_len_ == 0) {
          p = run_lines(p, end);
          if (p == end || ended_) break;
        }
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
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* stop = lf ? lf + 1 : end;
        if (!out_.put_file_form({p, stop})) fail_write();
        p = stop;
        if (lf) start_line();
        break;
      }
      case Phase::skip: {
        const auto* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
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

ExtractResult extract_section(platform::TextReader& in, platform::TextWriter& out, std::uint16_t skip_factor,
                              platform::Console& console) {
  SectionExtractor extractor(skip_factor, out, console);
  bool wants_more = true;
  while (wants_more) {
    const std::string_view block = in.next_block();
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
