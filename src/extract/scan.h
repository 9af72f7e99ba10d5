// Finds the bytes that matter to the extraction, 64 at a time: one bit per
// byte for LF, CR and "*", so that lines are found without a loop per byte.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

// The vector forms are SSE2 on x86, NEON on little-endian aarch64 and
// SIMD128 on WebAssembly built with -msimd128, each always there where it is
// built; the portable forms take eight bytes a step in a 64-bit word.
// ZELSTRIP_SCALAR leaves the vector forms out, so that the portable ones can
// be measured on a processor that has vectors.
#if !defined(ZELSTRIP_SCALAR) && defined(__SSE2__)
#define ZELSTRIP_SSE2 1
#include <emmintrin.h>
#elif !defined(ZELSTRIP_SCALAR) && defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZELSTRIP_NEON 1
#include <arm_neon.h>
#elif !defined(ZELSTRIP_SCALAR) && defined(__wasm_simd128__)
#define ZELSTRIP_SIMD128 1
#include <wasm_simd128.h>
#endif

namespace zelstrip {

struct ByteMasks {
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t star = 0;
};

inline constexpr std::size_t kWindow = 64;

// Eight bytes in a 64-bit word, byte k of the word being the k-th in memory
// on either byte order; a byte's flag is its high bit.
namespace swar {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

inline std::uint64_t load(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Eight bytes and their low seven bits, for comparing with several values.
class Word {
 public:
  explicit Word(const char* p) : bytes_(load(p)), low_(bytes_ & ~kHigh) {}

  // The flag of each byte that is not c (c below 0x80); the low seven bits
  // of each byte are left as they fall, for callers that combine flags
  // bitwise and clear them once. Exact for every byte: the low seven bits
  // are added apart from the high one, so no carry crosses into the next
  // byte, and a byte with its high bit set is never c.
  std::uint64_t unequal(char c) const { return ((low_ ^ spread(c)) + ~kHigh) | bytes_; }

  // The flag of each byte that is c, and nothing else.
  std::uint64_t equal(char c) const { return ~unequal(c) & kHigh; }

  // The flag of each byte that is not c or whose byte in `before` is not
  // c_before, as unequal leaves it.
  std::uint64_t unequal_pair(const Word& before, char c_before, char c) const {
    return (((before.low_ ^ spread(c_before)) | (low_ ^ spread(c))) + ~kHigh) | before.bytes_ | bytes_;
  }

 private:
  // c in the low seven bits of every byte.
  static std::uint64_t spread(char c) { return kOnes * (static_cast<unsigned char>(c) & 0x7fU); }

  std::uint64_t bytes_;
  std::uint64_t low_;
};

// The eight flags as bits 0 to 7. The product puts byte k's flag in bit
// 56 + k and no two partial products meet below bit 64, so nothing carries.
inline std::uint64_t gather(std::uint64_t flags) { return ((flags >> 7) * 0x0102040810204080ULL) >> 56; }

}  // namespace swar

// The portable form of scan_window below.
inline ByteMasks scan_window_portable(const char* p) {
  ByteMasks m;
  for (std::size_t i = 0; i < kWindow; i += 8) {
    const swar::Word w(p + i);
    m.lf |= swar::gather(w.equal('\n')) << i;
    m.cr |= swar::gather(w.equal('\r')) << i;
    m.star |= swar::gather(w.equal('*')) << i;
  }
  return m;
}

#if defined(ZELSTRIP_NEON)
namespace neon {

// One bit per byte of 64 compare results (0x00 or 0xff) in four vectors:
// each byte keeps the bit of its place in its group of eight, and three
// rounds of pairwise adds sum each group into one byte.
inline std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
  const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t ab = vpaddq_u8(vandq_u8(a, place), vandq_u8(b, place));
  const uint8x16_t cd = vpaddq_u8(vandq_u8(c, place), vandq_u8(d, place));
  const uint8x16_t abcd = vpaddq_u8(ab, cd);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
}

inline uint8x16x4_t load64(const char* p) { return vld1q_u8_x4(reinterpret_cast<const std::uint8_t*>(p)); }

inline std::uint64_t equal(const uint8x16x4_t& v, char c) {
  const uint8x16_t k = vdupq_n_u8(static_cast<std::uint8_t>(c));
  return bits(vceqq_u8(v.val[0], k), vceqq_u8(v.val[1], k), vceqq_u8(v.val[2], k), vceqq_u8(v.val[3], k));
}

}  // namespace neon
#endif

// Masks of the 64 bytes at p.
inline ByteMasks scan_window(const char* p) {
#if defined(ZELSTRIP_SSE2)
  ByteMasks m;
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), star = _mm_set1_epi8('*');
  for (int i = 0; i < 4; ++i) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * static_cast<std::size_t>(i)));
    int shift = 16 * i;
    m.lf |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)))) << shift;
    m.cr |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)))) << shift;
    m.star |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, star))))
              << shift;
  }
  return m;
#elif defined(ZELSTRIP_NEON)
  const uint8x16x4_t v = neon::load64(p);
  return {neon::equal(v, '\n'), neon::equal(v, '\r'), neon::equal(v, '*')};
#elif defined(ZELSTRIP_SIMD128)
  ByteMasks m;
  const v128_t lf = wasm_i8x16_splat('\n'), cr = wasm_i8x16_splat('\r'), star = wasm_i8x16_splat('*');
  for (std::size_t i = 0; i < kWindow; i += 16) {
    const v128_t v = wasm_v128_load(p + i);
    m.lf |= std::uint64_t{wasm_i8x16_bitmask(wasm_i8x16_eq(v, lf))} << i;
    m.cr |= std::uint64_t{wasm_i8x16_bitmask(wasm_i8x16_eq(v, cr))} << i;
    m.star |= std::uint64_t{wasm_i8x16_bitmask(wasm_i8x16_eq(v, star))} << i;
  }
  return m;
#else
  return scan_window_portable(p);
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

// Checks that the n bytes at p (n a multiple of 64, at most 65536; p[-1]
// readable) hold nothing but the bodies and ends of data lines, of either
// kind of end: each CR (p[-1] included) stands right before an LF, and no
// line starts with "*". Puts the offset of each LF into `lf_at` (room for
// n) and returns their number, or -1 when that does not hold. `crs` tells
// whether a CR stands right before any of the n bytes: where the rule
// holds, whether any of the lines ending there ends in CR LF.
std::int64_t find_plain_line_ends(const char* p, std::size_t n, std::uint16_t* lf_at, bool& crs);

// The same in a given form (none: the portable one), so that each can be
// tested; empty when this build or processor lacks it.
enum class Vectors { none, sse2, avx2, neon, simd128 };
std::optional<std::int64_t> count_plain_lines_with(Vectors v, const char* p, std::size_t n, LineEnds ends);
std::optional<std::int64_t> find_plain_line_ends_with(Vectors v, const char* p, std::size_t n, std::uint16_t* lf_at,
                                                      bool& crs);

// Masks of the n < 64 bytes at p; the bits past them are clear.
inline ByteMasks scan_partial_window(const char* p, std::size_t n) {
  char padded[kWindow] = {};
  std::memcpy(padded, p, n);
  return scan_window(padded);
}

}  // namespace zelstrip
