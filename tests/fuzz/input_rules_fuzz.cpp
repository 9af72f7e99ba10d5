// Fuzzes the input rules against a plain model of them: the skip factor
// parsed from a string, and words and numbers read through a TextReader
// that gets the bytes in tiny blocks, mixed with single-character reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/text_mode.h"
#include "run/input_rules.h"

namespace {

using zelstrip::NumberStatus;
using zelstrip::SkipFactor;
using zelstrip::Word;
using zelstrip::WordStatus;
using zelstrip::fuzz::check;

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The text as the rules see it, read from `pos` on.
struct Cursor {
  std::string text;
  std::size_t pos = 0;
  bool more() const { return pos < text.size(); }
  char at() const { return text[pos]; }
};

// White space, one optional sign (taken even when no digit follows), digits.
SkipFactor model_number(Cursor& in) {
  while (in.more() && white(in.at())) ++in.pos;
  bool negative = false;
  if (in.more() && (in.at() == '+' || in.at() == '-')) negative = in.text[in.pos++] == '-';
  std::string digits;
  while (in.more() && digit(in.at())) digits += in.text[in.pos++];
  if (digits.empty()) return {NumberStatus::ok, 1};
  const std::size_t nonzero = digits.find_first_not_of('0');
  if (negative || nonzero == std::string::npos) return {NumberStatus::out_of_range, 0};
  digits.erase(0, nonzero);
  if (digits.size() > 5 || std::stoul(digits) > 65535) return {NumberStatus::out_of_range, 0};
  return {NumberStatus::ok, static_cast<std::uint16_t>(std::stoul(digits))};
}

// White space, then the bytes up to white space, a zero byte or the end,
// then one character more.
Word model_word(Cursor& in, std::size_t max_length) {
  while (in.more() && white(in.at())) ++in.pos;
  const std::size_t start = in.pos;
  while (in.more() && in.at() != '\0' && !white(in.at())) ++in.pos;
  const std::size_t length = in.pos - start;
  if (in.more()) ++in.pos;
  if (length == 0) return {};
  if (length > max_length) return {WordStatus::too_long, {}};
  return {WordStatus::ok, in.text.substr(start, length)};
}

void check_same(const SkipFactor& got, const SkipFactor& want, const char* what) {
  check(got.status == want.status, what);
  if (want.status == NumberStatus::ok) check(got.value == want.value, what);
}

constexpr std::size_t kBlockSizes[] = {1, 2, 3, 4, 5, 7, 16, 4096};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelstrip::fuzz::ByteSource bytes(data, size);
  const std::size_t block = kBlockSizes[bytes.take() % std::size(kBlockSizes)];
  const std::size_t max_length = bytes.take() % 24;
  std::uint16_t ops = bytes.take16();  // eight reads, two bits each
  const std::string_view raw = bytes.rest();

  // The string form sees the bytes as they are.
  Cursor whole{std::string(raw)};
  check_same(zelstrip::parse_skip_factor(raw), model_number(whole), "parse_skip_factor");

  // The stream form sees the text: CRs dropped, ended by Ctrl-Z.
  static zelstrip::fuzz::MemFile file("input");
  file.reset(raw);
  zelstrip::platform::File in = file.borrow();
  zelstrip::platform::TextReader reader(in, block);
  Cursor model;
  for (char c : raw.substr(0, raw.find('\x1a'))) {
    if (c != '\r') model.text += c;
  }

  const auto next_char = [&] { return model.more() ? static_cast<unsigned char>(model.at()) : -1; };
  for (int i = 0; i < 8; ++i, ops >>= 2) {
    switch (ops & 3) {
      case 0: {
        const Word got = zelstrip::read_word(reader, max_length);
        const Word want = model_word(model, max_length);
        check(got.status == want.status, "read_word status");
        check(want.status != WordStatus::ok || got.text == want.text, "read_word text");
        break;
      }
      case 1:
        check_same(zelstrip::read_skip_factor(reader), model_number(model), "read_skip_factor");
        break;
      case 2: {
        const int want = next_char();
        check(reader.get() == want, "get");
        if (want >= 0) ++model.pos;
        break;
      }
      case 3:
        check(reader.peek() == next_char(), "peek");
        break;
    }
  }
  // What the rules left unread is still there, in order.
  for (int want = next_char(); want >= 0; ++model.pos, want = next_char()) {
    check(reader.get() == want, "text left after the reads");
  }
  check(reader.get() == -1 && reader.peek() == -1, "text goes on past its end");
  check(!reader.failed(), "reader failed");
  return 0;
}
