// Windows files at the host's edge: console text in and out as UTF-16, the
// ends of pipes, standard streams that the parent left missing, and the
// names given to the host for long paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/process.h"
#include "platform/utf16_windows.h"

namespace zelstrip::platform {
namespace {

NativeHandle native(HANDLE h) { return reinterpret_cast<NativeHandle>(h); }

// CJK, Cyrillic and Greek letters and one beyond the 16-bit range.
const std::wstring kLetters = L"\x6570\x0416\x03a9\xd83d\xde00";
const std::string kLettersUtf8 = "\xe6\x95\xb0\xd0\x96\xce\xa9\xf0\x9f\x98\x80";

constexpr const char* kNoConsole =
    "this process has no console (wine gives a program one only when it starts on a terminal): "
    "run it through tests/support/on-terminal.sh";

class ConsoleTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (input_ == INVALID_HANDLE_VALUE) GTEST_SKIP() << kNoConsole;
    ASSERT_TRUE(GetConsoleMode(input_, &mode_));
    FlushConsoleInputBuffer(input_);
  }
  void TearDown() override {
    if (input_ == INVALID_HANDLE_VALUE) return;
    SetConsoleMode(input_, mode_);
    CloseHandle(input_);
  }

  // Puts keys into the console's input, as if they were typed.
  void type(const std::wstring& keys) {
    for (wchar_t c : keys) {
      INPUT_RECORD r[2] = {};
      for (int k = 0; k < 2; ++k) {
        r[k].EventType = KEY_EVENT;
        r[k].Event.KeyEvent.bKeyDown = k == 0;
        r[k].Event.KeyEvent.wRepeatCount = 1;
        r[k].Event.KeyEvent.wVirtualKeyCode = c == L'\r' ? VK_RETURN : 0;
        r[k].Event.KeyEvent.uChar.UnicodeChar = c;
      }
      DWORD n = 0;
      ASSERT_TRUE(WriteConsoleInputW(input_, r, 2, &n));
    }
  }

  // Reads `lines` lines from the console in reads of `span` bytes.
  std::string read_lines(std::size_t span, int lines) {
    File in = File::borrow(native(input_));
    std::string got;
    std::vector<char> buf(span);
    for (int i = 0; i < 1000 && lines > 0; ++i) {
      std::ptrdiff_t n = in.read(buf);
      if (n <= 0) break;
      got.append(buf.data(), static_cast<std::size_t>(n));
      if (got.ends_with('\n')) --lines;
    }
    return got;
  }

  HANDLE input_ = INVALID_HANDLE_VALUE;
  DWORD mode_ = 0;
};

TEST_F(ConsoleTextTest, TypedLettersComeAsUtf8InAnySpan) {
  // A span of 1 takes one byte of a letter at a time; 5 cuts the pair that
  // encodes the last letter in two.
  for (std::size_t span : {1, 2, 3, 5, 4096}) {
    SCOPED_TRACE(span);
    type(kLetters + L" 12\r");
    EXPECT_EQ(read_lines(span, 1), kLettersUtf8 + " 12\r\n");
  }
}

// The console hands over the Ctrl-Z of Ctrl-Z + Enter as a character of the
// line, as the Windows console does with the key. (Wine's line editor drops
// the key itself, so the character is put in as typed.)
TEST_F(ConsoleTextTest, CtrlZIsPassedOnForTheReaderToEndAt) {
  type(L"RUN1\r\x1a\r");
  EXPECT_EQ(read_lines(4096, 2), "RUN1\r\n\x1a\r\n");
}

TEST_F(ConsoleTextTest, AnswersAreReadAsWholeLinesWhateverModeTheConsoleWasLeftIn) {
  ASSERT_TRUE(SetConsoleMode(input_, 0));
  type(L"ab\r");
  EXPECT_EQ(read_lines(4096, 1), "ab\r\n");
  DWORD mode = 1;
  ASSERT_TRUE(GetConsoleMode(input_, &mode));
  EXPECT_EQ(mode, 0u);  // given back as it was
}

