#include "extract/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "extract/extract.h"
#include "run/run.h"
#include "support/test_support.h"
#include "texts.h"

namespace zelstrip {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TmuxScreen;
using testing::write_file;

// A results file with `data` data lines after two comment lines.
std::string results(int data, std::string_view eol = "\r\n") {
  std::string s = "ZEL\r\n*battery_test\r\n* a\r\n* b\r\n";
  for (int i = 1; i <= data; ++i) s += std::to_string(i % 1000) + std::string(eol);
  return s + "*battery_test\r\n";
}

// The summary puts the counts between the parts of texts.h, whole, however
// large.
TEST(DisplayTest, SummaryText) {
  const auto summary = [](std::string_view read, std::string_view written) {
    return std::string(texts::kSummaryLead)
        .append(read)
        .append(texts::kSummaryMiddle)
        .append(written)
        .append(texts::kSummaryTail);
  };
  EXPECT_EQ(format_summary(1, 0), summary("1", "0"));
  EXPECT_EQ(format_summary(4294967296, 123), summary("4294967296", "123"));
}

// One dot for the first data line and every 300th after it, on any count.
TEST(DisplayTest, DotsFallEveryThreeHundredDataLines) {
  for (int data : {0, 1, 300, 301, 601, 32837, 65537}) {
    SCOPED_TRACE(data);
    TempDir dir;
    write_file(dir / "in", results(data));
    platform::File in = testing::open_file(dir / "in", testing::Access::read);
    platform::File out = testing::open_file(dir / "out", testing::Access::write);
    platform::Console console(testing::open_file(dir / "screen", testing::Access::write), 1 << 20, false);
    platform::TextReader reader(in, 1 << 16);
    platform::TextWriter writer(out, 1 << 16);
    extract_section(reader, writer, 7, console);
    EXPECT_EQ(read_file(dir / "screen"), std::string((data + 299) / 300, '.'));
  }
}

// Set when these cases run against the Windows build under wine.
bool under_wine() { return std::getenv("ZELSTRIP_UNDER_WINE") != nullptr; }  // NOLINT(concurrency-mt-unsafe)

// The command line that starts zelstrip, for the shell in the tmux pane.
std::string program() {
  std::string command;
  for (const std::string& word : testing::zelstrip_command()) command += (command.empty() ? "" : " ") + word;
  return command;
}

class ScreenTest : public ::testing::Test {
 protected:
  // Names the program, which may stand behind an emulator.
  static void SetUpTestSuite() { std::cout << "The screen tests run: " << program() << "\n"; }
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "tmux is a host program: the host build's display_test runs these cases against zelstrip.exe "
                    "under wine (the test ScreenTestsUnderWine of this build)";
#elif defined(__wasi__)
    GTEST_SKIP() << "a WASI program has no console, so a run shows no dots: what it shows is its standard output, "
                    "which the end-to-end tests check (EndToEndUnderNode)";
#else
    if (!TmuxScreen::available()) GTEST_SKIP() << "tmux is not installed";
#endif
  }
  // Runs zelstrip with `args` on a screen of the given size, after the shell
  // command `before` when there is one; returns the rows.
  std::vector<std::string> run_on_screen(int columns, int rows, const std::string& args, const std::string& before = "",
                                         int status = 0) {
    TmuxScreen screen(columns, rows, dir_.path(), (before.empty() ? "" : before + "; ") + program() + " " + args);
    EXPECT_EQ(screen.wait_for_exit(), status);
    return screen.rows();
  }
  void make(const std::string& name, const std::string& bytes) { write_file(dir_ / name, bytes); }
  void expect_dots_left_on_screen(const std::string& redirect);
  TempDir dir_;
};

// Where the shell's prompt stands after the run.
const std::string kPrompt = "$";
// A text of the program's that stands on one row, as the screen shows it:
// without its CRs and LFs, and without the blanks that end the row.
std::string row(std::string_view text, bool trim = false) {
  std::string r;
  for (char c : text) {
    if (c != '\r' && c != '\n') r += c;
  }
  if (trim) r.erase(r.find_last_not_of(' ') + 1);
  return r;
}
const std::string kVersion = row(version_line());
// The summary's row.
std::string summary(std::int64_t read, std::int64_t written) { return row(format_summary(read, written)); }
std::string dots(int n) { return std::string(n, '.'); }

TEST_F(ScreenTest, SummaryOverwritesTheLastRowOfDots) {
  struct {
    int columns, rows, data;
    std::string skip;
    std::vector<std::string> expected;  // the top rows
  } cases[] = {
      {80, 25, 1, "2", {kVersion, summary(4, 0), kPrompt}},
      {80, 25, 601, "1", {kVersion, summary(604, 601), kPrompt}},
      // 80 dots fill their row, which stays; the summary stands below it.
      {80, 25, 24000, "1", {kVersion, dots(80), summary(24003, 24000), kPrompt}},
      {80, 25, 24001, "1", {kVersion, dots(80), summary(24004, 24001), kPrompt}},
      {40, 25, 12001, "3", {kVersion.substr(0, 40), kVersion.substr(40), dots(40), summary(12004, 4000), kPrompt}},
      {80, 25, 0, "1", {kVersion, summary(3, 0), kPrompt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " columns, " + std::to_string(c.data) + " data lines");
    make("RUN.ZEL", results(c.data));
    std::vector<std::string> rows = run_on_screen(c.columns, c.rows, "RUN " + c.skip);
    ASSERT_GE(rows.size(), c.expected.size());
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + static_cast<long>(c.expected.size())), c.expected);
  }
}

