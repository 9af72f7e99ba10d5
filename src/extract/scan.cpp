#include "extract/scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zelstrip {

namespace {

// The plain form, for any processor; also the rule the vector forms follow.
[[maybe_unused]] std::int64_t count_plain_bytewise(const char* p, std::size_t n) {
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool is_lf = p[i] == '\n';
    if (is_lf != (p[i - 1] == '\r') || (p[i] == '*' && p[i - 1] == '\n')) return -1;
    lines += is_lf;
  }
  return lines;
}

#if defined(__SSE2__)
std::int64_t count_plain_sse2(const char* p, std::size_t n) {
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), star = _mm_set1_epi8('*');
  __m128i trouble = _mm_setzero_si128();
  __m128i total = _mm_setzero_si128();
  for (std::size_t i = 0; i < n;) {
    // Per-byte LF counts go up to 255 before they are summed.
    __m128i counts = _mm_setzero_si128();
    for (std::size_t stop = std::min(n, i + 255 * 16); i < stop; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
      __m128i is_lf = _mm_cmpeq_epi8(v, lf);
      __m128i after_cr = _mm_cmpeq_epi8(before, cr);
      __m128i line_star = _mm_and_si128(_mm_cmpeq_epi8(v, star), _mm_cmpeq_epi8(before, lf));
      trouble = _mm_or_si128(trouble, _mm_or_si128(_mm_xor_si128(is_lf, after_cr), line_star));
      counts = _mm_sub_epi8(counts, is_lf);
    }
    total = _mm_add_epi64(total, _mm_sad_epu8(counts, _mm_setzero_si128()));
  }
  if (_mm_movemask_epi8(trouble) != 0) return -1;
  return _mm_cvtsi128_si64(total) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total));
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELSTRIP_HAVE_AVX2 1
__attribute__((target("avx2"))) std::int64_t count_plain_avx2(const char* p, std::size_t n) {
  const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r'),
                star = _mm256_set1_epi8('*');
  __m256i trouble = _mm256_setzero_si256();
  __m256i total = _mm256_setzero_si256();
  for (std::size_t i = 0; i < n;) {
    __m256i counts = _mm256_setzero_si256();
    for (std::size_t stop = std::min(n, i + 255 * 32); i < stop; i += 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i - 1));
      __m256i is_lf = _mm256_cmpeq_epi8(v, lf);
      __m256i after_cr = _mm256_cmpeq_epi8(before, cr);
      __m256i line_star = _mm256_and_si256(_mm256_cmpeq_epi8(v, star), _mm256_cmpeq_epi8(before, lf));
      trouble = _mm256_or_si256(trouble, _mm256_or_si256(_mm256_xor_si256(is_lf, after_cr), line_star));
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

CountFn choose_count() {
#if defined(ZELSTRIP_HAVE_AVX2)
  if (__builtin_cpu_supports("avx2")) return count_plain_avx2;
#endif
#if defined(__SSE2__)
  return count_plain_sse2;
#else
  return count_plain_bytewise;
#endif
}

}  // namespace

std::int64_t count_plain_crlf_lines(const char* p, std::size_t n) {
  static const CountFn count = choose_count();
  return count(p, n);
}

}  // namespace zelstrip
