/*
 * Checks how skip factors and file names are read, from an argument string and from standard
 * input. Each typed case writes its bytes to a temporary file and reads them back through a
 * TextReader with three-byte blocks. The tests look at the parsed result and also at the next
 * unread character, because consecutive answers share one reader.
 */
#include "run/input_rules.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zelstrip {
namespace {

using platform::File;
using platform::TextReader;

// A TextReader over a file holding `bytes`, as standard input redirected.
class Input {
 public:
  // reader_ is built before this body runs, while file_ is still default-constructed, so nothing
  // may be read until file_ is assigned here.
  explicit Input(const std::string& bytes) {
    testing::write_file(dir_ / "in", bytes);
    file_ = testing::open_file(dir_ / "in", testing::Access::read);
  }
  TextReader& reader() { return reader_; }

 private:
  // Members are destroyed in reverse order, so file_ goes before the folder that holds its file.
  testing::TempDir dir_;
  File file_;
  TextReader reader_{file_, 3};  // tiny blocks: answers straddle them
};

TEST(InputRulesTest, NumberRule) {
  struct {
    const char* text;
    NumberStatus status;
    // 65535 is the largest value this type holds; 70000 narrowed to it would pass as 4464, so the
    // range has to be judged before narrowing.
    std::uint16_t value;
  } cases[] = {
      {"12abc", NumberStatus::ok, 12},
      {"+3", NumberStatus::ok, 3},
      {"2.5", NumberStatus::ok, 2},
      {"007", NumberStatus::ok, 7},
      {"65535", NumberStatus::ok, 65535},
      {" \t 9", NumberStatus::ok, 9},
      {"abc", NumberStatus::ok, 1},
      {"", NumberStatus::ok, 1},
      {"-", NumberStatus::ok, 1},
      {"+-3", NumberStatus::ok, 1},
      {"0", NumberStatus::out_of_range, 0},
      {"-0", NumberStatus::out_of_range, 0},
      {"-1", NumberStatus::out_of_range, 0},
      {"65536", NumberStatus::out_of_range, 0},
      {"70000", NumberStatus::out_of_range, 0},
      {"99999999999999999999999", NumberStatus::out_of_range, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SkipFactor f = parse_skip_factor(c.text);
    EXPECT_EQ(f.status, c.status);
    if (c.status == NumberStatus::ok) {
      EXPECT_EQ(f.value, c.value);
    }
    Input in(c.text);
    SkipFactor typed = read_skip_factor(in.reader());
    EXPECT_EQ(typed.status, f.status);
    EXPECT_EQ(typed.value, f.value);
  }
}

TEST(InputRulesTest, NumberAtKeyboardPassesEmptyLinesAndLeavesTheRest) {
  // In blocks of three, "42" ends one block and "x" starts the next, so the reader must look
  // across the edge without taking the x.
  Input in("\r\n\n  \n 42x tail\n");
  EXPECT_EQ(read_skip_factor(in.reader()).value, 42);
  EXPECT_EQ(in.reader().get(), 'x');
}

TEST(InputRulesTest, WordRuleTakesOneWordAndItsEnd) {
  Input in("\n\n   RUN1.ZEL 3\n");
  Word w = read_word(in.reader(), 79);
  EXPECT_EQ(w.status, WordStatus::ok);
  EXPECT_EQ(w.text, "RUN1.ZEL");
  // The blank after the name is taken; the number is read from the same line.
  EXPECT_EQ(in.reader().peek(), '3');
  EXPECT_EQ(read_skip_factor(in.reader()).value, 3);
}

TEST(InputRulesTest, WordRuleEnds) {
  struct {
    // A std::string, since a C string would stop at the zero byte in one case.
    std::string input;
    WordStatus status;
    std::string word;
    int next;  // what remains to be read
  } cases[] = {
      {"name\nrest", WordStatus::ok, "name", 'r'},
      {"na\r\nme", WordStatus::ok, "na", 'm'},  // CR dropped, LF ends the word
      {std::string("ab\0cd", 5), WordStatus::ok, "ab", 'c'},
      {"\xe9t\xe9\n", WordStatus::ok, "\xe9t\xe9", -1},
      {"last", WordStatus::ok, "last", -1},
      {"", WordStatus::none, "", -1},
      {" \n\t\n", WordStatus::none, "", -1},
      {std::string(79, 'a') + "\n", WordStatus::ok, std::string(79, 'a'), -1},
      {std::string(80, 'a') + "\n2", WordStatus::too_long, "", '2'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    Input in(c.input);
    Word w = read_word(in.reader(), 79);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.text, c.word);
    // After a refused 80-letter word this must be '2': the whole word and its line end are
    // consumed, not just the first 79 letters.
    EXPECT_EQ(in.reader().get(), c.next);
  }
}

}  // namespace
}  // namespace zelstrip
