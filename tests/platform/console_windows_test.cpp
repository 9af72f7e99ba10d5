// The console screen on Windows, drawn into a screen buffer of the test's own
// and read back cell by cell.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"

namespace zelstrip::platform {
namespace {

constexpr SHORT kColumns = 10;
constexpr SHORT kRows = 4;
constexpr WORD kScreenColours = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD kStartColours = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;

NativeHandle native(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

class ConsoleWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (buffer_ == INVALID_HANDLE_VALUE) {
      GTEST_SKIP() << "this process has no console to make a screen buffer in (wine gives a program one only "
                      "when it starts on a terminal, and AllocConsole needs a display); ctest runs it through "
                      "tests/support/on-terminal.sh";
    }
    // The window first, so that the buffer may shrink to it.
    SMALL_RECT window{0, 0, kColumns - 1, kRows - 1};
    SetConsoleWindowInfo(buffer_, TRUE, &window);
    ASSERT_TRUE(SetConsoleScreenBufferSize(buffer_, COORD{kColumns, kRows}));
    SetConsoleWindowInfo(buffer_, TRUE, &window);
    for (SHORT y = 0; y < kRows; ++y) fill_row(y, static_cast<char>('a' + y), kScreenColours);
    // Standard output's colours differ from those on the screen: the dots
    // take the ones under the cursor.
    SetConsoleTextAttribute(buffer_, BACKGROUND_RED);
  }
  void TearDown() override {
    if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
  }

  void fill_row(SHORT y, char c, WORD colours) {
    DWORD done = 0;
    FillConsoleOutputCharacterA(buffer_, c, kColumns, COORD{0, y}, &done);
    FillConsoleOutputAttribute(buffer_, colours, kColumns, COORD{0, y}, &done);
  }
  void move_to(SHORT x, SHORT y) { ASSERT_TRUE(SetConsoleCursorPosition(buffer_, COORD{x, y})); }
  // The console, started with the cursor at (x, y) on a cell of kStartColours
  // with the underscore bit, which is no colour.
  Console start_at(SHORT x, SHORT y) {
    DWORD done = 0;
    WORD start = kStartColours | COMMON_LVB_UNDERSCORE;
    WriteConsoleOutputAttribute(buffer_, &start, 1, COORD{x, y}, &done);
    move_to(x, y);
    return Console(File::borrow(native(buffer_)), 0, true);
  }

  std::string row(SHORT y) {
    std::string text(kColumns, '?');
    DWORD done = 0;
    ReadConsoleOutputCharacterA(buffer_, text.data(), kColumns, COORD{0, y}, &done);
    text.resize(done);
    return text;
  }
  std::vector<std::string> rows() {
    std::vector<std::string> all;
    for (SHORT y = 0; y < kRows; ++y) all.push_back(row(y));
    return all;
  }
  std::vector<WORD> colours(SHORT y) {
    std::vector<WORD> cells(kColumns);
    DWORD done = 0;
    ReadConsoleOutputAttribute(buffer_, cells.data(), kColumns, COORD{0, y}, &done);
    cells.resize(done);
    return cells;
  }
  COORD cursor() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(buffer_, &info);
    return info.dwCursorPosition;
  }

  HANDLE buffer_ = INVALID_HANDLE_VALUE;
};

#define EXPECT_CURSOR_AT(x, y) \
  do {                         \
    COORD at = cursor();       \
    EXPECT_EQ(at.X, x);        \
    EXPECT_EQ(at.Y, y);        \
  } while (false)

TEST_F(ConsoleWindowsTest, DotInTheLastColumnMovesToTheNextRowAtOnce) {
  Console c = start_at(8, 1);
  c.put_char('.');
  EXPECT_CURSOR_AT(9, 1);
  c.put_char('.');
  EXPECT_CURSOR_AT(0, 2);
  c.put_char('.');
  EXPECT_EQ(rows(), (std::vector<std::string>{"aaaaaaaaaa", "bbbbbbbb..", ".ccccccccc", "dddddddddd"}));
  // The colours under the cursor at start, without the underscore; the
  // cells around keep theirs.
  std::vector<WORD> row1 = colours(1), row2 = colours(2);
  ASSERT_EQ(row1.size(), 10u);
  ASSERT_EQ(row2.size(), 10u);
  EXPECT_EQ(row1[7], kScreenColours);
  EXPECT_EQ(row1[8], kStartColours);
  EXPECT_EQ(row1[9], kStartColours);
  EXPECT_EQ(row2[0], kStartColours);
  EXPECT_EQ(row2[1], kScreenColours);
}

