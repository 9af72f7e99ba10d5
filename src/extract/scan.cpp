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

// The portable form of find_plain_line_ends, over the masks of each 64
// bytes: a CR's bit moved up one must meet an LF's, and an LF's moved up
// one must meet no "*"'s; the bits moved out of a window go into the next.
std::int64_t find_plain_line_ends_portable(const char* p, std::size_t n, std::uint16_t* lf_at, bool& crs) {
  std::uint64_t cr_before = p[-1] == '\r' ? 1 : 0;
  std::uint64_t lf_before = p[-1] == '\n' ? 1 : 0;
  std::uint64_t trouble = 0;
  std::uint64_t any_cr = 0;
  std::uint16_t* at = lf_at;
  for (std::size_t i = 0; i < n; i += kWindow) {
    const ByteMasks m = scan_window_portable(p + i);
    trouble |= (((m.cr << 1) | cr_before) & ~m.lf) | (((m.lf << 1) | lf_before) & m.star);
    any_cr |= (m.cr << 1) | cr_before;
    cr_before = m.cr >> 63;
    lf_before = m.lf >> 63;
    for (std::uint64_t lf = m.lf; lf != 0; lf &= lf - 1) {
      *at++ = static_cast<std::uint16_t>(i + static_cast<std::size_t>(__builtin_ctzll(lf)));
    }
  }
  crs = any_cr != 0;
  return trouble != 0 ? -1 : at - lf_at;
}

// The vector forms share one body, written in the operations below; each
// instruction set supplies them over a register of kWidth bytes. A compare
// gives 0xff for each byte that is equal and 0x00 for the others.
//
// Per-byte LF counts go up to 255 before they are summed: subtracting the
// compare's 0xff adds one.
//
// The body is always inlined into the function that is compiled for its
// instruction set, so that the AVX2 form, built for processors that may not
// have AVX2, can be chosen when the program starts.
template <typename V, LineEnds kEnds>
[[gnu::always_inline]] inline std::int64_t count_plain_vector(const char* p, std::size_t n) {
  using Reg = typename V::Reg;
  const Reg lf = V::splat('\n'), cr = V::splat('\r'), star = V::splat('*');
  Reg trouble = V::zero();
  std::int64_t lines = 0;
  for (std::size_t i = 0; i < n;) {
    Reg counts = V::zero();
    for (std::size_t stop = std::min(n, i + 255 * V::kWidth); i < stop; i += V::kWidth) {
      const Reg v = V::load(p + i);
      const Reg before = V::load(p + i - 1);
      const Reg is_lf = V::eq(v, lf);
      const Reg after_cr = V::eq(before, cr);
      const Reg line_star = V::bit_and(V::eq(v, star), V::eq(before, lf));
      const Reg bad_end = kEnds == LineEnds::crlf ? V::bit_xor(is_lf, after_cr) : V::bit_or(V::eq(v, cr), after_cr);
      trouble = V::bit_or(trouble, V::bit_or(bad_end, line_star));
      counts = V::sub(counts, is_lf);
    }
    lines += static_cast<std::int64_t>(V::byte_sum(counts));
  }
  return V::any(trouble) ? -1 : lines;
}

// Each LF's offset goes into lf_at as the LF mask of each 64 bytes is
// taken apart; the checks gather in a register and are read once.
template <typename V>
[[gnu::always_inline]] inline std::int64_t find_plain_line_ends_vector(const char* p, std::size_t n,
                                                                       std::uint16_t* lf_at, bool& crs) {
  using Reg = typename V::Reg;
  constexpr std::size_t kRegs = kWindow / V::kWidth;
  const Reg lf = V::splat('\n'), cr = V::splat('\r'), star = V::splat('*');
  Reg trouble = V::zero();
  Reg any_cr = V::zero();
  std::uint16_t* at = lf_at;
  for (std::size_t i = 0; i < n; i += kWindow) {
    Reg is_lf[kRegs];
    for (std::size_t r = 0; r < kRegs; ++r) {
      const Reg v = V::load(p + i + r * V::kWidth);
      const Reg before = V::load(p + i + r * V::kWidth - 1);
      is_lf[r] = V::eq(v, lf);
      const Reg cr_before = V::eq(before, cr);
      const Reg lone_cr = V::bit_andnot(cr_before, is_lf[r]);
      const Reg line_star = V::bit_and(V::eq(v, star), V::eq(before, lf));
      trouble = V::bit_or(trouble, V::bit_or(lone_cr, line_star));
      any_cr = V::bit_or(any_cr, cr_before);
    }
    for (std::uint64_t m = V::mask64(is_lf); m != 0; m &= m - 1) {
      *at++ = static_cast<std::uint16_t>(i + static_cast<std::size_t>(__builtin_ctzll(m)));
    }
  }
  crs = V::any(any_cr);
  return V::any(trouble) ? -1 : at - lf_at;
}

