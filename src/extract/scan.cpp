#include "extract/scan.h"

#include <bit>
#include <cstring>

// SSE2 and AVX2 (chosen at start) on x86-64, NEON on little-endian aarch64,
// SIMD128 on WebAssembly built with -msimd128. ZELSTRIP_SCALAR leaves them
// out, so that the portable form can be measured where vectors exist.
#if !defined(ZELSTRIP_SCALAR) && defined(__SSE2__)
#define ZELSTRIP_SSE2 1
#include <immintrin.h>
#elif !defined(ZELSTRIP_SCALAR) && defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define ZELSTRIP_NEON 1
#include <arm_neon.h>
#elif !defined(ZELSTRIP_SCALAR) && defined(__wasm_simd128__)
#define ZELSTRIP_SIMD128 1
#include <wasm_simd128.h>
#endif

namespace zelstrip {

namespace {

// Puts base + the place of each set bit of `lfs` at `at` and returns the end.
std::uint16_t* put_offsets(std::uint16_t* at, std::size_t base, std::uint64_t lfs) {
  for (; lfs != 0; lfs &= lfs - 1)
    *at++ = static_cast<std::uint16_t>(base + static_cast<std::size_t>(__builtin_ctzll(lfs)));
  return at;
}

// Eight bytes in a 64-bit word, byte k of the word being the k-th in memory
// on either byte order; a byte's flag is its high bit.
namespace swar {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

std::uint64_t load(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The flag of each byte of w that is c (c below 0x80). Exact for every byte:
// the low seven bits are added apart from the high one, so no carry crosses
// into the next byte, and a byte with its high bit set is never c.
std::uint64_t equal(std::uint64_t w, char c) {
  const std::uint64_t low = (w & ~kHigh) ^ (kOnes * static_cast<unsigned char>(c));
  return ~((low + ~kHigh) | w) & kHigh;
}

// The eight flags as bits 0 to 7. The product puts byte k's flag in bit
// 56 + k and no two partial products meet below bit 64, so nothing carries.
std::uint64_t gather(std::uint64_t flags) { return ((flags >> 7) * 0x0102040810204080ULL) >> 56; }

}  // namespace swar

// The portable form: a bit for each LF, CR and "*" of 64 bytes, eight bytes
// a step; a CR's bit moved up one must meet an LF's, and an LF's moved up
// one must meet no "*"'s. The bits moved out of 64 bytes go into the next.
PlainLines find_plain_line_ends_portable(const char* p, std::size_t n, std::uint16_t* lf_at) {
  std::uint64_t cr_before = p[-1] == '\r' ? 1 : 0;
  std::uint64_t lf_before = p[-1] == '\n' ? 1 : 0;
  std::uint64_t lone = 0, after_cr_lf = 0;
  std::uint16_t* at = lf_at;
  for (std::size_t i = 0; i < n; i += kWindow) {
    std::uint64_t lf = 0, cr = 0, star = 0;
    for (std::size_t k = 0; k < kWindow; k += 8) {
      const std::uint64_t w = swar::load(p + i + k);
      lf |= swar::gather(swar::equal(w, '\n')) << k;
      cr |= swar::gather(swar::equal(w, '\r')) << k;
      star |= swar::gather(swar::equal(w, '*')) << k;
    }
    const std::uint64_t after_cr = (cr << 1) | cr_before;
    if (((after_cr & ~lf) | (((lf << 1) | lf_before) & star)) != 0) break;
    lone |= lf & ~after_cr;
    after_cr_lf |= lf & after_cr;
    cr_before = cr >> 63;
    lf_before = lf >> 63;
    at = put_offsets(at, i, lf);
  }
  return {static_cast<std::size_t>(at - lf_at), lone != 0, after_cr_lf != 0};
}

// The vector forms share one body, written in the operations each
// instruction set supplies over a register of kWidth bytes (a compare gives
// 0xff for each equal byte; the byte before each, a load one byte earlier).
// It is always inlined into a function compiled for its instruction set, so
// that the AVX2 form can be chosen at start.
template <typename V>
[[gnu::always_inline]] inline PlainLines find_plain_line_ends_vector(const char* p, std::size_t n,
                                                                     std::uint16_t* lf_at) {
  using Reg = typename V::Reg;
  constexpr std::size_t kRegs = kWindow / V::kWidth;
  const Reg lf = V::splat('\n'), cr = V::splat('\r'), star = V::splat('*');
  Reg lone = V::zero(), after_cr_lf = V::zero();
  std::uint16_t* at = lf_at;
  for (std::size_t i = 0; i < n; i += kWindow) {
    Reg is_lf[kRegs];
    Reg trouble = V::zero(), lone_here = V::zero(), after_cr_here = V::zero();
    for (std::size_t r = 0; r < kRegs; ++r) {
      const Reg v = V::load(p + i + r * V::kWidth);
      const Reg before = V::load(p + i + r * V::kWidth - 1);
      is_lf[r] = V::eq(v, lf);
      const Reg after_cr = V::eq(before, cr);
      const Reg line_star = V::bit_and(V::eq(v, star), V::eq(before, lf));
      trouble = V::bit_or(trouble, V::bit_or(V::bit_andnot(after_cr, is_lf[r]), line_star));
      lone_here = V::bit_or(lone_here, V::bit_andnot(is_lf[r], after_cr));
      after_cr_here = V::bit_or(after_cr_here, V::bit_and(is_lf[r], after_cr));
    }
    if (V::any(trouble)) break;
    lone = V::bit_or(lone, lone_here);
    after_cr_lf = V::bit_or(after_cr_lf, after_cr_here);
    at = put_offsets(at, i, V::mask64(is_lf));
  }
  return {static_cast<std::size_t>(at - lf_at), V::any(lone), V::any(after_cr_lf)};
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
  static Reg bit_andnot(Reg a, Reg b) { return _mm_andnot_si128(b, a); }
  static bool any(Reg a) { return _mm_movemask_epi8(a) != 0; }
  static std::uint64_t mask64(const Reg (&v)[4]) {
    std::uint64_t m = 0;
    for (int r = 0; r < 4; ++r) m |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(v[r]))} << (16 * r);
    return m;
  }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZELSTRIP_AVX2 1
// Each operation is compiled for AVX2, and the register is held in a
// struct: clang refuses a 32-byte vector passed by value to or from a
// function not compiled for AVX, as the body is before it is inlined.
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
  [[gnu::target("avx2")]] static Reg bit_andnot(Reg a, Reg b) { return {_mm256_andnot_si256(b.v, a.v)}; }
  [[gnu::target("avx2")]] static bool any(Reg a) { return _mm256_testz_si256(a.v, a.v) == 0; }
  [[gnu::target("avx2")]] static std::uint64_t mask64(const Reg (&v)[2]) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[0].v))} |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(v[1].v))} << 32;
  }
};

