// How the input name and the skip factor are read: the word rule for the name
// typed at its prompt, the number rule for the skip factor, typed or given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text_mode.h"

namespace zelstrip {

// Blank, tab, line feed, vertical tab, form feed and carriage return.
constexpr bool is_white_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

enum class WordStatus { ok, none, too_long };

struct Word {
  WordStatus status = WordStatus::none;
  std::string text;  // the word, when ok
};

// Passes over white space, then takes the word up to the next white space,
// zero byte or end of input, and the one character that ended it. A word of
// more than `max_length` characters is consumed but not kept.
Word read_word(platform::TextReader& in, std::size_t max_length);

enum class NumberStatus { ok, out_of_range };

struct SkipFactor {
  NumberStatus status = NumberStatus::ok;
  std::uint16_t value = 1;
};

// Passes over white space; then an optional sign and a run of digits. No
// digits keeps the preset 1. A number outside 1 to 65535 is out of range.
// What follows the digits is ignored in text and left unread in input.
SkipFactor parse_skip_factor(std::string_view text);
SkipFactor read_skip_factor(platform::TextReader& in);

}  // namespace zelstrip
