// Finds the bytes that matter to the extraction, 64 at a time: one bit per
// byte for LF, CR and "*", so that lines are found without a loop per byte.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <optional>

// ZELSTRIP_SCALAR leaves the vector forms out, so that the portable ones can
// be measured on a processor that has vectors.
#if defined(__SSE2__) && !defined(ZELSTRIP_SCALAR)
#define ZELSTRIP_SSE2 1
#include <emmintrin.h>
#endif

namespace zelstrip {

struct ByteMasks {
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t star = 0;
};

inline constexpr std::size_t kWindow = 64;

// Masks of the 64 bytes at p.
inline ByteMasks scan_window(const char* p) {
  ByteMasks m;
#if defined(ZELSTRIP_SSE2)
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), star = _mm_set1_epi8('*');
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * static_cast<std::size_t>(i)));
    int shift = 16 * i;
    m.lf |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << shift;
    m.cr |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << shift;
    m.star |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, star)))) << shift;
  }
#else
  for (std::size_t i = 0; i < kWindow; ++i) {
    m.lf |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    m.cr |= static_cast<std::uint64_t>(p[i] == '\r') << i;
    m.star |= static_cast<std::uint64_t>(p[i] == '*') << i;
  }
#endif
  return m;
}

// The LF mask alone of the 64 bytes at p.
inline std::uint64_t scan_lf(const char* p) {
#if defined(ZELSTRIP_SSE2)
  const __m128i lf = _mm_set1_epi8('\n');
  std::uint64_t m = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * static_cast<std::size_t>(i)));
    m |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << (16 * i);
  }
  return m;
#else
  return scan_window(p).lf;
#endif
}

// The number of set bits. Without the popcnt instruction, the compiler's
// builtin is a library call; this stays inline.
inline int count_bits(std::uint64_t x) {
#if defined(__POPCNT__) || defined(__aarch64__)
  return __builtin_popcountll(x);
#else
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
  return static_cast<int>((x * 0x0101010101010101ULL) >> 56);
#endif
}

// The two kinds of plain stretch of data lines: every line ends in CR LF,
// or every line ends in a lone LF.
enum class LineEnds { crlf, lf };

// Checks that the n bytes at p (n a multiple of 32, p[-1] readable) hold
// nothing but the bodies and `ends` of data lines, no other CR (p[-1]
// included), and no line that starts with "*". Returns the number of LFs,
// or -1 when that does not hold. Uses the widest vectors the processor has.
std::int64_t count_plain_lines(const char* p, std::size_t n, LineEnds ends);

// The same with a given vector width, so that each can be tested; empty
// when this build or processor lacks it.
enum class Vectors { none, sse2, avx2 };
std::optional<std::int64_t> count_plain_lines_with(Vectors v, const char* p, std::size_t n,
                                                   LineEnds ends);

// Masks of the n < 64 bytes at p; the bits past them are clear.
inline ByteMasks scan_partial_window(const char* p, std::size_t n) {
  char padded[kWindow] = {};
  std::memcpy(padded, p, n);
  return scan_window(padded);
}

}  // namespace zelstrip
