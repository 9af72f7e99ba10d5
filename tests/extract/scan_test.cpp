#include "extract/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST(ScanTest, PlainStretchesAreCountedAndOthersRefused) {
  std::mt19937 rng(7);
  const char alphabet[] = {'\r', '\n', '*', 'a', '1', ' '};
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = 32 * (1 + rng() % 4);
    std::string s(n + 1, 'a');
    // Mostly plain lines, with the odd byte that spoils them.
    const bool crlf = rng() % 2 == 0;
    for (std::size_t i = 0; i <= n; ++i) {
      if (rng() % 9 == 0) {
        s[i] = '\n';
        if (crlf && i > 0) s[i - 1] = '\r';
      }
    }
    for (int k = static_cast<int>(rng() % 3); k > 0; --k) s[rng() % (n + 1)] = alphabet[rng() % 6];
    for (LineEnds ends : {LineEnds::crlf, LineEnds::lf}) {
      SCOPED_TRACE(::testing::PrintToString(s));
      const std::int64_t expected = plain_lines(s, 1, ends);
      EXPECT_EQ(count_plain_lines(s.data() + 1, n, ends), expected);
      for (Vectors v : {Vectors::none, Vectors::sse2, Vectors::avx2}) {
        if (auto got = count_plain_lines_with(v, s.data() + 1, n, ends)) {
          EXPECT_EQ(*got, expected);
        }
      }
    }
  }
}

TEST(ScanTest, MasksMarkTheirBytes) {
  std::string s(64, 'x');
  s[0] = '\n';
  s[5] = '\r';
  s[63] = '*';
  ByteMasks m = scan_window(s.data());
  EXPECT_EQ(m.lf, 1u);
  EXPECT_EQ(m.cr, 1u << 5);
  EXPECT_EQ(m.star, 1ull << 63);
  EXPECT_EQ(scan_lf(s.data()), 1u);
  EXPECT_EQ(scan_partial_window(s.data() + 5, 3).cr, 1u);
  EXPECT_EQ(count_bits(0xf0f0f0f0f0f0f0f1ull), 33);
}

}  // namespace
}  // namespace zelstrip