TEST_F(ScreenTest, DotsScrollTheScreenPastTheLastRow) {
  make("RUN.ZEL", results(50000, "\n"));  // 167 dots
  // Two full rows of 80 and 7 dots, on a screen of 3 rows.
  // The prompt's row scrolls the screen once more.
  EXPECT_EQ(run_on_screen(80, 3, "RUN 1"), (std::vector<std::string>{dots(80), summary(50003, 50000), kPrompt}));
  // Started below three rows the shell wrote: four full rows of 40 and 7
  // dots, which scroll those rows away.
  EXPECT_EQ(run_on_screen(40, 8, "RUN 1", "printf 'a\\nb\\nc\\n'"),
            (std::vector<std::string>{kVersion.substr(0, 40), kVersion.substr(40), dots(40), dots(40), dots(40),
                                      dots(40), summary(50003, 50000), kPrompt}));
}

// With standard output sent to a file by `redirect`, the dots stay on the
// screen and the file ends with the summary.
void ScreenTest::expect_dots_left_on_screen(const std::string& redirect) {
  make("RUN.ZEL", results(601));
  std::vector<std::string> rows = run_on_screen(80, 25, "RUN 1 " + redirect);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0], "...");
  EXPECT_EQ(rows[1], kPrompt);
  std::string out = read_file(dir_ / "out.txt");
  EXPECT_TRUE(out.ends_with("\r\n" + testing::as_written(format_summary(604, 601)))) << out;
}

TEST_F(ScreenTest, RedirectedOutputLeavesTheDotsOnTheScreen) { expect_dots_left_on_screen("> out.txt"); }

TEST_F(ScreenTest, RedirectedOutputAndErrorLeaveTheDotsOnTheScreen) {
  if (under_wine()) {
    GTEST_SKIP() << "wine draws a console on the terminal only through a standard output or error that is the "
                    "terminal; with both redirected, the console it gives the program is shown nowhere";
  }
  expect_dots_left_on_screen("> out.txt 2>&1");
}

TEST_F(ScreenTest, TypedAnswersAreEchoedAndDotsStartBelowThem) {
  make("RUN.ZEL", results(601));
  // Wine's console takes the terminal out of line mode only after its prompt
  // shows: there the terminal is out of it before the program starts, so that
  // it neither echoes nor edits keys typed before the console takes it over.
  TmuxScreen screen(80, 25, dir_.path(), (under_wine() ? "stty -icanon -echo -icrnl; " : "") + program());
  ASSERT_TRUE(screen.wait_for_text(row(texts::kNamePrompt, true)));
  screen.send_keys({"RUN", "Enter"});
  ASSERT_TRUE(screen.wait_for_text(row(texts::kSkipPrompt, true)));
  screen.send_keys({"2", "Enter"});
  ASSERT_EQ(screen.wait_for_exit(), 0);
  std::vector<std::string> rows = screen.rows();
  rows.resize(7);
  EXPECT_EQ(rows, (std::vector<std::string>{kVersion, "", row(texts::kNamePrompt) + "RUN", "",
                                            row(texts::kSkipPrompt) + "2", summary(604, 300), kPrompt}));
}

TEST_F(ScreenTest, AnswersFromAFileAreNotEchoedAndTheRowIsCleared) {
  make("RUN.ZEL", results(601));
  make("answers", "RUN\n1\n");
  std::vector<std::string> rows = run_on_screen(80, 25, "< answers");
  rows.resize(5);
  // The dots follow the skip-factor prompt on its row; the summary then
  // overwrites the row from the left and the rest of it is blanked.
  EXPECT_EQ(rows, (std::vector<std::string>{kVersion, "", row(texts::kNamePrompt, true), summary(604, 601), kPrompt}));
}

// Whatever the run ends with on the screen, the prompt begins the next row:
// after an error text too, and with no empty row after text that ended its
// own line.
TEST_F(ScreenTest, ThePromptStartsARowOfItsOwn) {
  const std::string usage = usage_text("PROGRAM");
  std::vector<std::string> usage_rows;
  for (std::string_view rest = usage; !rest.empty();) {
    const std::size_t eol = rest.find('\n');
    usage_rows.push_back(row(rest.substr(0, eol)));
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
  }
  usage_rows.push_back(kPrompt);
  struct {
    std::string args;
    int status;
    std::vector<std::string> expected;  // the top rows
  } cases[] = {
      {"nofile 1", 1, {kVersion, row(texts::kCantOpenInput) + "nofile", kPrompt}},
      {"a b c", 2, usage_rows},
      {"--version", 0, {kVersion, kPrompt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::vector<std::string> rows = run_on_screen(80, 25, c.args, "", c.status);
    rows.resize(c.expected.size());
    // The usage line names the program as the host gives it (wine gives a
    // DOS path).
    const std::string_view usage_end = texts::kUsageTail.substr(0, texts::kUsageTail.find('\n'));
    if (rows[0].starts_with(texts::kUsageLead) && rows[0].ends_with(usage_end)) rows[0] = usage_rows[0];
    EXPECT_EQ(rows, c.expected);
  }
}

// Standard output redirected: the error text's row is known only from
// standard error being the session's terminal.
TEST_F(ScreenTest, ThePromptStartsARowOfItsOwnWithOutputRedirected) {
#ifdef ZELSTRIP_EMULATOR
  GTEST_SKIP() << "qemu-user lacks the TIOCGSID ioctl, so the program cannot tell that standard error is the "
                  "terminal of its session";
#endif
  std::vector<std::string> rows = run_on_screen(80, 25, "nofile 1 > out.txt", "", 1);
  rows.resize(2);
  EXPECT_EQ(rows, (std::vector<std::string>{row(texts::kCantOpenInput) + "nofile", kPrompt}));
}

}  // namespace
}  // namespace zelstrip
