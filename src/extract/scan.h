// The fast form of the line rule (line_rule.h) for the body of the section:
// finds the stretch of data lines that starts at a line, 64 bytes at a time,
// with the widest vectors the processor has.
//
// A stretch of "plain" lines is one the extraction can copy without looking
// at each line's head: no line begins with "*" (so every line is a data
// line, as classify_line says of a line in the section whose head is not
// "*"), and every CR stands right before an LF (so a line's text is its
// bytes, the CR LF end left out).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelstrip {

inline constexpr std::size_t kWindow = 64;

// The most bytes a stretch may be looked at in one call.
inline constexpr std::size_t kMaxStretch = 4096;

struct PlainLines {
  std::size_t count = 0;  // LFs found, each the end of a plain line
  bool lone_lf = false;   // one or more of them has no CR before it
};

// Looks at the n bytes at p (n a multiple of 64, at most kMaxStretch), where
// p begins a line and p[-1] is readable, 64 bytes at a time, up to the first
// 64 bytes that break the rule: that hold the first byte of a line that
// begins with "*", or a byte that follows a CR and is not an LF. Puts the
// offset from p of each LF before those 64 bytes into `lf_at` (room for n + 1)
// and returns their number. So every line up to the last LF found is plain,
// and the lines after it, up to the first line that is not, are left only
// when they end within 64 bytes of it (or after the n bytes).
PlainLines find_plain_line_ends(const char* p, std::size_t n, std::uint16_t* lf_at);

// The same in a given form (none: the portable one), so that each can be
// tested; empty when this build or processor lacks it.
enum class Vectors { none, sse2, avx2, neon, simd128 };
std::optional<PlainLines> find_plain_line_ends_with(Vectors v, const char* p, std::size_t n, std::uint16_t* lf_at);

}  // namespace zelstrip
