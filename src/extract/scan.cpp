#include "extract/scan.h"

#if !defined(ZELSTRIP_SCALAR) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace zelstrip {

namespace {

// The plain form, for any processor; also the rule the vector forms follow.
// With CR LF ends, a byte is an LF exactly when the one before it is a CR;
// with LF ends, no byte and no byte before one is a CR.
template <LineEnds kEnds>
std::int64_t count_plain_bytewise(const char* p, std::size_t n) {
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const bool is_lf = p[i] == '\n', is_cr = p[i] == '\r', after_cr = p[i - 1] == '\r';
    const bool bad_end = kEnds == LineEnds::crlf ? is_lf != after_cr : is_cr || after_cr;
    if (bad_end || (p[i] == '*' && p[i - 1] == '\n')) return -1;
    lines += is_lf;
  }
  return lines;
}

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

std::optional<CountFns> count_fns(Vectors v) {
  switch (v) {
    case Vectors::none:
      return CountFns{count_plain_bytewise<LineEnds::crlf>, count_plain_bytewise<LineEnds::lf>};
    case Vectors::sse2:
#if defined(ZELSTRIP_SSE2)
      return CountFns{count_plain_sse2<LineEnds::crlf>, count_plain_sse2<LineEnds::lf>};
#else
      break;
#endif
    case Vectors::avx2:
#if defined(ZELSTRIP_HAVE_AVX2)
      if (__builtin_cpu_supports("avx2")) {
        return CountFns{count_plain_avx2<LineEnds::crlf>, count_plain_avx2<LineEnds::lf>};
      }
#endif
      break;
  }
  return std::nullopt;
}

CountFns best_count_fns() {
  for (Vectors v : {Vectors::avx2, Vectors::sse2}) {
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
