/*
 * Checks the section extraction by running the same input through two production routes, a results
 * file read block by block and the extractor fed directly in chunks, and comparing each with an
 * independent reference model. Every route ends in the same value, output bytes plus line totals,
 * so one equality check covers both. Hand-written fixtures pin down the rules. Larger built inputs
 * then put line ends, markers and comments across block and stretch boundaries, count past sixteen
 * bits, and mix everything at random. In those built inputs the reference supplies the expected
 * result.
 */
#include "extract/extract.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "extract/scan.h"
#include "support/reference_extraction.h"
#include "support/test_support.h"

namespace zelstrip {
namespace {

using platform::Console;
using platform::File;
using platform::TextReader;
using platform::TextWriter;
using testing::Access;
using testing::open_file;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The defaulted equality compares all three members, so correct bytes with a wrong total still
// fail.
struct Outcome {
  std::string output;
  // Counted from the opening marker line, which is included, as are comment and data lines. Text
  // before that marker, the closing marker and what follows it are left out.
  std::int64_t lines_read = 0;
  std::int64_t lines_written = 0;
  bool operator==(const Outcome&) const = default;
};

// Googletest prints both sides of a failed comparison through this. PrintToString escapes control
// characters, so a lost CR or a zero byte shows up in the message.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{read " << o.lines_read << ", wrote " << o.lines_written << ", output "
            << ::testing::PrintToString(o.output) << "}";
}

// The reference model's totals and bytes, as this file compares them.
Outcome reference(std::string_view raw, std::uint16_t skip) {
  testing::ReferenceOutcome r = testing::reference_extraction(raw, skip);
  return {std::move(r.output), r.lines_read, r.lines_written};
}

// The production path: a results file read through TextReader, the output
// through TextWriter into a file.
Outcome extract_file(const std::string& raw, std::uint16_t skip, std::size_t block = 4096) {
  TempDir dir;
  write_file(dir / "in", raw);
  File in = open_file(dir / "in", Access::read);
  File out = open_file(dir / "out", Access::write);
  TextReader reader(in, block);
  // The 64 here is kept small and separate from the reader's block, so that outputs of ordinary
  // fixtures already exceed it.
  TextWriter writer(out, 64);
  Console console;
  ExtractResult r = extract_section(reader, writer, skip, console);
  EXPECT_EQ(r.end, ExtractEnd::finished);
  // The flush must come before read_file below, since text still held by the writer would be
  // absent from the file and look like lost output.
  EXPECT_TRUE(writer.flush());
  return {read_file(dir / "out"), r.totals.lines_read, r.totals.lines_written};
}

// The state machine fed directly in chunks of the given sizes, in turn.
Outcome extract_chunked(std::string_view raw, std::uint16_t skip, const std::vector<std::size_t>& chunks) {
  // Without a Ctrl-Z, find returns npos and substr keeps the whole text.
  raw = raw.substr(0, raw.find('\x1a'));  // as the reader ends the data
  TempDir dir;
  File out = open_file(dir / "out", Access::write);
  TextWriter writer(out, 7);
  Console console;
  SectionExtractor ex(skip, writer, console);
  bool more = true;
  // The chunk sizes repeat in a cycle, so {1} feeds single bytes. Each size must be at least 1,
  // because a zero would remove nothing from raw. A false from feed ends the loop and leaves the
  // remaining bytes unfed.
  for (std::size_t i = 0; more && !raw.empty(); ++i) {
    std::size_t n = std::min(raw.size(), chunks[i % chunks.size()]);
    more = ex.feed(raw.substr(0, n));
    raw.remove_prefix(n);
  }
  // Called only if feed never asked to stop, which includes empty input. It tells the extractor
  // that the data is over, which matters when the last line has no line end, as in "1\r\n2".
  if (more) ex.finish();
  EXPECT_TRUE(writer.flush());
  return {read_file(dir / "out"), ex.totals().lines_read, ex.totals().lines_written};
}

// Both ends are included. Each line holds its own number, so the output shows directly which lines
// the skip factor chose.
std::string numbered_lines(int first, int last, std::string_view eol = "\r\n") {
  std::string s;
  for (int i = first; i <= last; ++i) s += std::to_string(i) + std::string(eol);
  return s;
}

struct Case {
  const char* what;
  std::string input;
  std::uint16_t skip;
  Outcome expected;
};

// The text after the marker is deliberate: a marker line is recognised by its first 13 characters,
// whatever follows them.
const std::string kOpen = "*battery_test 1\r\n";
const std::string kClose = "*battery_test\r\n";
const std::string kTwoComments = "* volts amps\r\n* ohms\r\n";

std::vector<Case> cases() {
  const std::string ten = kOpen + kTwoComments + numbered_lines(1, 10) + kClose + "trailer\r\n";
  const std::string long_line(250, 'x');
  // With skip 2, a 99-character line followed by z must write only z. If the long line were
  // counted as two, the choice would shift and its text would appear in the output.
  const std::string line99(99, 'y');
  // Expected values are output, lines read, lines written. The zero-byte strings pass their
  // length, 9, because construction from a plain literal would stop at the first zero. The literal
  // after \x1a is split because the hex escape would otherwise take in the digit 3.
  return {
      {"empty file", "", 1, {"", 0, 0}},
      {"no marker line", "head\r\n1\r\n2\r\n", 1, {"", 0, 0}},
      {"single marker: section to the end", "h\r\n" + kOpen + "1\r\n2", 1, {"1\r\n2", 3, 2}},
      {"two markers in a row", "h\r\n*battery_test\r\n*battery_test\r\n1\r\n", 1, {"", 1, 0}},
      {"skip 3 of ten", ten, 3, {"3\r\n6\r\n9\r\n", 13, 3}},
      {"skip 1 of ten", ten, 1, {numbered_lines(1, 10), 13, 10}},
      {"skip 11 of ten", ten, 11, {"", 13, 0}},
      {"marker text with more after it", "*battery_tests\r\na\r\n*battery_test 2\r\nb\r\n", 1, {"a\r\n", 2, 1}},
      {"capital B: ignored before, a comment inside",
       "*Battery_test\r\n" + kOpen + "*Battery_test\r\na\r\n",
       1,
       {"a\r\n", 3, 1}},
      {"leading blank: data inside", kOpen + " *battery_test\r\n", 1, {" *battery_test\r\n", 2, 1}},
      {"twelve marker characters: a comment", kOpen + "*battery_tes\r\nz\r\n", 1, {"z\r\n", 3, 1}},
      {"closing marker without line end", kOpen + "x\r\n*battery_test", 1, {"x\r\n", 2, 1}},
      {"opening marker without line end", "h\n*battery_test", 1, {"", 1, 0}},
      {"empty and blank lines are data", kOpen + "\r\n \r\n\t1\r\n", 1, {"\r\n \r\n\t1\r\n", 4, 3}},
      {"lone LF becomes CR LF", "*battery_test\n1\n2\n", 1, {"1\r\n2\r\n", 3, 2}},
      {"stray CR disappears", kOpen + "a\rb\r\r\n\rc\n", 1, {"ab\r\nc\r\n", 3, 2}},
      {"CR inside the marker text", "*battery\r_test\r\n1\r\n", 1, {"1\r\n", 2, 1}},
      {"CR before the comment star", kOpen + "\r* c\r\n1\r\n", 1, {"1\r\n", 3, 1}},
      {"Ctrl-Z ends the data",
       kOpen + "1\r\n2\x1a"
               "3\r\n*battery_test\r\n",
       1,
       {"1\r\n2", 3, 2}},
      {"unterminated last data line", kOpen + "1\r\n2", 1, {"1\r\n2", 3, 2}},
      {"only CRs", "\r\r\r\r", 1, {"", 0, 0}},
      {"long lines are whole lines", kOpen + long_line + "\r\n" + long_line + "\r\n", 2, {long_line + "\r\n", 3, 1}},
      {"99 characters are one line", kOpen + line99 + "\r\nz\r\n", 2, {"z\r\n", 3, 1}},
      {"long comment line", kOpen + "*" + long_line + "\r\n1\r\n", 1, {"1\r\n", 3, 1}},
      {"zero bytes are data", kOpen + std::string("a\0b\r\n\0c\r\n", 9), 1, {std::string("a\0b\r\n\0c\r\n", 9), 3, 2}},
      {"high bytes pass", kOpen + "\xff\x80\xfe\r\n", 1, {"\xff\x80\xfe\r\n", 2, 1}},
  };
}

TEST(ExtractTest, FixturesGiveExactBytesAndTotals) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(extract_file(c.input, c.skip), c.expected);
    // A block of 7 is shorter than the 13-character marker, so no marker can lie within a single
    // block.
    EXPECT_EQ(extract_file(c.input, c.skip, 7), c.expected);
    EXPECT_EQ(reference(c.input, c.skip), c.expected);
    EXPECT_EQ(extract_chunked(c.input, c.skip, {1}), c.expected);
  }
}

