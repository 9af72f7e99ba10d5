#include "extract/scan.h"

#if !defined(ZELSTRIP_SCALAR) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace zelstrip {

namespace {

// The rule that every form follows: with CR LF ends, a byte is an LF
// exactly when the one before it is a CR; with LF ends, no byte and no byte
// before one is a CR; and no "*" follows an LF.
//
// The portable form, eight bytes a step: each word is read again one byte
// earlier, so that each byte meets the byte before it in the same place.
// It tracks the flags of the bytes that are not LF, CR or "*", which spares
// an inversion per flag.
template <LineEnds kEnds>
std::int64_t count_plain_portable(const char* p, std::size_t n) {
  if (kEnds == LineEnds::lf && p[-1] == '\r') return -1;
  std::uint64_t bad = 0;      // a flag set here breaks the rule
  std::uint64_t fine = ~bad;  //   and so does one clear here
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < n;) {
    // Per-byte counts of the bytes that are not LF go up to 255 before they
    // are summed.
    std::uint64_t counts = 0;
    const std::size_t from = i;
    for (std::size_t stop = std::min(n, i + static_cast<std::size_t>(255 * 8)); i < stop; i += 8) {
      const swar::Word w(p + i), before(p + i - 1);
      const std::uint64_t not_lf = w.unequal('\n');
      fine &= w.unequal_pair(before, '\n', '*');
      if constexpr (kEnds == LineEnds::crlf) {
        bad |= not_lf ^ before.unequal('\r');
      } else {
        fine &= w.unequal('\r');
      }
      counts += (not_lf >> 7) & swar::kOnes;
    }
    const std::uint64_t pairs = (counts & 0x00ff00ff00ff00ffULL) + ((counts >> 8) & 0x00ff00ff00ff00ffULL);
    lines += static_cast<std::int64_t>(i - from) - static_cast<std::int64_t>((pairs * 0x0001000100010001ULL) >> 48);
  }
  return ((bad | ~fine) & swar::kHigh) != 0 ? -1 : lines;
}

#if defined(ZELSTRIP_NEON)
template <LineEnds kEnds>
std::int64_t count_plain_neon(const char* p, std::size_t n) {
  const uint8x16_t lf = vdupq_n_u8('\n'), cr = vdupq_n_u8('\r'), star = vdupq_n_u8('*');
  const auto* u = reinterpret_cast<const std::uint8_t*>(p);
  uint8x16_t trouble = vdupq_n_u8(0);
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < n;) {
    uint8x16_t counts = vdupq_n_u8(0);
    for (std::size_t stop = std::min(n, i + static_cast<std::size_t>(255 * 16)); i < stop; i += 16) {
      const uint8x16_t v = vld1q_u8(u + i);
      const uint8x16_t before = vld1q_u8(u + i - 1);
      const uint8x16_t is_lf = vceqq_u8(v, lf);
      const uint8x16_t after_cr = vceqq_u8(before, cr);
      const uint8x16_t line_star = vandq_u8(vceqq_u8(v, star), vceqq_u8(before, lf));
      const uint8x16_t bad_end = kEnds == LineEnds::crlf ? veorq_u8(is_lf, after_cr)
                                                         : vorrq_u8(vceqq_u8(v, cr), after_cr);
      trouble = vorrq_u8(trouble, vorrq_u8(bad_end, line_star));
      counts = vsubq_u8(counts, is_lf);
    }
    lines += vaddlvq_u8(counts);
  }
  return vmaxvq_u8(trouble) != 0 ? -1 : lines;
}
#endif

#if defined(ZELSTRIP_SSE2)
template <LineEnds kEnds>
std::int64_t count_plain_sse2(const char* p, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), star = _mm_set1_epi8('*');
  __m128i trouble = _mm_setzero_si128();
  __m128i total = _mm_setzero_si128();
  for (std::size_t i = 0; i < n;) {
    // Per-byte LF counts go up to 255 before they are summed.
    __m128i counts = _mm_setzero_si128();
    for (std::size_t stop = std::min(n, i + static_cast<std::size_t>(255 * 16)); i < stop; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      __m128i is_lf = _mm_cmpeq_epi8(v, lf);
      __m128i after_cr = _mm_cmpeq_epi8(before, cr);
      __m128i line_star = _mm_and_si128(_mm_cmpeq_epi8(v, star), _mm_cmpeq_epi8(before, lf));
      __m128i bad_end = kEnds == LineEnds::crlf
                            ? _mm_xor_si128(is_lf, after_cr)
                            : _mm_or_si128(_mm_cmpeq_epi8(v, cr), after_cr);
      trouble = _mm_or_si128(trouble, _mm_or_si128(bad_end, line_star));
      counts = _mm_sub_epi8(counts, is_lf);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(counts, _mm_setzero_si128()));
  }
  if (_mm_movemask_epi8(trouble) != 0) return -1;
  return _mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
}
#endif