[[gnu::target("avx2")]] PlainLines find_plain_line_ends_avx2(const char* p, std::size_t n, std::uint16_t* lf_at) {
  return find_plain_line_ends_vector<Avx2>(p, n, lf_at);
}
#endif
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
  static Reg bit_andnot(Reg a, Reg b) { return vbicq_u8(a, b); }
  static bool any(Reg a) { return vmaxvq_u8(a) != 0; }
  // One bit per byte of the four compare results: each byte keeps the bit
  // of its place in its group of eight, and three rounds of pairwise adds
  // sum each group into one byte.
  static std::uint64_t mask64(const Reg (&v)[4]) {
    const uint8x16_t place = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t ab = vpaddq_u8(vandq_u8(v[0], place), vandq_u8(v[1], place));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(v[2], place), vandq_u8(v[3], place));
    const uint8x16_t abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
  }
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
  static Reg bit_andnot(Reg a, Reg b) { return wasm_v128_andnot(a, b); }
  static bool any(Reg a) { return wasm_v128_any_true(a); }
  static std::uint64_t mask64(const Reg (&v)[4]) {
    std::uint64_t m = 0;
    for (std::size_t r = 0; r < 4; ++r) m |= std::uint64_t{wasm_i8x16_bitmask(v[r])} << (16 * r);
    return m;
  }
};
#endif

using FindFn = PlainLines (*)(const char*, std::size_t, std::uint16_t*);

// The form `v` where this build and processor have it.
FindFn form(Vectors v) {
  switch (v) {
    case Vectors::none:
      return find_plain_line_ends_portable;
#if defined(ZELSTRIP_SSE2)
    case Vectors::sse2:
      return find_plain_line_ends_vector<Sse2>;
#endif
#if defined(ZELSTRIP_AVX2)
    case Vectors::avx2:
      return __builtin_cpu_supports("avx2") ? find_plain_line_ends_avx2 : nullptr;
#endif
#if defined(ZELSTRIP_NEON)
    case Vectors::neon:
      return find_plain_line_ends_vector<Neon>;
#endif
#if defined(ZELSTRIP_SIMD128)
    case Vectors::simd128:
      return find_plain_line_ends_vector<Simd128>;
#endif
    default:
      return nullptr;
  }
}

// The widest form the processor has.
FindFn best() {
  static const FindFn chosen = [] {
    for (Vectors v : {Vectors::avx2, Vectors::sse2, Vectors::neon, Vectors::simd128}) {
      // cppcheck-suppress useStlAlgorithm ; it returns the first found, not whether one is
      if (FindFn f = form(v)) return f;
    }
    return form(Vectors::none);
  }();
  return chosen;
}

}  // namespace

PlainLines find_plain_line_ends(const char* p, std::size_t n, std::uint16_t* lf_at) { return best()(p, n, lf_at); }

std::optional<PlainLines> find_plain_line_ends_with(Vectors v, const char* p, std::size_t n, std::uint16_t* lf_at) {
  const FindFn f = form(v);
  if (f == nullptr) return std::nullopt;
  return f(p, n, lf_at);
}

}  // namespace zelstrip