// Whatever stands where one block of the file ends and the next begins is
// split between the two.
TEST(ExtractTest, BlockEdges) {
  constexpr std::size_t kEdge = 65536;
  // Data lines up to `at`, then `tail`, which so begins at the edge.
  auto up_to = [](std::size_t at, const std::string& tail) {
    // Each numbered line is 24 bytes and the loop stops once at most 40 bytes remain. Between 17
    // and 40 are then left, so the unsigned subtraction for the filler line cannot wrap, and that
    // line with its CR LF ends exactly at `at`.
    std::string s = "head\r\n*battery_test\r\n";
    for (int i = 0; s.size() + 40 < at; ++i) s += std::to_string(100000 + i) + "  1.2345  0.5000\r\n";
    s += std::string(at - s.size() - 2, 'p') + "\r\n";
    return s + tail;
  };
  // The marker line is 15 bytes with its CR LF, making the file exactly 131072 bytes. With a block
  // of 65536 the data then ends together with the second block.
  std::string exact = up_to(2 * kEdge - 15, "*battery_test\r\n");  // ends at the second edge
  const struct {
    const char* what;
    std::string input;
  } edges[] = {
      {"CR before the edge, LF after it", up_to(kEdge - 1, "\n1 2\r\n")},
      {"a marker line across the edge", up_to(kEdge - 6, "*battery_test\r\nafter\r\n")},
      {"a comment line across the edge", up_to(kEdge - 1, "* note\r\n7\r\n")},
      {"Ctrl-Z right after the edge", up_to(kEdge,
                                            "\x1a"
                                            "9\r\n")},
      {"Ctrl-Z right before the edge", up_to(kEdge - 1,
                                             "\x1a"
                                             "9\r\n")},
      {"a stray CR at the edge", up_to(kEdge,
                                       "\r"
                                       "3\r\n")},
      {"LF line ends across the edge", up_to(kEdge - 3, "ab\ncd\n")},
      {"a size of two whole blocks", exact},
      {"a line of three blocks", up_to(kEdge - 5, std::string(3 * kEdge, 'L') + "\r\nz\r\n")},
      {"an empty file", ""},
  };
  for (const auto& e : edges) {
    SCOPED_TRACE(e.what);
    for (std::uint16_t skip : {1, 2, 10}) {
      const Outcome expected = reference(e.input, skip);
      // The sizes move the boundaries: kEdge - 1 shifts the first one by a byte, 1000 adds many
      // others, and 4 * kEdge holds every input whole. The three-block line's input fills that
      // last size exactly.
      for (std::size_t block : {std::size_t{1000}, kEdge - 1, kEdge, 4 * kEdge}) {
        EXPECT_EQ(extract_file(e.input, skip, block), expected) << "skip " << skip << ", block " << block;
      }
    }
  }
  // Guards the arithmetic above: if the marker or the filler changed length, the two-block case
  // would silently stop testing its edge.
  EXPECT_EQ(exact.size(), 2 * kEdge);
}