#if defined(ZELSTRIP_SSE2)
struct Sse2 {
  using Reg = __m128i;
  static constexpr std::size_t kWidth = 16;
  static Reg load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static Reg splat(char c) { return _mm_set1_epi8(c); }
  static Reg zero() { return _mm_setzero_si128(); }
  static Reg eq(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  static Reg bit_and(Reg a, Reg b) { return _mm_and_si128(a, b); }
  static Reg bit_or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  static Reg bit_xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  static Reg bit_andnot(Reg a, Reg b) { return _mm_andnot_si128(b, a); }
  static Reg sub(Reg a, Reg b) { return _mm_sub_epi8(a, b); }
  static bool any(Reg a) { return _mm_movemask_epi8(a) != 0; }
  static std::uint64_t mask64(const Reg (&v)[4]) {
    std::uint64_t m = 0;
    for (int r = 0; r < 4; ++r) m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v[r]))} << (16 * r);
    return m;
  }
  static std::uint64_t byte_sum(Reg a) {
    const __m128i sums = _mm_sad_epu8(a, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
};
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(ZELSTRIP_SCALAR)
#define ZELSTRIP_HAVE_AVX2 1
// Each operation is compiled for AVX2 on its own, and the register is held
// in a struct: clang refuses a 32-byte vector passed by value to or from a
// function not compiled for AVX, as the inlined body is before it is
// inlined.
struct Avx2 {
  struct Reg {
    __m256i v;
  };
  static constexpr std::size_t kWidth = 32;
  [[gnu::target("avx2")]] static Reg load(const char* p) {
    return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))};
  }
  [[gnu::target("avx2")]] static Reg splat(char c) { return {_mm256_set1_epi8(c)}; }
  [[gnu::target("avx2")]] static Reg zero() { return {_mm256_setzero_si256()}; }
  [[gnu::target("avx2")]] static Reg eq(Reg a, Reg b) { return {_mm256_cmpeq_epi8(a.v, b.v)}; }
  [[gnu::target("avx2")]] static Reg bit_and(Reg a, Reg b) { return {_mm256_and_si256(a.v, b.v)}; }
  [[gnu::target("avx2")]] static Reg bit_or(Reg a, Reg b) { return {_mm256_or_si256(a.v, b.v)}; }
  [[gnu::target("avx2")]] static Reg bit_xor(Reg a, Reg b) { return {_mm256_xor_si256(a.v, b.v)}; }
  [[gnu::target("avx2")]] static Reg bit_andnot(Reg a, Reg b) { return {_mm256_andnot_si256(b.v, a.v)}; }
  [[gnu::target("avx2")]] static Reg sub(Reg a, Reg b) { return {_mm256_sub_epi8(a.v, b.v)}; }
  [[gnu::target("avx2")]] static bool any(Reg a) { return _mm256_testz_si256(a.v, a.v) == 0; }
  [[gnu::target("avx2")]] static std::uint64_t mask64(const Reg (&v)[2]) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[0].v))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[1].v))} << 32;
  }
  [[gnu::target("avx2")]] static std::uint64_t byte_sum(Reg a) {
    const __m256i s = _mm256_sad_epu8(a.v, _mm256_setzero_si256());
    const __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
};

template <LineEnds kEnds>
[[gnu::target("avx2")]] std::int64_t count_plain_avx2(const char* p, std::size_t n) {
  return count_plain_vector<Avx2, kEnds>(p, n);
}

[[gnu::target("avx2")]] std::int64_t find_plain_line_ends_avx2(const char* p, std::size_t n, std::uint16_t* lf_at,
                                                               bool& crs) {
  return find_plain_line_ends_vector<Avx2>(p, n, lf_at, crs);
}
#endif