TEST_F(ConsoleWindowsTest, DotInTheLastCellScrollsTheBufferUp) {
  Console c = start_at(9, 3);
  c.put_char('.');
  EXPECT_CURSOR_AT(0, 3);
  EXPECT_EQ(rows(), (std::vector<std::string>{"bbbbbbbbbb", "cccccccccc", "ddddddddd.", "          "}));
  EXPECT_EQ(colours(3), std::vector<WORD>(10, kStartColours));
  c.put_char('.');
  EXPECT_EQ(row(3), ".         ");
}

// Standard output and typed answers move the cursor between dots.
TEST_F(ConsoleWindowsTest, EachDotGoesWhereTheCursorIsNow) {
  Console c = start_at(0, 0);
  c.put_char('.');
  move_to(5, 2);
  c.put_char('.');
  EXPECT_CURSOR_AT(6, 2);
  EXPECT_EQ(row(0), ".aaaaaaaaa");
  EXPECT_EQ(row(2), "ccccc.cccc");
}

TEST_F(ConsoleWindowsTest, ClearingBlanksTheRowFromTheCursorAndLeavesTheCursor) {
  Console c = start_at(0, 0);
  move_to(4, 2);
  c.clear_to_line_end();
  EXPECT_CURSOR_AT(4, 2);
  EXPECT_EQ(rows(), (std::vector<std::string>{"aaaaaaaaaa", "bbbbbbbbbb", "cccc      ", "dddddddddd"}));
  std::vector<WORD> expected(4, kScreenColours);
  expected.resize(10, kStartColours);
  EXPECT_EQ(colours(2), expected);

  move_to(9, 3);
  c.clear_to_line_end();
  EXPECT_EQ(row(3), "ddddddddd ");
  EXPECT_CURSOR_AT(9, 3);
}

TEST_F(ConsoleWindowsTest, StandardOutputOnTheConsoleIsTheScreen) {
  move_to(2, 1);
  Console c = Console::open_for_process(File::borrow(native(buffer_)));
  ASSERT_TRUE(c.present());
  c.put_char('.');
  EXPECT_EQ(row(1), "bb.bbbbbbb");
}

TEST_F(ConsoleWindowsTest, RedirectedOutputFindsTheConsoleOfTheProcess) {
  std::filesystem::path path = std::filesystem::temp_directory_path() / "zelstrip-console-test.txt";
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  Console c = Console::open_for_process(File::borrow(native(file)));
  EXPECT_TRUE(c.present());
  CloseHandle(file);
}

// Last: a process without a console has none from here on.
TEST_F(ConsoleWindowsTest, NoConsoleMeansNoScreen) {
  FreeConsole();
  Console c = Console::open_for_process(File::borrow(native(GetStdHandle(STD_OUTPUT_HANDLE))));
  EXPECT_FALSE(c.present());
  c.put_char('.');
  c.clear_to_line_end();
}

// A file standing in for the screen, as the tests of the progress dots use.
TEST(ConsoleWindowsStreamTest, FileGetsTheCharactersAsRows) {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("zelstrip-screen-" + std::to_string(GetCurrentProcessId()) + ".txt");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  {
    Console c(File::own(native(file)), 4, false);
    ASSERT_TRUE(c.present());
    for (int i = 0; i < 9; ++i) c.put_char('.');
    c.clear_to_line_end();
  }
  std::ifstream in(path, std::ios::binary);
  std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();
  std::error_code ec;
  std::filesystem::remove(path, ec);
  EXPECT_EQ(written, "....\r\n....\r\n.");
}

// A process without a console (a service, a scheduled task) finds no
// screen, neither through standard output nor CONOUT$, and shows nothing.
TEST(ConsoleWindowsStreamTest, WithoutAConsoleThereIsNoScreen) {
  FreeConsole();
  Console c = Console::open_for_process(standard_output());
  EXPECT_FALSE(c.present());
  c.put_char('.');
  c.finish_row();
  EXPECT_EQ(c.column(), 0);
}

}  // namespace
}  // namespace zelstrip::platform