// Each fault of a stretch of plain lines, put at each place around where
// the bulk path's first stretch ends (kMaxStretch bytes after the marker
// line), where a CR's LF or a line's head is the next stretch's first byte.
TEST(ExtractTest, FaultsAroundTheEndOfAStretch) {
  // Every line is 9 bytes, so the 160 positions tried below meet each place in a line many times,
  // including between CR and LF and at a line's head, where a star starts a comment instead of
  // being data.
  std::string lines;
  for (int i = 0; lines.size() < 2 * kMaxStretch; ++i) lines += std::to_string(1000000 + i) + "\r\n";
  const char* const faults[] = {"\r", "\n", "*", "\n*c", "\n\r"};
  for (const std::string fault : faults) {
    // The unsigned start needs kMaxStretch to be at least 80.
    for (std::size_t at = kMaxStretch - 80; at < kMaxStretch + 80; ++at) {
      const std::string input = "*battery_test\n" + lines.substr(0, at) + fault + lines.substr(at);
      SCOPED_TRACE(::testing::PrintToString(fault) + " at " + std::to_string(at));
      // ASSERT ends the test at the first mismatch; otherwise one defect could report up to 1600
      // large outputs.
      for (std::uint16_t skip : {1, 3}) ASSERT_EQ(extract_file(input, skip, 1 << 16), reference(input, skip));
    }
  }
}

// Past 65,535 data lines the choice keeps its rhythm and the totals count on.
TEST(ExtractTest, CountsBeyondSixteenBits) {
  const std::string input = "*battery_test\n" + numbered_lines(1, 70000, "\n");
  Outcome o = extract_file(input, 3, 1 << 16);
  EXPECT_EQ(o.lines_read, 70001);
  EXPECT_EQ(o.lines_written, 23333);
  EXPECT_EQ(o, reference(input, 3));
  // 65535 is 3 * 21845, so the next line chosen is 65538. A data line counter that wrapped to 0 at
  // 65536 would choose 65539 instead.
  EXPECT_NE(o.output.find("\r\n65535\r\n65538\r\n"), std::string::npos);
}

