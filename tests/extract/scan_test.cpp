#include "extract/scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "extract/line_rule.h"

namespace zelstrip {
namespace {

struct Found {
  std::vector<std::uint16_t> lf_at;
  bool lone_lf = false;
  bool crlf = false;
  bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Found& f) {
  return os << "{" << f.lf_at.size() << " LFs " << ::testing::PrintToString(f.lf_at) << ", lone LF " << f.lone_lf
            << ", CR LF " << f.crlf << "}";
}

constexpr Vectors kForms[] = {Vectors::none, Vectors::sse2, Vectors::avx2, Vectors::neon, Vectors::simd128};

// What each form this build and processor have finds in the bytes of s
// after its first, the chosen one first; every form must agree with it.
std::vector<Found> every_form(const std::string& s) {
  const std::size_t n = s.size() - 1;
  std::vector<std::uint16_t> lf_at(n);
  auto found = [&](PlainLines lines) {
    return Found{{lf_at.begin(), lf_at.begin() + lines.count}, lines.lone_lf, lines.crlf};
  };
  std::vector<Found> all{found(find_plain_line_ends(s.data() + 1, n, lf_at.data()))};
  for (Vectors v : kForms) {
    if (const auto lines = find_plain_line_ends_with(v, s.data() + 1, n, lf_at.data())) all.push_back(found(*lines));
  }
  return all;
}

void expect_every_form(const std::string& s, const Found& expected) {
  for (const Found& f : every_form(s)) EXPECT_EQ(f, expected);
}

// The rule scan.h states, byte by byte, over the bytes of s after its
// first: the LFs before the first 64 bytes that hold a byte following a CR
// that is not an LF, or a "*" following an LF.
Found by_bytes(const std::string& s) {
  std::size_t stop = s.size();
  for (std::size_t i = 1; i < s.size() && stop == s.size(); ++i) {
    if ((s[i - 1] == '\r' && s[i] != '\n') || (s[i - 1] == '\n' && s[i] == '*')) stop = 1 + (i - 1) / kWindow * kWindow;
  }
  Found f;
  for (std::size_t i = 1; i < stop; ++i) {
    if (s[i] != '\n') continue;
    f.lf_at.push_back(static_cast<std::uint16_t>(i - 1));
    f.lone_lf = f.lone_lf || s[i - 1] != '\r';
    f.crlf = f.crlf || s[i - 1] == '\r';
  }
  return f;
}

// Bytes that differ from LF, CR and "*" in one bit (the high one among
// them), and zero and 0xff, besides the three and plain text: a word-wide
// compare that lets a carry cross into the next byte, or looks at seven
// bits, takes one for another.
const char kTricky[] = {'\r', '\n', '*', 'a', ' ', '\0', '\xff', '\x8a', '\x8d', '\xaa', '\x0b', '\x0c', '\x2b'};

TEST(ScanTest, EveryFormFollowsTheByteRule) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t n = kWindow * (1 + rng() % (round % 50 == 0 ? kMaxStretch / kWindow : 4));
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
    expect_every_form(s, by_bytes(s));
  }
}

// The stretches where LFs are densest, and the first byte's faults.
TEST(ScanTest, StretchesOfNothingButLineEnds) {
  std::string crlf = "\n", lf(kMaxStretch + 1, '\n');
  while (crlf.size() <= kMaxStretch) crlf += "\r\n";
  std::string star_first = lf, cr_before = lf;
  star_first[1] = '*';
  cr_before[0] = '\r';
  for (const std::string* s : {&crlf, &lf, &star_first, &cr_before}) {
    SCOPED_TRACE(::testing::PrintToString(s->substr(0, 8)));
    expect_every_form(*s, by_bytes(*s));
  }
  EXPECT_EQ(by_bytes(crlf).lf_at.size(), kMaxStretch / 2);
  EXPECT_EQ(by_bytes(lf).lf_at.size(), kMaxStretch);
  EXPECT_TRUE(by_bytes(star_first).lf_at.empty());
}

// A line is plain when the line rule makes it a data line and its only CR,
// if any, stands right before its LF.
bool plain(std::string_view line) {
  std::string head;
  for (char c : line.substr(0, line.size() - 1)) {
    if (c != '\r' && c != '\n' && head.size() < kMarker.size()) head += c;
  }
  const std::size_t cr = line.find('\r');
  return classify_line(head, true, true) == LineKind::data && (cr == std::string_view::npos || cr == line.size() - 2);
}

// Spans of whole lines, as a section holds them, held to classify_line line
// by line: the kernels take every line exactly when every line is plain;
// else they stop before the first line that is not, and leave no line that
// ends 64 bytes or more before its start.
TEST(ScanTest, EveryFormAgreesWithTheLineRule) {
  const std::vector<std::string> lines = {"  120   1.4127   0.5000\r\n",
                                          "  140   1.4088   0.4999\n",
                                          "\r\n",
                                          "\n",
                                          "7\r\n",
                                          "* note\r\n",
                                          "*\n",
                                          "1\r2\r\n",
                                          "\r* c\r\n",
                                          "\r\r\n",
                                          "*battery_test\r\n",
                                          " *\r\n",
                                          std::string("\0\xff\r\n", 4),
                                          "x\r"};
  const std::vector<unsigned> weights = {60, 60, 5, 5, 5, 2, 1, 1, 1, 1, 1, 2, 2, 1};
  std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
  std::mt19937 rng(2027);
  for (int round = 0; round < 20000; ++round) {
    std::string s = "\n";  // the byte before the span: the span begins a line
    const std::size_t n = kWindow * (1 + rng() % (round % 20 == 0 ? kMaxStretch / kWindow : 6));
    while (s.size() < n + 1) s += lines[pick(rng)];
    s.resize(n + 1);
    s.back() = '\n';  // the last line is cut to end with the span
    SCOPED_TRACE(::testing::PrintToString(s));

    // The span's lines, by the line rule.
    Found all;
    std::size_t first_bad = std::string::npos, bad_start = 0;
    for (std::size_t from = 1, lf = 0; from < s.size(); from = lf + 1) {
      lf = s.find('\n', from);
      if (first_bad == std::string::npos && !plain(std::string_view(s).substr(from, lf + 1 - from))) {
        first_bad = all.lf_at.size();
        bad_start = from - 1;
      }
      all.lf_at.push_back(static_cast<std::uint16_t>(lf - 1));
      all.lone_lf = all.lone_lf || s[lf - 1] != '\r';
      all.crlf = all.crlf || s[lf - 1] == '\r';
    }
    const auto ends_before = [&](std::size_t at) {
      return static_cast<std::size_t>(
          std::count_if(all.lf_at.begin(), all.lf_at.end(), [&](auto lf) { return lf < at; }));
    };
    for (const Found& f : every_form(s)) {
      if (first_bad == std::string::npos) {
        EXPECT_EQ(f, all);
        continue;
      }
      ASSERT_LE(f.lf_at.size(), first_bad);
      EXPECT_TRUE(std::equal(f.lf_at.begin(), f.lf_at.end(), all.lf_at.begin()));
      EXPECT_GE(f.lf_at.size(), ends_before(bad_start / kWindow * kWindow));
      EXPECT_EQ(f.lone_lf, std::any_of(f.lf_at.begin(), f.lf_at.end(), [&](auto lf) { return s[lf] != '\r'; }));
      EXPECT_EQ(f.crlf, std::any_of(f.lf_at.begin(), f.lf_at.end(), [&](auto lf) { return s[lf] == '\r'; }));
    }
  }
}

}  // namespace
}  // namespace zelstrip
