#include "extract/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace zelstrip {
namespace {

// The rule written out byte by byte: -1 unless every line end is of the kind
// asked, no other CR stands in the bytes or just before them, and no line
// starts with "*"; else the number of LFs.
std::int64_t plain_lines(const std::string& s, std::size_t from, LineEnds ends) {
  std::int64_t lf = 0;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i], before = s[i - 1];
    if (c == '*' && before == '\n') return -1;
    if (ends == LineEnds::crlf && (c == '\n') != (before == '\r')) return -1;
    if (ends == LineEnds::lf && (c == '\r' || before == '\r')) return -1;
    lf += c == '\n';
  }
  return lf;
}

// The rule for either kind of end: the offsets of the LFs after `from`,
// or none unless each CR stands right before an LF and no line starts
// with "*".
std::optional<std::vector<std::uint16_t>> plain_line_ends(const std::string& s, std::size_t from) {
  std::vector<std::uint16_t> ends;
  for (std::size_t i = from; i < s.size(); ++i) {
    const char c = s[i], before = s[i - 1];
    if ((before == '\r' && c != '\n') || (before == '\n' && c == '*')) return std::nullopt;
    if (c == '\n') ends.push_back(static_cast<std::uint16_t>(i - from));
  }
  return ends;
}

constexpr Vectors kForms[] = {Vectors::none, Vectors::sse2, Vectors::avx2, Vectors::neon, Vectors::simd128};

// Every form this build and processor have, the chosen one included, gives
// `expected` for the n bytes after the first of s.
void expect_every_form(const std::string& s, LineEnds ends, std::int64_t expected) {
  const std::size_t n = s.size() - 1;
  EXPECT_EQ(count_plain_lines(s.data() + 1, n, ends), expected);
  for (Vectors v : kForms) {
    if (auto got = count_plain_lines_with(v, s.data() + 1, n, ends)) {
      EXPECT_EQ(*got, expected) << "form " << static_cast<int>(v);
    }
  }
}

// The same for the line ends of either kind, n a multiple of 64.
void expect_every_form_finds_ends(const std::string& s) {
  const std::size_t n = s.size() - 1;
  const auto expected = plain_line_ends(s, 1);
  const bool expected_crs = s.find('\r') < n;  // before one of the n bytes
  std::vector<std::uint16_t> got(n);
  bool crs = !expected_crs;
  auto check = [&](std::int64_t count, const char* form) {
    EXPECT_EQ(crs, expected_crs) << form;
    if (!expected) {
      EXPECT_EQ(count, -1) << form;
      return;
    }
    ASSERT_EQ(count, static_cast<std::int64_t>(expected->size())) << form;
    EXPECT_TRUE(std::equal(expected->begin(), expected->end(), got.begin())) << form;
  };
  check(find_plain_line_ends(s.data() + 1, n, got.data(), crs), "chosen");
  for (Vectors v : kForms) {
    crs = !expected_crs;
    if (auto count = find_plain_line_ends_with(v, s.data() + 1, n, got.data(), crs)) {
      check(*count, ::testing::PrintToString(static_cast<int>(v)).c_str());
    }
  }
}

// Bytes that differ from LF, CR and "*" in one bit (the high one among
// them), and zero and 0xff, besides the three and plain text: a word-wide
// compare that lets a carry or borrow cross into the next byte, or looks at
// seven bits, takes one for another.
const char kTricky[] = {'\r', '\n', '*', 'a', ' ', '\0', '\xff', '\x8a', '\x8d', '\xaa', '\x0b', '\x0c', '\x2b'};

TEST(ScanTest, PlainStretchesAreCountedAndOthersRefused) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    // Now and then longer than the stretch after which each form sums its
    // per-byte counts.
    const std::size_t n = round % 50 == 0 ? 4096 + 32 * (rng() % 300) : 32 * (1 + rng() % 4);
    std::string s(n + 1, 'a');
    // Mostly plain lines, with the odd byte that spoils them.
    const bool crlf = rng() % 2 == 0;
    for (std::size_t i = 0; i <= n; ++i) {
      if (rng() % 9 == 0) {
        s[i] = '\n';
        if (crlf && i > 0) s[i - 1] = '\r';
      }
    }
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) s[rng() % (n + 1)] = kTricky[rng() % sizeof kTricky];
    SCOPED_TRACE(::testing::PrintToString(s.substr(0, 300)));
    for (LineEnds ends : {LineEnds::crlf, LineEnds::lf}) expect_every_form(s, ends, plain_lines(s, 1, ends));
    // Either kind of end, mixed too.
    if (n % 64 == 0) {
      if (round % 3 == 0) {
        for (std::size_t i = rng() % 64; i < n; i += 1 + rng() % 90) s[i] = '\n';
      }
      expect_every_form_finds_ends(s);
    }
  }
}

// The most LFs a stretch can hold, where per-byte counters are fullest.
TEST(ScanTest, StretchesOfNothingButLineEnds) {
  std::string crlf = "\n";  // and 8192 bytes after it: 4096 CR LF pairs
  while (crlf.size() < 8193) crlf += "\r\n";
  const std::string lf(8193, '\n');
  expect_every_form(crlf, LineEnds::crlf, 4096);
  expect_every_form(crlf, LineEnds::lf, -1);
  expect_every_form(lf, LineEnds::lf, 8192);
  expect_every_form(lf, LineEnds::crlf, -1);
  std::string cr_before = lf, star_first = lf;
  cr_before[0] = '\r';
  star_first[1] = '*';
  expect_every_form(cr_before, LineEnds::lf, -1);
  expect_every_form(star_first, LineEnds::lf, -1);
  expect_every_form_finds_ends(crlf.substr(0, 4097));
  expect_every_form_finds_ends(lf.substr(0, 4097));
  expect_every_form_finds_ends(cr_before.substr(0, 4097));
  expect_every_form_finds_ends(star_first.substr(0, 4097));
}

TEST(ScanTest, MasksMarkTheirBytes) {
  std::mt19937 rng(11);
  for (int round = 0; round < 5000; ++round) {
    std::string s(kWindow, 'x');
    for (char& c : s) c = kTricky[rng() % sizeof kTricky];
    ByteMasks expected;
    for (std::size_t i = 0; i < kWindow; ++i) {
      expected.lf |= static_cast<std::uint64_t>(s[i] == '\n') << i;
      expected.cr |= static_cast<std::uint64_t>(s[i] == '\r') << i;
      expected.star |= static_cast<std::uint64_t>(s[i] == '*') << i;
    }
    SCOPED_TRACE(::testing::PrintToString(s));
    for (const ByteMasks& m : {scan_window(s.data()), scan_window_portable(s.data())}) {
      EXPECT_EQ(m.lf, expected.lf);
      EXPECT_EQ(m.cr, expected.cr);
      EXPECT_EQ(m.star, expected.star);
    }
    const std::size_t n = rng() % kWindow;
    EXPECT_EQ(scan_partial_window(s.data(), n).cr, expected.cr & ((std::uint64_t{1} << n) - 1));
  }
  EXPECT_EQ(count_bits(0xf0f0f0f0f0f0f0f1ull), 33);
}

}  // namespace
}  // namespace zelstrip