TEST_F(ConsoleTextTest, TextShowsAsItsLetters) {
  HANDLE screen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE);
  File out = File::own(native(screen));
  ASSERT_TRUE(out.is_terminal());
  // Bytes that are not UTF-8 are read in the ANSI code page.
  wchar_t ansi[2] = {};
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "A\xe9", 2, ansi, 2), 2);
  const struct {
    std::string bytes;
    std::wstring shown;
  } cases[] = {
      {"x " + kLettersUtf8 + "!", L"x " + kLetters + L"!"},
      {"A\xe9", std::wstring(ansi, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    ASSERT_TRUE(SetConsoleCursorPosition(screen, COORD{0, 0}));
    ASSERT_TRUE(out.write_all(c.bytes));
    std::wstring cells(c.shown.size(), L'?');
    DWORD n = 0;
    ReadConsoleOutputCharacterW(screen, cells.data(), static_cast<DWORD>(cells.size()), COORD{0, 0}, &n);
    cells.resize(n);
    EXPECT_EQ(cells, c.shown);
  }
}

TEST(PipeTest, TheEndOfAPipeIsTheEndOfTheDataAndAWriteToAGoneReaderFails) {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  File in = File::own(native(reader));
  {
    File out = File::own(native(writer));
    ASSERT_TRUE(out.write_all("abc"));
    EXPECT_TRUE(out.close());
  }
  char buf[8];
  EXPECT_EQ(in.read(buf), 3);
  EXPECT_EQ(in.read(buf), 0);  // not a read error

  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  CloseHandle(reader);
  File out = File::own(native(writer));
  EXPECT_FALSE(out.write_all("abc"));
}

TEST(StandardStreamTest, AMissingOrForeignStreamIsOpenedOnTheNullDevice) {
  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  // A value that names no handle of this process, as a careless parent may
  // pass one, and no handle at all.
  for (HANDLE given : {reinterpret_cast<HANDLE>(std::intptr_t{0x7ff0}), static_cast<HANDLE>(nullptr)}) {
    ASSERT_TRUE(SetStdHandle(STD_OUTPUT_HANDLE, given));
    prepare_process();
    HANDLE now = GetStdHandle(STD_OUTPUT_HANDLE);
    EXPECT_NE(now, given);
    EXPECT_EQ(GetFileType(now), static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_TRUE(standard_output().write_all("lost"));
    CloseHandle(now);
  }
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  // A stream that is there is left alone.
  prepare_process();
  EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), saved);
}

// Within MAX_PATH a path goes to the host as it is (devices, drive-relative
// names and all); past it, in its full \\?\ form, which has no limit.
TEST(HostPathTest, LongPathsGetTheFormWithoutALimit) {
  const std::string a300(300, 'a');
  const std::wstring w300(300, L'a');
  wchar_t cwd[4096];
  const DWORD n = GetCurrentDirectoryW(4096, cwd);
  ASSERT_GT(n, 0u);
  std::wstring here(cwd, n);
  if (!here.ends_with(L"\\")) here += L"\\";
  const struct {
    std::string dos_path;
    std::wstring host;
  } cases[] = {
      {"RUN1.ZEL", L"RUN1.ZEL"},
      {"c:/data\\RUN1.ZEL", L"c:/data\\RUN1.ZEL"},
      {"NUL", L"NUL"},
      {"C:\\lab\\" + a300 + "\\RUN1.ZEL", L"\\\\?\\C:\\lab\\" + w300 + L"\\RUN1.ZEL"},
      {"C:/lab/x/../" + a300 + "/RUN1.ZEL", L"\\\\?\\C:\\lab\\" + w300 + L"\\RUN1.ZEL"},
      {"\\\\server\\share\\" + a300 + "\\RUN1.ZEL", L"\\\\?\\UNC\\server\\share\\" + w300 + L"\\RUN1.ZEL"},
      {a300 + "\\RUN1.ZEL", L"\\\\?\\" + here + w300 + L"\\RUN1.ZEL"},
      {"\\\\?\\C:\\" + a300 + "/x", L"\\\\?\\C:\\" + w300 + L"/x"},
      {kLettersUtf8 + "\\" + a300, L"\\\\?\\" + here + kLetters + L"\\" + w300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dos_path.substr(0, 40));
    EXPECT_EQ(host_path(c.dos_path), c.host);
  }
}

}  // namespace
}  // namespace zelstrip::platform
