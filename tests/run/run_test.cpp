// End-to-end: the built binary, with files, standard streams and exit status
// checked byte for byte.
#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "run/version.h"
#include "support/test_support.h"

namespace zelstrip {
namespace {

using testing::file_exists;
using testing::read_file;
using testing::run_zelstrip;
using testing::RunOptions;
using testing::TempDir;
using testing::write_file;

const std::string kVersion = "   Version " + std::string(kVersionNumber) + " -- file output with filesuffix '.PRN'\r\n";
const std::string kNamePrompt = "\r\nEnter input file [fn.ZEL]: ";
const std::string kSkipPrompt = "\r\nEnter skip factor (1 for no skip, 2 for every other line...) ";
const std::string kResults =
    "ZEL results\r\nheader\r\n*battery_test run 1\r\n* t volts\r\n"
    "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n*battery_test\r\ntrailer\r\n";

std::string usage() {
  return "Usage: " + testing::zelstrip_command().back() +
         " [fn skip factor]\r\n"
         "Strips a ZEL results file to just the raw data.\r\n"
         "You can specify a skip factor to reduce the number of lines.\r\n";
}

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(dir_ / "RUN1.ZEL", kResults); }
  testing::RunResult run(const std::vector<std::string>& args, RunOptions options = {}) {
    options.cwd = dir_.path();
    return run_zelstrip(args, options);
  }
  std::string prn() { return read_file(dir_ / "RUN1.PRN"); }
  TempDir dir_;
};

