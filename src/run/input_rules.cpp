/*
 * Turns characters into the input name and the skip factor, deciding each step on one character of
 * lookahead. The number rule is a template over peek() and get(), so an argument's text and a
 * TextReader pass through the same code.
 */
#include "run/input_rules.h"

namespace zelstrip {

namespace {

// A string read like an input stream, so that both sources share one rule.
class TextSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  // The cast keeps byte 0xff at 255, apart from the -1 that marks the end.
  int peek() const { return text_.empty() ? -1 : static_cast<unsigned char>(text_.front()); }
  int get() {
    int c = peek();
    if (c >= 0) text_.remove_prefix(1);
    return c;
  }

 private:
  std::string_view text_;
};

template <typename Source>
void pass_white_space(Source& in) {
  while (is_white_space(in.peek())) in.get();
}

template <typename Source>
SkipFactor read_number(Source& in) {
  constexpr std::uint32_t kMax = 65535;
  pass_white_space(in);
  bool negative = false;
  if (in.peek() == '+' || in.peek() == '-') negative = in.get() == '-';
  bool any_digit = false;
  std::uint32_t magnitude = 0;  // held at kMax + 1 once past the range
  while (in.peek() >= '0' && in.peek() <= '9') {
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(in.get() - '0');
    // Keeps the next step within 32 bits: at most 65536 * 10 + 9 = 655369, however many digits
    // follow.
    if (magnitude > kMax) magnitude = kMax + 1;
    any_digit = true;
  }
  // A lone sign, already taken, also ends here with the preset 1.
  if (!any_digit) return {};
  if (negative || magnitude == 0 || magnitude > kMax) return {NumberStatus::out_of_range, 0};
  return {NumberStatus::ok, static_cast<std::uint16_t>(magnitude)};
}

}  // namespace

Word read_word(platform::TextReader& in, std::size_t max_length) {
  pass_white_space(in);
  Word word;
  std::size_t length = 0;
  for (int c = in.peek(); c > 0 && !is_white_space(c); c = in.peek()) {
    in.get();
    if (++length <= max_length) word.text.push_back(static_cast<char>(c));
  }
  // Takes nothing at the end of input. After "data 5" only the blank goes, so the 5 is left for
  // the skip factor.
  in.get();  // the character that ended the word
  if (length == 0) return {};
  if (length > max_length) return {WordStatus::too_long, {}};
  word.status = WordStatus::ok;
  return word;
}

SkipFactor parse_skip_factor(std::string_view text) {
  TextSource source(text);
  return read_number(source);
}

SkipFactor read_skip_factor(platform::TextReader& in) { return read_number(in); }

}  // namespace zelstrip
