// The fast form of the line rule (line_rule.h) for the body of the section:
// finds, 64 bytes at a time with the widest vectors the processor has, the
// stretch of "plain" lines that starts at a line. No plain line begins with
// "*", so each is a data line of the section, and its only CR, if any,
// stands right before its LF, so its text is its bytes before the line end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zelstrip {

// The bytes each form looks at in one step.
inline constexpr std::size_t kWindow = 64;

// The most bytes one call looks at.
inline constexpr std::size_t kMaxStretch = 4096;

struct PlainLines {
  std::size_t count = 0;  // LFs found, each the end of a plain line
  bool lone_lf = false;   // one or more of them has no CR before it
  bool crlf = false;      // one or more of them has a CR before it
};

// Looks at the n bytes at p (n a multiple of 64, at most kMaxStretch; p
// begins a line and p[-1] is readable) 64 at a time, up to the first 64
// that hold a "*" right after an LF (the head of a comment or marker line)
// or a byte right after a CR that is not an LF. Puts the offset from p of
// each LF before them, each the end of a plain line, into `lf_at` (room for
// n).
PlainLines find_plain_line_ends(const char* p, std::size_t n, std::uint16_t* lf_at);

// The same in a given form (none: the portable one), so that each can be
// tested; empty when this build or processor lacks it.
enum class Vectors { none, sse2, avx2, neon, simd128 };
std::optional<PlainLines> find_plain_line_ends_with(Vectors v, const char* p, std::size_t n, std::uint16_t* lf_at);

}  // namespace zelstrip