#if defined(ZELSTRIP_SIMD128)
template <LineEnds kEnds>
std::int64_t count_plain_simd128(const char* p, std::size_t n) {
  const v128_t lf = wasm_i8x16_splat('\n'), cr = wasm_i8x16_splat('\r'), star = wasm_i8x16_splat('*');
  v128_t trouble = wasm_i64x2_const_splat(0);
  v128_t total = wasm_i64x2_const_splat(0);
  for (std::size_t i = 0; i < n;) {
    // Per-byte LF counts go up to 255 before they are summed.
    v128_t counts = wasm_i64x2_const_splat(0);
    for (std::size_t stop = std::min(n, i + static_cast<std::size_t>(255 * 16)); i < stop; i += 16) {
      const v128_t v = wasm_v128_load(p + i);
      const v128_t before = wasm_v128_load(p + i - 1);
      const v128_t is_lf = wasm_i8x16_eq(v, lf);
      const v128_t after_cr = wasm_i8x16_eq(before, cr);
      const v128_t line_star = wasm_v128_and(wasm_i8x16_eq(v, star), wasm_i8x16_eq(before, lf));
      const v128_t bad_end = kEnds == LineEnds::crlf ? wasm_v128_xor(is_lf, after_cr)
                                                     : wasm_v128_or(wasm_i8x16_eq(v, cr), after_cr);
      trouble = wasm_v128_or(trouble, wasm_v128_or(bad_end, line_star));
      counts = wasm_i8x16_sub(counts, is_lf);
    }
    const v128_t sums = wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(counts));
    total = wasm_i64x2_add(total, wasm_i64x2_add(wasm_u64x2_extend_low_u32x4(sums),
                                                 wasm_u64x2_extend_high_u32x4(sums)));
  }
  if (wasm_v128_any_true(trouble)) return -1;
  return wasm_i64x2_extract_lane(total, 0) + wasm_i64x2_extract_lane(total, 1);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(ZELSTRIP_SCALAR)
#define ZELSTRIP_HAVE_AVX2 1
template <LineEnds kEnds>
__attribute__((target("avx2"))) std::int64_t count_plain_avx2(const char* p, std::size_t n) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                star = _mm256_set1_epi8('*');
  __m256i trouble = _mm256_setzero_si256();
  __m256i total = _mm256_setzero_si256();
  for (std::size_t i = 0; i < n;) {
    __m256i counts = _mm256_setzero_si256();
    for (std::size_t stop = std::min(n, i + static_cast<std::size_t>(255 * 32)); i < stop; i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1));
      __m256i is_lf = _mm256_cmpeq_epi8(v, lf);
      __m256i after_cr = _mm256_cmpeq_epi8(before, cr);
      __m256i line_star = _mm256_and_si256(_mm256_cmpeq_epi8(v, star), _mm256_cmpeq_epi8(before, lf));
      __m256i bad_end = kEnds == LineEnds::crlf
                            ? _mm256_xor_si256(is_lf, after_cr)
                            : _mm256_or_si256(_mm256_cmpeq_epi8(v, cr), after_cr);
      trouble = _mm256_or_si256(trouble, _mm256_or_si256(bad_end, line_star));
      counts = _mm256_sub_epi8(counts, is_lf);
    }
    total = _mm256_add_epi64(total, _mm256_sad_epu8(counts, _mm256_setzero_si256()));
  }
  if (!_mm256_testz_si256(trouble, trouble)) return -1;
  alignas(32) std::int64_t parts[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(parts), total);
  return parts[0] + parts[1] + parts[2] + parts[3];
}
#endif

using CountFn = std::int64_t (*)(const char*, std::size_t);

struct CountFns {
  CountFn crlf;
  CountFn lf;
};

// The form `v` where this build and processor have it.
std::optional<CountFns> count_fns(Vectors v) {
  if (v == Vectors::none) return CountFns{count_plain_portable<LineEnds::crlf>, count_plain_portable<LineEnds::lf>};
#if defined(ZELSTRIP_SSE2)
  if (v == Vectors::sse2) return CountFns{count_plain_sse2<LineEnds::crlf>, count_plain_sse2<LineEnds::lf>};
#endif
#if defined(ZELSTRIP_HAVE_AVX2)
  if (v == Vectors::avx2 && __builtin_cpu_supports("avx2")) {
    return CountFns{count_plain_avx2<LineEnds::crlf>, count_plain_avx2<LineEnds::lf>};
  }
#endif
#if defined(ZELSTRIP_NEON)
  if (v == Vectors::neon) return CountFns{count_plain_neon<LineEnds::crlf>, count_plain_neon<LineEnds::lf>};
#endif
#if defined(ZELSTRIP_SIMD128)
  if (v == Vectors::simd128) {
    return CountFns{count_plain_simd128<LineEnds::crlf>, count_plain_simd128<LineEnds::lf>};
  }
#endif
  return std::nullopt;
}

CountFns best_count_fns() {
  for (Vectors v : {Vectors::avx2, Vectors::sse2, Vectors::neon, Vectors::simd128}) {
    // cppcheck-suppress useStlAlgorithm ; it returns the first found, not whether one is
    if (std::optional<CountFns> fns = count_fns(v)) return *fns;
  }
  return *count_fns(Vectors::none);
}

}  // namespace

std::int64_t count_plain_lines(const char* p, std::size_t n, LineEnds ends) {
  static const CountFns count = best_count_fns();
  return ends == LineEnds::crlf ? count.crlf(p, n) : count.lf(p, n);
}

std::optional<std::int64_t> count_plain_lines_with(Vectors v, const char* p, std::size_t n,
                                                   LineEnds ends) {
  std::optional<CountFns> fns = count_fns(v);
  if (!fns) return std::nullopt;
  return ends == LineEnds::crlf ? fns->crlf(p, n) : fns->lf(p, n);
}

}  // namespace zelstrip