TEST_F(RunTest, TwoArgumentsRunWithoutPrompts) {
  auto r = run({"RUN1", "2"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kVersion + "\rRead 6 lines, wrote 2 lines.");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(prn(), "2 1.4\r\n4 1.2\r\n");
}

TEST_F(RunTest, PromptsForWhatTheCommandLineLacks) {
  struct {
    std::vector<std::string> args;
    std::string typed;
    std::string out_before_summary;
    std::string prn;
  } cases[] = {
      {{}, "RUN1\n2\n", kVersion + kNamePrompt + kSkipPrompt, "2 1.4\r\n4 1.2\r\n"},
      {{}, "\n  \n  RUN1 3\n", kVersion + kNamePrompt + kSkipPrompt, "3 1.3\r\n"},
      {{}, "RUN1\n", kVersion + kNamePrompt + kSkipPrompt, "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n"},
      {{}, "RUN1\r\n\r\n\r\n4\r\n", kVersion + kNamePrompt + kSkipPrompt, "4 1.2\r\n"},
      {{"RUN1"}, "2\n", kVersion + kSkipPrompt, "2 1.4\r\n4 1.2\r\n"},
      {{"RUN1"}, "abc\n", kVersion + kSkipPrompt, "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n"},
      {{"RUN1"}, "", kVersion + kSkipPrompt, "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    RunOptions options;
    options.stdin_data = c.typed;
    auto r = run(c.args, options);
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(r.out.starts_with(c.out_before_summary)) << r.out;
    EXPECT_TRUE(r.out.ends_with(" lines.")) << r.out;
    EXPECT_EQ(prn(), c.prn);
  }
}

TEST_F(RunTest, UsageAndVersion) {
  struct {
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {{"RUN1", "2", "3"}, 2, usage()},
      {{"a", "b", "c", "d"}, 2, usage()},
      {{"-h"}, 0, usage()},
      {{"--help"}, 0, usage()},
      {{"/?"}, 0, usage()},
      {{"--version"}, 0, kVersion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(dir_ / "RUN1.PRN"));
  }
}

TEST_F(RunTest, RefusedAnswersStopBeforeAnyFileIsTouched) {
  const std::string long_name(80, 'n');
  struct {
    std::vector<std::string> args;
    std::string typed;
    std::string err;
  } cases[] = {
      {{"RUN1", "0"}, "", "*error* skip factor must be 1 to 65535"},
      {{"RUN1", "-1"}, "", "*error* skip factor must be 1 to 65535"},
      {{"RUN1", "70000"}, "", "*error* skip factor must be 1 to 65535"},
      {{"RUN1"}, "65536\n", "*error* skip factor must be 1 to 65535"},
      {{long_name, "1"}, "", "*error* input file name too long"},
      {{}, long_name + "\n1\n", "*error* input file name too long"},
      {{}, "", "*error* no input file name"},
      {{}, "  \n\n", "*error* no input file name"},
  };
  write_file(dir_ / "RUN1.PRN", "keep");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    RunOptions options;
    options.stdin_data = c.typed;
    auto r = run(c.args, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(r.out.starts_with(kVersion));
    EXPECT_EQ(prn(), "keep");
  }
}

TEST_F(RunTest, InputThatCannotBeOpenedShowsTheNameAsGiven) {
  ::mkdir((dir_ / "DIR.ZEL").c_str(), 0755);
  write_file(dir_ / "nofile.PRN", "keep");
  for (std::string name : {"nofile", "nofile.txt", "DIR", "%s%n%d"}) {
    SCOPED_TRACE(name);
    auto r = run({name, "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "*error* can't open input file " + name);
  }
  EXPECT_EQ(read_file(dir_ / "nofile.PRN"), "keep");
  EXPECT_FALSE(file_exists(dir_ / "DIR.PRN"));
}

TEST_F(RunTest, ErrorTextIsUnbufferedAheadOfBufferedOutput) {
  RunOptions options;
  options.merge_stderr = true;
  auto r = run({"nofile", "1"}, options);
  EXPECT_EQ(r.out, "*error* can't open input file nofile" + kVersion);
}

TEST_F(RunTest, OutputThatCannotBeOpenedShowsTheDerivedPath) {
  ::mkdir((dir_ / "RUN1.PRN").c_str(), 0755);
  auto r = run({"RUN1.txt", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "*error* can't open output file RUN1.PRN");
}

TEST_F(RunTest, RawDataFileThatIsTheResultsFileIsRefused) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ::unlink((dir_ / "RUN1.PRN").c_str());
    int made = hard ? ::link((dir_ / "RUN1.ZEL").c_str(), (dir_ / "RUN1.PRN").c_str())
                    : ::symlink("RUN1.ZEL", (dir_ / "RUN1.PRN").c_str());
    ASSERT_EQ(made, 0);
    auto r = run({"RUN1", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*error* can't open output file RUN1.PRN");
    EXPECT_EQ(read_file(dir_ / "RUN1.ZEL"), kResults);
  }
}

TEST_F(RunTest, WriteFailureIsReported) {
  ASSERT_EQ(::symlink("/dev/full", (dir_ / "RUN1.PRN").c_str()), 0);
  auto r = run({"RUN1", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kVersion);
  EXPECT_EQ(r.err, "*error* can't write output file RUN1.PRN");
}

TEST_F(RunTest, PathsAreFoundAcrossSeparatorsAndLetterCase) {
  ::mkdir((dir_ / "sub").c_str(), 0755);
  write_file(dir_ / "sub/run2.zel", kResults);
  write_file(dir_ / "sub/Run2.prn", "old");
  auto r = run({"sub\\RUN2", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "sub/Run2.prn"), "4 1.2\r\n");
  EXPECT_FALSE(file_exists(dir_ / "sub/RUN2.PRN"));

  r = run({"run1", "4"});  // RUN1.ZEL; no PRN of any case yet
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "run1.PRN"), "4 1.2\r\n");
}

// Results file of `data` numbered data lines, and the raw-data file that
// skip factor 1 makes of it.
std::string numbered_results(int data, std::string* prn = nullptr) {
  std::string zel = "ZEL\r\n*battery_test\r\n";
  for (int i = 1; i <= data; ++i) {
    std::string line = std::to_string(i) + "  1.2345  0.5000\r\n";
    zel += line;
    if (prn) *prn += line;
  }
  return zel + "*battery_test\r\n";
}

TEST_F(RunTest, ReadFailureMidFileIsReportedAndEarlierLinesStay) {
  std::string full;
  write_file(dir_ / "BIG.ZEL", numbered_results(20000, &full));
  RunOptions options;
  options.faults = {{"ZELSTRIP_FAULT_FILE", "/BIG.ZEL"}, {"ZELSTRIP_FAULT_READ", "100000"}};
  auto r = run({"BIG", "1"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "*error* can't read input file BIG");
  EXPECT_EQ(r.out, kVersion);  // no summary with misleading totals
  std::string prn = read_file(dir_ / "BIG.PRN");
  // Every line that ended before the failure is there, and nothing else.
  EXPECT_GE(prn.size(), 100000u - 100);
  EXPECT_LE(prn.size(), 100000u);
  EXPECT_TRUE(full.starts_with(prn));
}

TEST_F(RunTest, WriteAndCloseFailuresAreReported) {
  write_file(dir_ / "BIG.ZEL", numbered_results(20000));
  const std::vector<std::vector<std::pair<std::string, std::string>>> faults = {
      {{"ZELSTRIP_FAULT_WRITE", "0"}},       // the first write
      {{"ZELSTRIP_FAULT_WRITE", "300000"}},  // in the middle
      {{"ZELSTRIP_FAULT_CLOSE", "1"}},       // a deferred error, reported at close
  };
  for (auto f : faults) {
    SCOPED_TRACE(f[0].first + "=" + f[0].second);
    f.emplace_back("ZELSTRIP_FAULT_FILE", "/BIG.PRN");
    RunOptions options;
    options.faults = f;
    auto r = run({"BIG", "1"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "*error* can't write output file BIG.PRN");
    EXPECT_EQ(r.out, kVersion);
  }
}

TEST_F(RunTest, FullFileSystemIsReported) {
  ::mkdir((dir_ / "small").c_str(), 0755);
  std::string mount = "mount -t tmpfs -o size=64k zelstrip-test " + (dir_ / "small") + " 2>/dev/null";
  if (::geteuid() != 0 || std::system(mount.c_str()) != 0) GTEST_SKIP() << "cannot mount a small tmpfs here";
  struct Unmount {
    std::string path;
    ~Unmount() { std::system(("umount " + path).c_str()); }
  } unmount{dir_ / "small"};
  write_file(dir_ / "BIG.ZEL", numbered_results(20000));
  // The results file cannot sit on the full file system itself, so it is
  // reached through a link from there.
  ASSERT_EQ(::symlink((dir_ / "BIG.ZEL").c_str(), (dir_ / "small/RUN3.ZEL").c_str()), 0);
  auto r = run({"small/RUN3", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "*error* can't write output file small/RUN3.PRN");
}

TEST_F(RunTest, LostStandardOutputLosesOnlyTheSummary) {
  std::string full;
  write_file(dir_ / "BIG.ZEL", numbered_results(20000, &full));
  for (testing::Stdout to : {testing::Stdout::closed, testing::Stdout::full, testing::Stdout::broken_pipe}) {
    SCOPED_TRACE(static_cast<int>(to));
    ::unlink((dir_ / "BIG.PRN").c_str());
    RunOptions options;
    options.stdout_to = to;
    auto r = run({"BIG", "1"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir_ / "BIG.PRN"), full);
  }
}

TEST_F(RunTest, ClosedStandardInputAtEitherPrompt) {
  RunOptions options;
  options.stdin_closed = true;
  auto r = run({}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "*error* no input file name");
  r = run({"RUN1"}, options);  // the skip factor keeps its preset 1
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(prn(), "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n");
}

TEST_F(RunTest, HostileNamesAreShownLiterally) {
  for (std::string name : {"%s%n%d%x", "\x01\x1b[2J\x07", "\xe9\xff\x80", "-x", "--", "-", "a\\..\\..\\b"}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto r = run({name, "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, "*error* can't open input file " + name);
  }
  // A name that looks like a format still names its file.
  write_file(dir_ / "%s%n.ZEL", kResults);
  auto r = run({"%s%n", "4"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "%s%n.PRN"), "4 1.2\r\n");
}

TEST_F(RunTest, DegenerateResultsFiles) {
  std::string junk;
  for (int i = 0; i < 100000; ++i) junk += static_cast<char>((i * 7919 + i / 13) % 256);
  const std::string crs(1 << 21, '\r');
  const struct {
    const char* what;
    std::string zel;
    std::string summary;  // empty: not checked
    std::string prn;
  } cases[] = {
      {"only CRs", crs, "\rRead 0 lines, wrote 0 lines.", ""},
      {"only Ctrl-Z", std::string(100000, '\x1a'), "\rRead 0 lines, wrote 0 lines.", ""},
      {"binary junk", junk, "\rRead 0 lines, wrote 0 lines.", ""},
      {"junk in the section", "*battery_test\r\n" + junk, "", ""},
      // Each CR is dropped: one line "x", taken in one pass over the CRs.
      {"CRs in the section", "*battery_test\r\n" + crs + "x\r\n" + crs, "\rRead 2 lines, wrote 1 lines.",
       "x\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "J.ZEL", c.zel);
    auto r = run({"J", "1"});
    EXPECT_EQ(r.status, 0);
    if (!c.summary.empty()) {
      EXPECT_EQ(r.out, kVersion + c.summary);
      EXPECT_EQ(read_file(dir_ / "J.PRN"), c.prn);
    }
  }
}

// A section of one line of 256 MB passes whole, in the same memory as any.
TEST_F(RunTest, HugeLinePassesWhole) {
  constexpr std::size_t kLine = 256u << 20;
  const std::string piece = "0123456789abcdef";
  {
    std::FILE* f = std::fopen((dir_ / "HUGE.ZEL").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("ZEL\r\n*battery_test\r\n", f);
    for (std::size_t i = 0; i < kLine / piece.size(); ++i) std::fwrite(piece.data(), 1, piece.size(), f);
    std::fputs("\r\n*battery_test\r\n", f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  auto r = run({"HUGE", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kVersion + "\rRead 2 lines, wrote 1 lines.");
  std::FILE* f = std::fopen((dir_ / "HUGE.PRN").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<char> buf(1 << 16);
  std::size_t total = 0;
  bool same = true;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0; total += n) {
    for (std::size_t i = 0; i < n && total + i < kLine; ++i) same = same && buf[i] == piece[(total + i) % 16];
  }
  std::fclose(f);
  EXPECT_TRUE(same);
  EXPECT_EQ(total, kLine + 2);
  ::unlink((dir_ / "HUGE.ZEL").c_str());
  ::unlink((dir_ / "HUGE.PRN").c_str());
}

}  // namespace
}  // namespace zelstrip
