// The console's cursor tracking, on a plain file standing in for the terminal.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "support/test_support.h"

namespace zelstrip::platform {
namespace {

class ConsoleTest : public ::testing::Test {
 protected:
  Console make(int columns, bool shares_stdout = true) {
    return Console(testing::open_file(dir_ / "screen", testing::Access::write), columns, shares_stdout);
  }
  std::string screen() { return testing::read_file(dir_ / "screen"); }
  testing::TempDir dir_;
};

TEST_F(ConsoleTest, CharacterInTheLastColumnMovesOnAtOnce) {
  Console c = make(4);
  for (int i = 0; i < 9; ++i) c.put_char('.');
  EXPECT_EQ(screen(), "....\r\n....\r\n.");
  EXPECT_EQ(c.column(), 1);
}

TEST_F(ConsoleTest, FollowsStandardOutputOnTheSameTerminal) {
  struct {
    const char* written;
    int column;  // after it, on a screen 10 wide
  } cases[] = {
      {"abc", 3},         {"abc\r", 0}, {"ab\ncd", 2},      {"a\tb", 9},
      {"abc\b", 2},       {"\x1b", 0},  {"0123456789", 10},  // the wrap is held back
      {"0123456789x", 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::PrintToString(k.written));
    Console c = make(10);
    c.note_stdout(k.written);
    EXPECT_EQ(c.column(), k.column);
  }
  Console c = make(10);
  c.note_stdout("\r\nEnter skip factor ");  // 18 columns: the wrap at 10 happened
  EXPECT_EQ(c.column(), 8);
  c.put_char('.');
  c.put_char('.');
  EXPECT_EQ(screen(), "..\r\n");
}

TEST_F(ConsoleTest, HeldBackWrapHappensBeforeTheNextCharacter) {
  Console c = make(4);
  c.note_stdout("abcd");
  c.put_char('.');  // shows in the first column of the next row
  EXPECT_EQ(c.column(), 1);
  c.clear_to_line_end();
  EXPECT_EQ(screen(), ".\x1b[K");
}

TEST_F(ConsoleTest, OutputToAnotherFileIsNotFollowed) {
  Console c = make(4, false);
  c.note_stdout("abc");
  EXPECT_EQ(c.column(), 0);
}

TEST_F(ConsoleTest, ClearingIsSkippedWhileAWrapIsHeldBack) {
  Console c = make(4);
  c.note_stdout("abcd");
  c.clear_to_line_end();
  EXPECT_EQ(screen(), "");
}

// At the end of a run the cursor moves to the start of a row, and only
// when it stands inside one.
TEST_F(ConsoleTest, FinishingTheRowLeavesTheCursorAtTheStartOfOne) {
  Console c = make(10);
  c.finish_row();  // already at the start
  c.note_stdout("abc");
  c.finish_row();
  EXPECT_EQ(c.column(), 0);
  c.note_stdout("0123456789");  // a held-back wrap: the next character starts the row
  c.finish_row();
  EXPECT_EQ(screen(), "\r\n");
}

TEST_F(ConsoleTest, NoScreenDoesNothing) {
  Console c;
  EXPECT_FALSE(c.present());
  c.put_char('.');
  c.clear_to_line_end();
  EXPECT_EQ(c.column(), 0);
}

}  // namespace
}  // namespace zelstrip::platform