// Random results files, built from the pieces that matter, fed in odd chunk
// sizes so that lines, CR LF pairs and the marker text straddle the chunks.
// Short files mix every kind of piece; long ones are mostly data lines, as
// real files are, with the odd comment, stray CR, lone LF and long line.
std::string random_results(std::mt19937& rng, int section_lines) {
  static const std::vector<std::string> pieces = {"*battery_test",
                                                  "*battery_tes",
                                                  "*",
                                                  "\r\n",
                                                  "\n",
                                                  "\r",
                                                  "12.5,3.1",
                                                  " ",
                                                  "x",
                                                  std::string(1, '\0'),
                                                  "\xff",
                                                  std::string(130, 'w'),
                                                  "\r\n*battery_test\r\n"};
  // Order matters here: the weights below pair with these entries by index, and the plain
  // stretches pick entries 0, 1 and 4 directly.
  static const std::vector<std::string> lines = {"  120   1.4127   0.5000\r\n",
                                                 "  130   1.4101   0.5000\r\n",
                                                 "7\r\n",
                                                 "\r\n",
                                                 "  140   1.4088   0.4999\n",
                                                 "* note\r\n",
                                                 "1\r2\r\n",
                                                 "\r\r\n",
                                                 "*\r\n",
                                                 std::string(70, 'v') + "\r\n",
                                                 std::string(200, 'L') + "\r\n",
                                                 "*battery_test\r\n"};
  // The last weight is 0, so the closing marker is never drawn in mid-section and cannot cut a
  // long file short. It is appended separately, to about half the files.
  static const std::vector<unsigned> weights = {30, 30, 10, 3, 3, 2, 1, 1, 1, 2, 1, 0};
  std::string input;
  if (section_lines > 0) {
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    input = "head\r\n*battery_test\r\n";
    for (int i = 0, n = static_cast<int>(rng() % section_lines); i < n; ++i) {
      // Now and then a long stretch of plain lines, the bulk path's own ground.
      if (rng() % 50 == 0) {
        const bool lf_ends = rng() % 2 == 0;
        for (int k = 0, m = static_cast<int>(rng() % 400); k < m; ++k) {
          // One stretch keeps one kind of line end: entry 4 ends in LF alone, entries 0 and 1 in
          // CR LF.
          input += lines[lf_ends ? 4 : rng() % 2];
        }
      }
      input += lines[pick(rng)];
    }
    if (rng() % 2) input += lines.back() + "trailer\r\n";
  } else {
    for (int i = 0, n = static_cast<int>(rng() % 60); i < n; ++i) input += pieces[rng() % pieces.size()];
  }
  if (rng() % 8 == 0) {
    // The + 1 allows a Ctrl-Z after the last byte and also avoids a division by zero when no piece
    // was drawn.
    auto at = static_cast<std::ptrdiff_t>(rng() % (input.size() + 1));
    input.insert(input.begin() + at, '\x1a');
  }
  return input;
}

TEST(ExtractTest, AnyChunkingAgreesWithTheReference) {
  struct {
    int rounds, section_lines;
    std::size_t max_chunk;
  } kinds[] = {{500, 0, 17}, {500, 300, 300}, {60, 3000, 40000}};
  // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced. An
  // added or removed draw changes all later inputs.
  std::mt19937 rng(20261222);
  for (const auto& kind : kinds) {
    for (int round = 0; round < kind.rounds; ++round) {
      const std::string input = random_results(rng, kind.section_lines);
      // Mostly 1 to 4, so that short sections still write lines; about one round in four draws
      // from 1 to 40.
      auto skip = static_cast<std::uint16_t>(1 + rng() % (rng() % 4 == 0 ? 40 : 4));
      std::vector<std::size_t> chunks;
      for (int i = 0; i < 5; ++i) chunks.push_back(1 + rng() % kind.max_chunk);
      // Only the first 2000 bytes are shown, since the largest kind can run to thousands of lines.
      SCOPED_TRACE(::testing::PrintToString(input.substr(0, 2000)));
      Outcome expected = reference(input, skip);
      ASSERT_EQ(extract_chunked(input, skip, chunks), expected);
      ASSERT_EQ(extract_file(input, skip, 1 + rng() % (2 * kind.max_chunk)), expected);
    }
  }
}

}  // namespace
}  // namespace zelstrip