#if defined(ZELSTRIP_NEON)
struct Neon {
  using Reg = uint8x16_t;
  static constexpr std::size_t kWidth = 16;
  static Reg load(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
  static Reg splat(char c) { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
  static Reg zero() { return vdupq_n_u8(0); }
  static Reg eq(Reg a, Reg b) { return vceqq_u8(a, b); }
  static Reg bit_and(Reg a, Reg b) { return vandq_u8(a, b); }
  static Reg bit_or(Reg a, Reg b) { return vorrq_u8(a, b); }
  static Reg bit_xor(Reg a, Reg b) { return veorq_u8(a, b); }
  static Reg bit_andnot(Reg a, Reg b) { return vbicq_u8(a, b); }
  static Reg sub(Reg a, Reg b) { return vsubq_u8(a, b); }
  static bool any(Reg a) { return vmaxvq_u8(a) != 0; }
  static std::uint64_t mask64(const Reg (&v)[4]) { return neon::bits(v[0], v[1], v[2], v[3]); }
  static std::uint64_t byte_sum(Reg a) { return vaddlvq_u8(a); }
};
#endif

#if defined(ZELSTRIP_SIMD128)
struct Simd128 {
  using Reg = v128_t;
  static constexpr std::size_t kWidth = 16;
  static Reg load(const char* p) { return wasm_v128_load(p); }
  static Reg splat(char c) { return wasm_i8x16_splat(c); }
  static Reg zero() { return wasm_i64x2_const_splat(0); }
  static Reg eq(Reg a, Reg b) { return wasm_i8x16_eq(a, b); }
  static Reg bit_and(Reg a, Reg b) { return wasm_v128_and(a, b); }
  static Reg bit_or(Reg a, Reg b) { return wasm_v128_or(a, b); }
  static Reg bit_xor(Reg a, Reg b) { return wasm_v128_xor(a, b); }
  static Reg bit_andnot(Reg a, Reg b) { return wasm_v128_andnot(a, b); }
  static Reg sub(Reg a, Reg b) { return wasm_i8x16_sub(a, b); }
  static bool any(Reg a) { return wasm_v128_any_true(a); }
  static std::uint64_t mask64(const Reg (&v)[4]) {
    std::uint64_t m = 0;
    for (std::size_t r = 0; r < 4; ++r) m |= std::uint64_t{wasm_i8x16_bitmask(v[r])} << (16 * r);
    return m;
  }
  static std::uint64_t byte_sum(Reg a) {
    const v128_t sums = wasm_u32x4_extadd_pairwise_u16x8(wasm_u16x8_extadd_pairwise_u8x16(a));
    return std::uint64_t{wasm_u32x4_extract_lane(sums, 0)} + wasm_u32x4_extract_lane(sums, 1) +
           wasm_u32x4_extract_lane(sums, 2) + wasm_u32x4_extract_lane(sums, 3);
  }
};
#endif

using CountFn = std::int64_t (*)(const char*, std::size_t);
using FindFn = std::int64_t (*)(const char*, std::size_t, std::uint16_t*, bool&);

// The kernels of one form.
struct Kernels {
  CountFn count_crlf;
  CountFn count_lf;
  FindFn find_ends;
};

template <typename V>
constexpr Kernels kVectorKernels{count_plain_vector<V, LineEnds::crlf>, count_plain_vector<V, LineEnds::lf>,
                                 find_plain_line_ends_vector<V>};

// The form `v` where this build and processor have it.
std::optional<Kernels> kernels(Vectors v) {
  if (v == Vectors::none) {
    return Kernels{count_plain_portable<LineEnds::crlf>, count_plain_portable<LineEnds::lf>,
                   find_plain_line_ends_portable};
  }
#if defined(ZELSTRIP_SSE2)
  if (v == Vectors::sse2) return kVectorKernels<Sse2>;
#endif
#if defined(ZELSTRIP_HAVE_AVX2)
  if (v == Vectors::avx2 && __builtin_cpu_supports("avx2")) {
    return Kernels{count_plain_avx2<LineEnds::crlf>, count_plain_avx2<LineEnds::lf>, find_plain_line_ends_avx2};
  }
#endif
#if defined(ZELSTRIP_NEON)
  if (v == Vectors::neon) return kVectorKernels<Neon>;
#endif
#if defined(ZELSTRIP_SIMD128)
  if (v == Vectors::simd128) return kVectorKernels<Simd128>;
#endif
  return std::nullopt;
}

// The widest form the processor has.
const Kernels& best() {
  static const Kernels chosen = [] {
    for (Vectors v : {Vectors::avx2, Vectors::sse2, Vectors::neon, Vectors::simd128}) {
      // cppcheck-suppress useStlAlgorithm ; it returns the first found, not whether one is
      if (std::optional<Kernels> k = kernels(v)) return *k;
    }
    return *kernels(Vectors::none);
  }();
  return chosen;
}

}  // namespace

std::int64_t count_plain_lines(const char* p, std::size_t n, LineEnds ends) {
  const Kernels& k = best();
  return ends == LineEnds::crlf ? k.count_crlf(p, n) : k.count_lf(p, n);
}

std::int64_t find_plain_line_ends(const char* p, std::size_t n, std::uint16_t* lf_at, bool& crs) {
  const Kernels& k = best();
  return k.find_ends(p, n, lf_at, crs);
}

std::optional<std::int64_t> count_plain_lines_with(Vectors v, const char* p, std::size_t n, LineEnds ends) {
  std::optional<Kernels> k = kernels(v);
  if (!k) return std::nullopt;
  return ends == LineEnds::crlf ? k->count_crlf(p, n) : k->count_lf(p, n);
}

std::optional<std::int64_t> find_plain_line_ends_with(Vectors v, const char* p, std::size_t n, std::uint16_t* lf_at,
                                                      bool& crs) {
  std::optional<Kernels> k = kernels(v);
  if (!k) return std::nullopt;
  return k->find_ends(p, n, lf_at, crs);
}

}  // namespace zelstrip
