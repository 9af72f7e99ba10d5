// End-to-end: the built binary, with files, standard streams and exit status
// checked byte for byte.
#include "run/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "extract/display.h"
#include "support/test_support.h"
#include "texts.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;  // NOLINT(readability-redundant-declaration): not every unistd.h declares it
#endif

namespace zelstrip {
namespace {

using testing::Access;
using testing::file_exists;
using testing::files_under;
using testing::fs_path;
using testing::read_file;
using testing::run_zelstrip;
using testing::RunOptions;
using testing::TempDir;
using testing::write_file;

// The program's texts, from src/texts.h, as they stand in its output.
const std::string kVersion = testing::as_written(version_line());
const std::string kNamePrompt = testing::as_written(texts::kNamePrompt);
const std::string kSkipPrompt = testing::as_written(texts::kSkipPrompt);

// The summary of a run that read `read` lines and wrote `written`.
std::string summary_text(std::int64_t read, std::int64_t written) {
  return testing::as_written(format_summary(read, written));
}

// An error text, followed by the name or path it is about.
std::string error(std::string_view text, std::string_view subject = {}) { return std::string(text).append(subject); }
// The error text of a results file changed while it was read (the cases
// that change a file are POSIX's alone).
[[maybe_unused]] std::string changed_error(std::string_view name) {
  return error(texts::kInputLead, name).append(texts::kInputChangedTail);
}
const std::string kResults =
    "ZEL results\r\nheader\r\n*battery_test run 1\r\n* t volts\r\n"
    "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n*battery_test\r\ntrailer\r\n";

void make_dir(const std::string& path) { std::filesystem::create_directory(fs_path(path)); }
void remove_file(const std::string& path) { std::filesystem::remove(fs_path(path)); }

// The names in a folder, spelled as they are stored.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fs_path(dir))) {
    std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

// Makes `link` a symbolic link to `target`; false where the host cannot
// (Windows without the privilege, or wine, whose CreateSymbolicLinkW
// reports success and makes nothing).
bool make_symlink(const std::string& target, const std::string& link) {
  std::error_code ec;
  std::filesystem::create_symlink(fs_path(target), fs_path(link), ec);
  return !ec && file_exists(link);
}

// Set when these cases run against the WebAssembly build behind Node's WASI.
bool under_wasi() { return std::getenv("ZELSTRIP_UNDER_WASI") != nullptr; }  // NOLINT(concurrency-mt-unsafe)

// The usage text, with argument 0 on its first line.
std::string usage() { return testing::as_written(usage_text(testing::zelstrip_command().back())); }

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
  EXPECT_EQ(r.out, kVersion + summary_text(6, 2));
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
    // The section's six lines read, and the data lines kept.
    EXPECT_EQ(r.out, c.out_before_summary + summary_text(6, std::count(c.prn.begin(), c.prn.end(), '\n')));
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

// The help text, however it is asked for, tells what a user needs: both forms
// of the command line, the skip factor's range, the exit statuses and the
// manual's name.
TEST_F(RunTest, HelpTellsTheWholeCommandLine) {
  const std::string program = testing::zelstrip_command().back();
  const std::string needed[] = {program + " [fn [skip]]\r\n", program + " - skip\r\n", "1 to 65535", "zelstrip(1)"};
  std::string first;
  for (const char* ask : {"-h", "--help", "/?"}) {
    SCOPED_TRACE(ask);
    auto r = run({ask});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(file_exists(dir_ / "RUN1.PRN"));
    const std::string& help = r.out;
    for (const std::string& n : needed) {
      EXPECT_NE(help.find(n), std::string::npos) << "the help lacks " << ::testing::PrintToString(n) << ":\n" << help;
    }
    // Each exit status stands as a word after "status".
    const std::size_t statuses = help.find("status");
    ASSERT_NE(statuses, std::string::npos) << "the help names no exit status:\n" << help;
    for (int status : {kExitOk, kExitFileError, kExitRefused}) {
      const std::string word = std::to_string(status) + " ";
      EXPECT_TRUE(help.find(" " + word, statuses) != std::string::npos ||
                  help.find("\n" + word, statuses) != std::string::npos)
          << "the help lacks exit status " << status << ":\n"
          << help;
    }
    EXPECT_TRUE(help.ends_with("\r\n")) << help;
    if (first.empty()) first = help;
    EXPECT_EQ(help, first);
  }
}

TEST_F(RunTest, RefusedAnswersStopBeforeAnyFileIsTouched) {
  const std::string long_name(80, 'n');
  std::string long_letters;  // 80 letters of two bytes each
  for (int i = 0; i < 80; ++i) long_letters += "\xd0\x96";
  struct {
    std::vector<std::string> args;
    std::string typed;
    std::string err;
  } cases[] = {
      {{"RUN1", "0"}, "", error(texts::kBadSkipFactor)},
      {{"RUN1", "-1"}, "", error(texts::kBadSkipFactor)},
      {{"RUN1", "70000"}, "", error(texts::kBadSkipFactor)},
      {{"RUN1"}, "65536\n", error(texts::kBadSkipFactor)},
      {{long_name, "1"}, "", error(texts::kNameTooLong)},
      {{}, long_name + "\n1\n", error(texts::kNameTooLong)},
      {{long_letters, "1"}, "", error(texts::kNameTooLong)},
      {{}, long_letters + "\n1\n", error(texts::kNameTooLong)},
      {{}, "", error(texts::kNoInputName)},
      {{}, "  \n\n", error(texts::kNoInputName)},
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
  make_dir(dir_ / "DIR.ZEL");
  write_file(dir_ / "nofile.PRN", "keep");
  for (std::string name : {"nofile", "nofile.txt", "DIR", "%s%n%d"}) {
    SCOPED_TRACE(name);
    auto r = run({name, "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, error(texts::kCantOpenInput, name));
  }
  EXPECT_EQ(read_file(dir_ / "nofile.PRN"), "keep");
  EXPECT_FALSE(file_exists(dir_ / "DIR.PRN"));
}

TEST_F(RunTest, ErrorTextIsUnbufferedAheadOfBufferedOutput) {
  RunOptions options;
  options.merge_stderr = true;
  auto r = run({"nofile", "1"}, options);
  EXPECT_EQ(r.out, error(texts::kCantOpenInput, "nofile") + kVersion);
}

TEST_F(RunTest, OutputThatCannotBeOpenedShowsTheDerivedPath) {
  make_dir(dir_ / "RUN1.PRN");
  auto r = run({"RUN1.txt", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error(texts::kCantOpenOutput, "RUN1.PRN"));
}

// The run that must refuse: the raw-data file is the results file itself.
void expect_refused(const testing::RunResult& r, const std::string& zel) {
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error(texts::kCantOpenOutput, "RUN1.PRN"));
  EXPECT_EQ(zel, kResults);
}

TEST_F(RunTest, HardLinkedRawDataFileIsRefused) {
  std::filesystem::create_hard_link(fs_path(dir_ / "RUN1.ZEL"), fs_path(dir_ / "RUN1.PRN"));
  auto r = run({"RUN1", "1"});
  expect_refused(r, read_file(dir_ / "RUN1.ZEL"));
}

TEST_F(RunTest, SymlinkedRawDataFileIsRefused) {
  const bool linked = make_symlink("RUN1.ZEL", dir_ / "RUN1.PRN");
#ifdef _WIN32
  if (!linked) {
    GTEST_SKIP() << "no symbolic link can be made here (wine's CreateSymbolicLinkW makes none): "
                    "tests/windows/host_links_test.sh covers it with a link the host makes";
  }
#endif
  ASSERT_TRUE(linked);
  auto r = run({"RUN1", "1"});
  expect_refused(r, read_file(dir_ / "RUN1.ZEL"));
}

// A link's relative target starts from the link's own folder, and ".." after
// a linked folder leaves the folder linked to, as the host's own open has it
// (some WASI hosts resolve such targets from elsewhere: from the root).
TEST_F(RunTest, SymbolicLinksLeadWhereTheyPoint) {
  make_dir(dir_ / "data");
  make_dir(dir_ / "data/sub");
  make_dir(dir_ / "out");
  make_dir(dir_ / "work");
  write_file(dir_ / "data/sub/RUN2.ZEL", kResults);
  write_file(dir_ / "data/RUN3.ZEL", kResults);
  const bool linked = make_symlink("../data/sub/RUN2.ZEL", dir_ / "work/A.ZEL") &&
                      make_symlink("../out/A-data.PRN", dir_ / "work/A.PRN") &&  // nothing there yet
                      make_symlink("../data/sub", dir_ / "work/d");
#ifdef _WIN32
  if (!linked) GTEST_SKIP() << "no symbolic link can be made here (wine's CreateSymbolicLinkW makes none)";
#endif
  ASSERT_TRUE(linked);
  const std::string expected = "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n";
  struct Case {
    std::string name;
    std::string written;  // where the .PRN lands
  } cases[] = {
      {"work/A", "out/A-data.PRN"},          // both files through links
      {"work/d/RUN2", "data/sub/RUN2.PRN"},  // a linked folder
      {"work/d/../RUN3", "data/RUN3.PRN"},   // ".." after the linked folder: data/sub's parent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run({c.name, "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir_ / c.written), expected);
  }
  EXPECT_EQ(read_file(dir_ / "data/sub/RUN2.ZEL"), kResults);
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"RUN1.ZEL", "data", "out", "work"}));
}

// Another program may hold the results file open for writing, as an editor
// or the tester does, and the raw-data file open for reading.
TEST_F(RunTest, FilesHeldOpenElsewhereAreStillUsed) {
  write_file(dir_ / "RUN1.PRN", "old");
  platform::File held_zel = testing::open_file(dir_ / "RUN1.ZEL", Access::update);
  platform::File held_prn = testing::open_file(dir_ / "RUN1.PRN", Access::read);
  auto r = run({"RUN1", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(prn(), "2 1.4\r\n4 1.2\r\n");
}

TEST_F(RunTest, WriteFailureIsReported) {
  const bool linked = make_symlink(testing::full_device(), dir_ / "RUN1.PRN");
#ifdef _WIN32
  if (!linked) {
    GTEST_SKIP() << "no symbolic link to a full device can be made here (wine's CreateSymbolicLinkW makes none, "
                    "and Windows has no such device): tests/windows/host_links_test.sh covers it";
  }
#endif
  ASSERT_TRUE(linked);
  auto r = run({"RUN1", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kVersion);
  EXPECT_EQ(r.err, error(texts::kCantWriteOutput, "RUN1.PRN"));
}

TEST_F(RunTest, PathsAreFoundAcrossSeparatorsAndLetterCase) {
  make_dir(dir_ / "sub");
  write_file(dir_ / "sub/run2.zel", kResults);
  write_file(dir_ / "sub/Run2.prn", "old");
  auto r = run({"sub\\RUN2", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "sub/Run2.prn"), "4 1.2\r\n");
  EXPECT_EQ(names_in(dir_ / "sub"), (std::set<std::string>{"Run2.prn", "run2.zel"}));

  r = run({"run1", "4"});  // RUN1.ZEL; no PRN of any case yet
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "run1.PRN"), "4 1.2\r\n");
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"RUN1.ZEL", "run1.PRN", "sub"}));
}

// A name matched in another case leads to a file, or a link to one, over a
// folder or a link that leads nowhere, on either side of the run.
TEST_F(RunTest, LetterCaseMatchPrefersAFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows matches names in any case itself, and holds no two names that differ in case alone";
#else
  make_dir(dir_ / "RUN2.zel");
  write_file(dir_ / "Run2.ZEL", kResults);
  make_dir(dir_ / "RUN1.prn");
  write_file(dir_ / "Run1.prn", "old");
  auto r = run({"run2", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "run2.PRN"), "4 1.2\r\n");
  r = run({"run1", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "Run1.prn"), "4 1.2\r\n");

  if (!make_symlink("nowhere", dir_ / "RUN3.zel")) GTEST_SKIP() << "no symbolic link can be made here";
  write_file(dir_ / "Run3.ZEL", kResults);
  ASSERT_TRUE(make_symlink("nowhere", dir_ / "RUN3.prn"));
  r = run({"run3", "4"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / "run3.PRN"), "4 1.2\r\n");
  EXPECT_FALSE(file_exists(dir_ / "nowhere"));
#endif
}

// Of several names that match in other letters, the one that keeps the
// letters as typed wins: the stem, and the extension where one was typed;
// the extension as derived counts after the stem. A folder or a link that
// leads nowhere still never wins. Each results file holds its own name as
// its one data line; a .prn beside them holds "old".
TEST_F(RunTest, LetterCaseMatchTakesTheNameAsTypedFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows matches names in any case itself, and holds no two names that differ in case alone";
#else
  const struct {
    const char* typed;
    std::vector<std::string> files;  // .prn files hold "old", folders end in "/", "@" leads nowhere
    std::string read;                // the results file read
    std::string written;             // the raw-data file written
  } cases[] = {
      {"t.zel", {"T.zel", "t.zel"}, "t.zel", "t.PRN"},      {"T.zel", {"T.zel", "t.zel"}, "T.zel", "T.PRN"},
      {"t.zel", {"t.ZEL", "t.zel"}, "t.zel", "t.PRN"},      {"t", {"t.ZEL", "t.zel"}, "t.ZEL", "t.PRN"},
      {"t", {"T.ZEL", "t.zel"}, "t.zel", "t.PRN"},          {"t.zel", {"T.zel", "t.Zel"}, "t.Zel", "t.PRN"},
      {"t", {"T.zel", "T.ZEL"}, "T.ZEL", "t.PRN"},          {"t.txt", {"T.zel", "t.zel"}, "t.zel", "t.PRN"},
      {"t.zel", {"T.zel", "t.zel/"}, "T.zel", "t.PRN"},     {"t.zel", {"T.zel", "t.zel@"}, "T.zel", "t.PRN"},
      {"t", {"t.zel", "T.prn", "t.prn"}, "t.zel", "t.prn"}, {"t", {"t.zel", "T.prn", "t.prn/"}, "t.zel", "T.prn"},
  };
  for (const auto& c : cases) {
    std::string what = std::string(c.typed) + " among";
    for (const std::string& f : c.files) what += " " + f;
    SCOPED_TRACE(what);
    TempDir dir;
    std::set<std::string> names = {c.written};
    for (std::string f : c.files) {
      const char kind = f.back();
      if (kind == '/' || kind == '@') f.pop_back();
      names.insert(f);
      if (kind == '/') {
        make_dir(dir / f);
      } else if (kind == '@') {
        if (!make_symlink("nowhere", dir / f)) GTEST_SKIP() << "no symbolic link can be made here";
      } else {
        write_file(dir / f, f.ends_with("prn") ? "old" : "ZEL\r\n*battery_test\r\n" + f + "\r\n");
      }
    }
    RunOptions options;
    options.cwd = dir.path();
    auto r = run_zelstrip({c.typed, "1"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / c.written), c.read + "\r\n");
    EXPECT_EQ(names_in(dir.path()), names);
    for (const std::string& f : c.files) {
      if (f.ends_with("prn") && f != c.written) {
        EXPECT_EQ(read_file(dir / f), "old") << f;
      }
    }
  }
#endif
}

// Letters that no single-byte code page holds, given on the command line or
// answered at the prompt, reach their files; an error text shows them as
// they were given.
TEST_F(RunTest, NamesInAnyScriptReachTheirFiles) {
  const std::string name = "\xe6\x95\xb0\xd0\x96\xce\xa9";  // CJK, Cyrillic and Greek letters
  const std::string path = name + "\\" + name;
  make_dir(dir_ / name);
  write_file(dir_ / (name + "/" + name + ".ZEL"), kResults);
  auto r = run({path, "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / (name + "/" + name + ".PRN")), "3 1.3\r\n");
  EXPECT_EQ(names_in(dir_ / name), (std::set<std::string>{name + ".PRN", name + ".ZEL"}));

  RunOptions typed;
  typed.stdin_data = path + "\n2\n";
  r = run({}, typed);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir_ / (name + "/" + name + ".PRN")), "2 1.4\r\n4 1.2\r\n");

  r = run({name + "x", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error(texts::kCantOpenInput, name + "x"));
}

std::string with_backslashes(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Today's long names reach their files: the whole name first, the DOS cut
// name only when the whole one names nothing, and a name past the DOS limit
// only when it names a file.
TEST_F(RunTest, LongNamesReachTheFileTheyName) {
  const std::string all = "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n";
  const std::string other = "ZEL\r\n*battery_test\r\n9 9.9\r\n*battery_test\r\n";
  const std::string folder = "cycle-life-tests-of-channel-two-on-the-lab-bench-in-building-3-2026";  // 67
  std::string deep = folder;  // a few hundred letters
  for (int i = 2; i <= 5; ++i) deep.append("/").append(folder, 0, 60).append("-").append(std::to_string(i));
  const std::string far = deep + "/run-2026-12-22";
  const std::string nothing = std::string(90, 'n');
  struct {
    const char* what;
    std::vector<std::string> files;  // the first holds the results, the others other results
    std::vector<std::string> args;
    std::string typed;
    int status;
    std::string prn;  // the raw-data file that holds `all`; empty: none is written
    std::string err;
  } cases[] = {
      {"long base name", {"cell42_cycle0007.ZEL"}, {"cell42_cycle0007", "1"}, "", 0, "cell42_cycle0007.PRN", ""},
      {"extension typed", {"cell42_cycle0007.ZEL"}, {"cell42_cycle0007.ZEL", "1"}, "", 0, "cell42_cycle0007.PRN", ""},
      {"dashes and dots",
       {"run-2026-12-22.v2.ZEL"},
       {"run-2026-12-22.v2.dat", "1"},
       "",
       0,
       "run-2026-12-22.v2.PRN",
       ""},
      {"whole name before cut name",
       {"verylongname1.ZEL", "verylong.ZEL"},
       {"verylongname1", "1"},
       "",
       0,
       "verylongname1.PRN",
       ""},
      {"cut name when the whole one names nothing",
       {"verylong.ZEL"},
       {"verylongname1", "1"},
       "",
       0,
       "verylong.PRN",
       ""},
      {"any letter case, .PRN of other case reused",
       {"Cell42_Cycle0007.zel", "cell42_cycle0007.prn"},
       {"CELL42_CYCLE0007", "1"},
       "",
       0,
       "cell42_cycle0007.prn",
       ""},
      {"long folder, slashes",
       {folder + "/cell42_cycle0007.ZEL"},
       {folder + "/cell42_cycle0007", "1"},
       "",
       0,
       folder + "/cell42_cycle0007.PRN",
       ""},
      {"long folder, backslashes",
       {folder + "/cell42_cycle0007.ZEL"},
       {with_backslashes(folder + "/cell42_cycle0007"), "1"},
       "",
       0,
       folder + "/cell42_cycle0007.PRN",
       ""},
      {"a few hundred letters", {far + ".ZEL"}, {far, "1"}, "", 0, far + ".PRN", ""},
      {"a few hundred letters, backslashes, at the prompt",
       {far + ".ZEL"},
       {},
       with_backslashes(far) + "\n1\n",
       0,
       far + ".PRN",
       ""},
      {"long name naming nothing", {}, {deep + "/" + nothing, "1"}, "", 2, "", error(texts::kNameTooLong)},
      {"long name naming nothing, at the prompt", {}, {}, nothing + "\n1\n", 2, "", error(texts::kNameTooLong)},
      {"long name whose cut name exists", {"nnnnnnnn.ZEL"}, {nothing, "1"}, "", 2, "", error(texts::kNameTooLong)},
      {"long name whose file is missing", {deep + "/x.ZEL"}, {far, "1"}, "", 2, "", error(texts::kNameTooLong)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::set<std::string> expected;
    for (const std::string& file : c.files) {
      std::filesystem::create_directories(fs_path(dir / file).parent_path());
      write_file(dir / file, &file == &c.files.front() ? kResults : other);
      expected.insert(file);
    }
    RunOptions options;
    options.cwd = dir.path();
    options.stdin_data = c.typed;
    auto r = run_zelstrip(c.args, options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err, c.err);
    if (!c.prn.empty()) {
      EXPECT_EQ(read_file(dir / c.prn), all);
      expected.insert(c.prn);
    }
    EXPECT_EQ(files_under(dir.path()), expected);
  }

  // A full path, as a file dropped on the program gives it; and the error
  // texts of a long name show it as it was given, or the path used.
  const std::string full = dir_ / far;
  std::filesystem::create_directories(fs_path(full).parent_path());
  write_file(full + ".ZEL", kResults);
  auto r = run({full, "2"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(full + ".PRN"), "2 1.4\r\n4 1.2\r\n");
  remove_file(full + ".PRN");
  make_dir(full + ".PRN");
  r = run({far + ".txt", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error(texts::kCantOpenOutput, far + ".PRN"));
  std::filesystem::remove(fs_path(full + ".PRN"));
  std::filesystem::create_hard_link(fs_path(full + ".ZEL"), fs_path(full + ".PRN"));
  r = run({far, "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error(texts::kCantOpenOutput, far + ".PRN"));
  EXPECT_EQ(read_file(full + ".ZEL"), kResults);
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

#ifdef _WIN32
constexpr const char* kNoShim =
    "the faults are injected by a library preloaded with LD_PRELOAD, which Windows programs "
    "do not have";
#endif

TEST_F(RunTest, ReadFailureMidFileIsReportedAndEarlierLinesStay) {
#ifdef _WIN32
  GTEST_SKIP() << kNoShim;
#else
  std::string full;
  write_file(dir_ / "BIG.ZEL", numbered_results(20000, &full));
  RunOptions options;
  options.faults = {{"ZELSTRIP_FAULT_FILE", "/BIG.ZEL"}, {"ZELSTRIP_FAULT_READ", "100000"}};
  auto r = run({"BIG", "1"}, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, error(texts::kCantReadInput, "BIG"));
  EXPECT_EQ(r.out, kVersion);  // no summary with misleading totals
  std::string prn = read_file(dir_ / "BIG.PRN");
  // Every line that ended before the failure is there, and nothing else.
  EXPECT_GE(prn.size(), 100000 - 100);
  EXPECT_LE(prn.size(), 100000);
  EXPECT_TRUE(full.starts_with(prn));
#endif
}

// A results file that another program changes while zelstrip reads it
// fails the run, in either form, and the lines written before the end stay
// written. The fault library changes the file just before the reader's
// second block: it cuts it ahead of the reader, right where it stands, to
// nothing or past the closing marker line, or writes other data of the same
// size over it. A cut is a change, and the change text names it, not a
// failed read.
TEST_F(RunTest, FileChangedWhileReadFailsTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << kNoShim;
#else
  std::string crlf_prn;
  const std::string crlf = numbered_results(40000, &crlf_prn) + "trailer\r\n";  // about 900 KB
  constexpr std::size_t kHead = 20;                                             // "ZEL\r\n*battery_test\r\n"
  constexpr std::size_t kBlock = 256 * 1024;                                    // what one read asks for
  const std::size_t cut = 500003;
  std::string ahead = crlf.substr(kHead, cut - kHead);  // the data before the cut, as it is written
  if (ahead.back() == '\r') ahead.pop_back();
  // The same lines with other values, byte for byte in the same places; the
  // reader takes its first block from the old file and the rest from this.
  std::string other = crlf;
  for (std::size_t at = 0; (at = other.find("1.2345", at)) != std::string::npos;) other.replace(at, 6, "9.8765");
  write_file(dir_ / "OTHER", other);
  const std::string mixed = crlf.substr(0, kBlock) + other.substr(kBlock);
  const std::string mixed_prn = mixed.substr(kHead, crlf_prn.size());
  ASSERT_NE(mixed_prn, crlf_prn);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> change;
    std::size_t at_least;  // written of the raw data at the least
    std::string prn;       // all the raw data written; empty: what comes before the cut
  } cases[] = {
      {"cut ahead of the reader", {{"ZELSTRIP_FAULT_CUT", std::to_string(cut)}}, ahead.size(), ahead},
      {"cut where the reader stands", {{"ZELSTRIP_FAULT_CUT", std::to_string(kBlock)}}, kBlock - kHead - 30, ""},
      {"cut to nothing", {{"ZELSTRIP_FAULT_CUT", "0"}}, kBlock - kHead - 30, ""},
      {"cut past the closing marker line",
       {{"ZELSTRIP_FAULT_CUT", std::to_string(crlf.size() - 4)}},
       crlf_prn.size(),
       crlf_prn},
      {"rewritten in place", {{"ZELSTRIP_FAULT_REWRITE", dir_ / "OTHER"}}, mixed_prn.size(), mixed_prn},
  };
  for (const auto& c : cases) {
    for (const bool filter : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (filter ? ", filter form" : ", file form"));
      write_file(dir_ / "CUT.ZEL", crlf);
      RunOptions options;
      options.faults = c.change;
      options.faults.insert(options.faults.end(),
                            {{"ZELSTRIP_FAULT_FILE", "/CUT.ZEL"}, {"ZELSTRIP_FAULT_AT_READ", "2"}});
      if (filter) options.stdin_file = {dir_ / "CUT.ZEL", testing::Redirect::read};
      auto r = filter ? run({"-", "1"}, options) : run({"CUT", "1"}, options);
      EXPECT_EQ(r.status, 1);
      const std::string name = filter ? "-" : "CUT";
      EXPECT_EQ(r.err, (filter ? kVersion : "") + changed_error(name));
      const std::string prn = filter ? r.out : read_file(dir_ / "CUT.PRN");
      EXPECT_GE(prn.size(), c.at_least);
      EXPECT_TRUE((c.prn.empty() ? crlf_prn : c.prn).starts_with(prn)) << prn.size() << " bytes written";
      if (!c.prn.empty()) {
        EXPECT_EQ(prn, c.prn);
      }
    }
  }
#endif
}

#ifndef _WIN32
// Starts `script` under /bin/sh, with `args` as $1, $2 ..., as a child of the
// test to be waited for; -1 when it cannot be started.
pid_t start_shell(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> words = {"sh", "-c", script, "sh"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}
#endif

// The same changes made by another process at a moment of its own, a few
// times over: a cut, and other data of the same size written over the file
// once the run has begun writing. Each run ends with its summary and the
// whole raw data of one file, or with the change text and what it wrote
// from either file; never with a summary over a mix of the two.
TEST_F(RunTest, FileChangedByAnotherProcess) {
#ifdef _WIN32
  GTEST_SKIP() << "the change is made by a POSIX shell in the background, which a Windows test program does not have";
#else
  std::string full;
  const std::string zel = numbered_results(2000000, &full);  // about 50 MB
  std::string other = zel;
  for (std::size_t at = 0; (at = other.find("1.2345", at)) != std::string::npos;) other.replace(at, 6, "9.8765");
  write_file(dir_ / "OTHER", other);
  const std::string other_prn = other.substr(20, full.size());  // after "ZEL\r\n*battery_test\r\n"
  // The fault library writes a line to this FIFO as the run begins writing
  // the .PRN: the test holds it open both ways, so that neither the library
  // nor the shell waits for the other to open it, and writes a line itself
  // after the run, for a run that never wrote.
  const std::string written = dir_ / "written";
  const struct {
    const char* what;
    const char* script;  // $1 the delay, $2 the results file, $3 the FIFO, $4 the other data
    std::string after;   // what the results file holds once changed
  } changes[] = {
      {"cut", "sleep \"$1\"; : > \"$2\"", ""},
      {"rewritten in place", "read -r _ < \"$3\"; sleep \"$1\"; cat \"$4\" 1<> \"$2\"", other},
  };
  for (const auto& change : changes) {
    for (const char* delay : {"0", "0.005", "0.01", "0.02", "0.04"}) {
      SCOPED_TRACE(std::string(change.what) + " after " + delay + " s");
      write_file(dir_ / "RACE.ZEL", zel);
      remove_file(dir_ / "RACE.PRN");
      // Linux stamps a change with a clock that moves on a tick (up to 10 ms)
      // at a time: the change comes a tick after the file was written.
      const timespec tick{0, 20000000};
      ::nanosleep(&tick, nullptr);
      remove_file(written);
      ASSERT_EQ(::mkfifo(written.c_str(), 0600), 0) << "no FIFO " << written;
      const int told = ::open(written.c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(told, 0) << "cannot open " << written;
      const pid_t changer = start_shell(change.script, {delay, dir_ / "RACE.ZEL", written, dir_ / "OTHER"});
      ASSERT_GT(changer, 0) << "no shell could be started for the change";
      RunOptions options;
      options.faults = {{"ZELSTRIP_FAULT_FILE", "/RACE.PRN"}, {"ZELSTRIP_FAULT_TELL", written}};
      auto r = run({"RACE", "1"}, options);
      EXPECT_EQ(::write(told, "\n", 1), 1);
      const std::string prn = read_file(dir_ / "RACE.PRN");
      if (r.status == 0) {
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(prn == full || (prn.empty() && change.after.empty())) << prn.size() << " bytes written";
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, changed_error("RACE"));
        EXPECT_LE(prn.size(), full.size());
        for (std::size_t i = 0; i < prn.size() && i < full.size(); ++i) {
          ASSERT_TRUE(prn[i] == full[i] || prn[i] == other_prn[i]) << "byte " << i << " is of neither file";
        }
      }
      // The change has been made before the next round writes the file again.
      int status = -1;
      ASSERT_EQ(::waitpid(changer, &status, 0), changer);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the change failed: status " << status;
      EXPECT_TRUE(read_file(dir_ / "RACE.ZEL") == change.after) << "the change has not landed";
      ::close(told);
    }
  }
#endif
}

// A host that cannot give the run its buffers: the run ends with the text,
// and an existing raw-data file is left as it was.
TEST_F(RunTest, WantOfMemoryIsReportedBeforeAnyFileIsEmptied) {
#if defined(_WIN32)
  GTEST_SKIP() << kNoShim;
#elif defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's allocator stands in front of the fault library's";
#else
  if (under_wasi()) {
    GTEST_SKIP() << "the fault library would fail Node's own allocations; the page's tests run the module short "
                    "of memory";
  }
  write_file(dir_ / "RUN1.PRN", "old");
  RunOptions options;
  options.faults = {{"ZELSTRIP_FAULT_ALLOC", "65536"}};
  for (const std::vector<std::string>& args : {std::vector<std::string>{"RUN1", "1"}, {"-", "1"}}) {
    SCOPED_TRACE(args[0]);
    options.stdin_data = kResults;
    auto r = run(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(texts::kNoMemory)) << r.err;
    EXPECT_EQ(r.out, args[0] == "-" ? "" : kVersion);
    EXPECT_EQ(prn(), "old");
  }
#endif
}

TEST_F(RunTest, WriteAndCloseFailuresAreReported) {
#ifdef _WIN32
  GTEST_SKIP() << kNoShim << "; tests/windows/host_links_test.sh makes a write fail mid-run on a full file system";
#endif
  write_file(dir_ / "BIG.ZEL", numbered_results(20000));
  const std::vector<std::vector<std::pair<std::string, std::string>>> faults = {
      {{"ZELSTRIP_FAULT_WRITE", "0"}},       // the first write
      {{"ZELSTRIP_FAULT_WRITE", "300000"}},  // in the middle
      {{"ZELSTRIP_FAULT_CLOSE", "1"}},       // a deferred error, reported at close
  };
  for (auto f : faults) {
    SCOPED_TRACE(f[0].first + "=" + f[0].second);
    if (f[0].first == "ZELSTRIP_FAULT_CLOSE" && under_wasi()) {
      GTEST_SKIP() << "Node's WASI closes a file by a system call of its own, which the preloaded fault library "
                      "cannot reach (its reads and writes it can)";
    }
    f.emplace_back("ZELSTRIP_FAULT_FILE", "/BIG.PRN");
    RunOptions options;
    options.faults = f;
    auto r = run({"BIG", "1"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, error(texts::kCantWriteOutput, "BIG.PRN"));
    EXPECT_EQ(r.out, kVersion);
  }
}

// A write past the limit on the size of a file (ulimit -f) is a failed
// write, in either form: no signal ends the run without a word.
TEST_F(RunTest, FileSizeLimitIsAFailedWrite) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows sets no limit on the size of a file a process writes";
#else
  std::string full;
  const std::string big = numbered_results(20000, &full);  // about 450 KB
  write_file(dir_ / "BIG.ZEL", big);
  constexpr std::size_t kLimit = 100000;
  for (const bool filter : {false, true}) {
    SCOPED_TRACE(filter ? "filter form" : "file form");
    RunOptions options;
    options.max_file_size = kLimit;
    if (filter) options.stdin_data = big;
    auto r = filter ? run({"-", "1"}, options) : run({"BIG", "1"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, (filter ? kVersion : "") + error(texts::kCantWriteOutput, filter ? "-" : "BIG.PRN"));
    const std::string prn = filter ? r.out : read_file(dir_ / "BIG.PRN");
    EXPECT_LE(prn.size(), kLimit);
    EXPECT_TRUE(full.starts_with(prn));
  }
#endif
}

TEST_F(RunTest, FullFileSystemIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "a small file system is mounted by the host: tests/windows/host_links_test.sh covers it";
#else
  make_dir(dir_ / "small");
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
  EXPECT_EQ(r.err, error(texts::kCantWriteOutput, "small/RUN3.PRN"));
#endif
}

class LostStdoutTest : public RunTest, public ::testing::WithParamInterface<testing::Stdout> {};

TEST_P(LostStdoutTest, LosesOnlyTheSummary) {
  if (GetParam() == testing::Stdout::full && testing::full_device().empty()) {
    GTEST_SKIP() << "no device that is always full here (Windows has none; wine shows /dev/full)";
  }
  std::string full;
  write_file(dir_ / "BIG.ZEL", numbered_results(20000, &full));
  RunOptions options;
  options.stdout_to = GetParam();
  auto r = run({"BIG", "1"}, options);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(dir_ / "BIG.PRN"), full);
}

INSTANTIATE_TEST_SUITE_P(RunTest, LostStdoutTest,
                         ::testing::Values(testing::Stdout::closed, testing::Stdout::full,
                                           testing::Stdout::broken_pipe),
                         [](const auto& info) {
                           switch (info.param) {
                             case testing::Stdout::closed:
                               return "Closed";
                             case testing::Stdout::full:
                               return "Full";
                             case testing::Stdout::broken_pipe:
                               return "BrokenPipe";
                             default:
                               return "File";
                           }
                         });

TEST_F(RunTest, ClosedStandardInputAtEitherPrompt) {
  RunOptions options;
  options.stdin_closed = true;
  auto r = run({}, options);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, error(texts::kNoInputName));
  r = run({"RUN1"}, options);  // the skip factor keeps its preset 1
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(prn(), "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n");
}

TEST_F(RunTest, HostileNamesAreShownLiterally) {
  std::string letters79;  // 79 letters, 158 bytes: within the limit
  for (int i = 0; i < 79; ++i) letters79 += "\xd0\x96";
#ifdef _WIN32
  // A Windows command line is UTF-16: bytes that are not UTF-8 cannot be in one.
  const std::string high_bytes = "\xc3\xa9\xc3\xbf\xe2\x82\xac";
#else
  // Nor can Node's arguments, which are strings, hold them for a WASI module.
  const std::string high_bytes = under_wasi() ? "\xc3\xa9\xc3\xbf\xe2\x82\xac" : "\xe9\xff\x80";
#endif
  for (std::string name : {std::string("%s%n%d%x"), std::string("\x01\x1b[2J\x07"), high_bytes, std::string("-x"),
                           std::string("--"), std::string("a\\..\\..\\b"), std::string(R"(a "b"\ c\\)"), letters79}) {
    SCOPED_TRACE(::testing::PrintToString(name));
    auto r = run({name, "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_EQ(r.err, error(texts::kCantOpenInput, name));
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
      {"only CRs", crs, summary_text(0, 0), ""},
      {"only Ctrl-Z", std::string(100000, '\x1a'), summary_text(0, 0), ""},
      {"binary junk", junk, summary_text(0, 0), ""},
      {"junk in the section", "*battery_test\r\n" + junk, "", ""},
      // Each CR is dropped: one line "x", taken in one pass over the CRs.
      {"CRs in the section", "*battery_test\r\n" + crs + "x\r\n" + crs, summary_text(2, 1), "x\r\n"},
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

// A section of one line of 256 MB passes whole, byte for byte, and is
// counted as one line. (Its memory is bench/run.sh's to measure.)
TEST_F(RunTest, HugeLinePassesWhole) {
  constexpr std::size_t kLine = 256u << 20;
  const std::string piece = "0123456789abcdef";
  {
    std::ofstream f(fs_path(dir_ / "HUGE.ZEL"), std::ios::binary);
    f << "ZEL\r\n*battery_test\r\n";
    for (std::size_t i = 0; i < kLine / piece.size(); ++i) f << piece;
    f << "\r\n*battery_test\r\n";
    f.close();
    ASSERT_TRUE(f);
  }
  auto r = run({"HUGE", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kVersion + summary_text(2, 1));
  {
    std::ifstream f(fs_path(dir_ / "HUGE.PRN"), std::ios::binary);
    ASSERT_TRUE(f);
    std::vector<char> buf(1 << 16);
    std::size_t total = 0;
    bool same = true;
    while (f.read(buf.data(), static_cast<std::streamsize>(buf.size())) || f.gcount() > 0) {
      const auto n = static_cast<std::size_t>(f.gcount());
      for (std::size_t i = 0; i < n && total + i < kLine; ++i) same = same && buf[i] == piece[(total + i) % 16];
      total += n;
    }
    EXPECT_TRUE(same);
    EXPECT_EQ(total, kLine + 2);
  }
  remove_file(dir_ / "HUGE.ZEL");
  remove_file(dir_ / "HUGE.PRN");
}

// The filter form, "-" alone as argument 1: the results file on standard
// input, the raw data on standard output, byte for byte what the file form
// writes into the .PRN; the texts the file form shows on standard output go
// to standard error.
TEST_F(RunTest, FilterFormGivesTheFileFormsBytes) {
  std::string big_prn;
  const std::string big = numbered_results(20000, &big_prn);
  const struct {
    const char* what;
    std::string zel;
    const char* skip;
  } cases[] = {
      {"CR LF with a comment", kResults, "1"},
      {"skip 2", kResults, "2"},
      {"LF line ends", "h\n*battery_test\n1\n* c\n2\n3\n*battery_test\nt\n", "1"},
      {"no second marker", "*battery_test x\r\n1 2\r\n3 4", "1"},
      {"no marker", "1 2\r\n3 4\r\n", "1"},
      {"Ctrl-Z ends the data",
       "*battery_test\r\n1\r\n2\x1a"
       "3\r\n*battery_test\r\n",
       "1"},
      {"stray CR and a zero byte", std::string("*battery_test\r\na\rb\r\n\0z\r\n", 24), "1"},
      {"an empty file", "", "1"},
      {"20000 lines, skip 3", big, "3"},
      {"a line longer than a read", "*battery_test\r\n" + std::string(300000, '7') + "\r\n*battery_test\r\n", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "F.ZEL", c.zel);
    auto file_form = run({"F", c.skip});
    RunOptions options;
    options.stdin_data = c.zel;
    auto filter = run({"-", c.skip}, options);
    EXPECT_EQ(filter.status, file_form.status);
    EXPECT_EQ(filter.out, read_file(dir_ / "F.PRN"));
    EXPECT_EQ(filter.err, file_form.out);  // the version line and the summary
    EXPECT_EQ(file_form.err, "");
  }
  EXPECT_EQ(names_in(dir_.path()), (std::set<std::string>{"RUN1.ZEL", "F.ZEL", "F.PRN"}));
}

TEST_F(RunTest, FilterFormFailsAsTheFileFormDoes) {
  std::string full;
  const std::string big = numbered_results(20000, &full);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    RunOptions options;
    int status;
    std::string err;
  };
  std::vector<Case> cases;
  {
    RunOptions o;
    o.stdin_data = kResults;
    cases.push_back({"no skip factor: standard input is taken", {"-"}, o, 2, error(texts::kNoFilterSkip)});
    cases.push_back({"a refused skip factor", {"-", "0"}, o, 2, error(texts::kBadSkipFactor)});
  }
  {
    RunOptions o;
    o.stdin_closed = true;
    cases.push_back({"standard input closed", {"-", "1"}, o, 1, error(texts::kCantOpenInput, "-")});
  }
  {
    RunOptions o;
    o.stdin_data = big;
    o.stdout_to = testing::Stdout::closed;
    cases.push_back({"standard output closed", {"-", "1"}, o, 1, error(texts::kCantOpenOutput, "-")});
    o.stdout_to = testing::Stdout::broken_pipe;
    cases.push_back({"a pipe whose reader has gone", {"-", "1"}, o, 1, error(texts::kCantWriteOutput, "-")});
    if (!testing::full_device().empty()) {
      o.stdout_to = testing::Stdout::full;
      cases.push_back({"a full disk", {"-", "1"}, o, 1, error(texts::kCantWriteOutput, "-")});
    }
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (under_wasi() && (c.options.stdin_closed || c.options.stdout_to == testing::Stdout::closed)) {
      std::printf(
          "skipped: %s: Node opens a standard stream its caller closed on /dev/null before the module "
          "starts, so the module cannot tell it from one given to /dev/null\n",
          c.what);
      continue;
    }
    auto r = run(c.args, c.options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, kVersion + c.err);
    if (c.options.stdout_to == testing::Stdout::file) {
      EXPECT_EQ(r.out, "");
    }
  }
#ifndef _WIN32
  // A read that fails in the middle: what came before it stays written.
  RunOptions o;
  o.stdin_data = big;
  o.faults = {{"ZELSTRIP_FAULT_FILE", "/stdin"}, {"ZELSTRIP_FAULT_READ", "100000"}};
  auto r = run({"-", "1"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kVersion + error(texts::kCantReadInput, "-"));
  EXPECT_TRUE(full.starts_with(r.out));
  EXPECT_GE(r.out.size(), 100000u - 100);
#endif
  EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"RUN1.ZEL"});
}

// The standard streams the run writes, on the results file or the raw-data
// file in each mode a shell opens them, in both forms: a refusal leaves
// every file as the shell left it; standard error on standard output in the
// filter form gives the raw data alone.
TEST_F(RunTest, StreamsOnTheDataFilesAreRefused) {
  const std::string small = "h\r\n*battery_test\r\n1\r\n2\r\n";  // no closing marker: it would grow
  const std::string data = "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n";
  using testing::Redirect;
  const std::string out_is_prn = error(texts::kOutputLead, "RUN1.PRN").append(texts::kIsStdout);
  const std::string err_is_prn = error(texts::kOutputLead, "RUN1.PRN").append(texts::kIsStderr);
  const std::string out_is_zel = error(texts::kInputLead, "RUN1").append(texts::kIsStdout);
  const std::string err_is_zel = error(texts::kInputLead, "RUN1").append(texts::kIsStderr);
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string stdin_file;
    std::string stdout_file;
    Redirect stdout_how;
    std::string stderr_file;
    bool merge_stderr;
    int status;
    std::string out, err;  // the captured streams, where they are captured
  } cases[] = {
      {"> RUN1.PRN", {"RUN1", "1"}, "", "RUN1.PRN", Redirect::truncate, "", false, 2, "", out_is_prn},
      {">> RUN1.PRN", {"RUN1", "1"}, "", "RUN1.PRN", Redirect::append, "", false, 2, "", out_is_prn},
      {"1<> RUN1.PRN", {"RUN1", "1"}, "", "RUN1.PRN", Redirect::update, "", false, 2, "", out_is_prn},
      {">> RUN1.PRN 2>&1", {"RUN1", "1"}, "", "RUN1.PRN", Redirect::append, "", true, 2, "", ""},
      {"2>> RUN1.PRN", {"RUN1", "1"}, "", "", Redirect::append, "RUN1.PRN", false, 2, kVersion + err_is_prn, ""},
      {"> RUN1.ZEL", {"RUN1", "1"}, "", "RUN1.ZEL", Redirect::truncate, "", false, 2, "", out_is_zel},
      {">> RUN1.ZEL", {"RUN1", "1"}, "", "RUN1.ZEL", Redirect::append, "", false, 2, "", out_is_zel},
      {"1<> RUN1.ZEL", {"RUN1", "1"}, "", "RUN1.ZEL", Redirect::update, "", false, 2, "", out_is_zel},
      {"2>> RUN1.ZEL", {"RUN1", "1"}, "", "", Redirect::append, "RUN1.ZEL", false, 2, kVersion + err_is_zel, ""},
      {"< RUN1.ZEL", {"RUN1", "1"}, "RUN1.ZEL", "", Redirect::append, "", false, 0, kVersion + summary_text(6, 4), ""},
      {"- < T.ZEL >> T.ZEL",
       {"-", "1"},
       "T.ZEL",
       "T.ZEL",
       Redirect::append,
       "",
       false,
       2,
       "",
       error(texts::kInputIsOutput)},
      {"- < T.ZEL 1<> T.ZEL",
       {"-", "1"},
       "T.ZEL",
       "T.ZEL",
       Redirect::update,
       "",
       false,
       2,
       "",
       error(texts::kInputIsOutput)},
      {"- < T.ZEL 2>> T.ZEL",
       {"-", "1"},
       "T.ZEL",
       "",
       Redirect::append,
       "T.ZEL",
       false,
       2,
       error(texts::kInputIsError),
       ""},
      {"- < RUN1.ZEL > T.PRN 2>&1", {"-", "1"}, "RUN1.ZEL", "T.PRN", Redirect::truncate, "", true, 0, "", ""},
      {"- 0 < RUN1.ZEL > T.PRN 2>&1", {"-", "0"}, "RUN1.ZEL", "T.PRN", Redirect::truncate, "", true, 2, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(dir_ / "RUN1.ZEL", kResults);
    write_file(dir_ / "RUN1.PRN", "old");
    write_file(dir_ / "T.ZEL", small);
    write_file(dir_ / "T.PRN", "old");
    RunOptions options;
    auto in_dir = [&](const std::string& name) { return name.empty() ? name : dir_ / name; };
    options.stdin_file = {in_dir(c.stdin_file), Redirect::read};
    options.stdout_file = {in_dir(c.stdout_file), c.stdout_how};
    options.stderr_file = {in_dir(c.stderr_file), Redirect::append};
    options.merge_stderr = c.merge_stderr;
    auto r = run(c.args, options);
    EXPECT_EQ(r.status, c.status);
    if (c.stdout_file.empty()) {
      EXPECT_EQ(r.out, c.out);
    }
    if (c.stderr_file.empty() && !c.merge_stderr) {
      EXPECT_EQ(r.err, c.err);
    }
    // What the shell itself did to a file, before the run began, stays.
    auto as_left = [&](const std::string& name, const std::string& before) {
      return c.stdout_file == name && c.stdout_how == Redirect::truncate ? "" : before;
    };
    EXPECT_EQ(read_file(dir_ / "RUN1.ZEL"), as_left("RUN1.ZEL", kResults));
    EXPECT_EQ(read_file(dir_ / "T.ZEL"), small);
    const bool wrote_prn = c.args[0] == "RUN1" && c.status == 0;
    EXPECT_EQ(read_file(dir_ / "RUN1.PRN"), wrote_prn ? data : as_left("RUN1.PRN", "old"));
    // Standard error on standard output: the raw data alone, or the error
    // text alone where there are none.
    const bool merged_filter = c.args[0] == "-" && c.merge_stderr;
    const std::string merged = c.status == 0 ? data : error(texts::kBadSkipFactor);
    EXPECT_EQ(read_file(dir_ / "T.PRN"), merged_filter ? merged : as_left("T.PRN", "old"));
  }
}

// The same rule where the streams are pipes, duplicates of standard input
// or a link to /dev/stdout, as a POSIX shell sets them up.
TEST_F(RunTest, StreamsThroughPipesAndLinksAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "the streams are set up by a POSIX shell, which a Windows test program does not have";
#else
  std::string z = "z() { ";
  for (const std::string& word : testing::zelstrip_command()) z += "'" + word + "' ";
  z += "\"$@\"; }; ";
  const std::string data = "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n";
  const struct {
    const char* line;  // run in the test's folder; its status in `status`
    int status;
    std::string o;  // what lands in the file o
  } cases[] = {
      {"{ z - 1 < RUN1.ZEL 2>&1; echo $? >status; } | cat > o", 0, data},
      {"{ z - 0 < RUN1.ZEL 2>&1; echo $? >status; } | cat > o", 2, error(texts::kBadSkipFactor)},
      {"z - 1 0<> RUN1.ZEL 2>&0 > o; echo $? >status", 2, error(texts::kInputIsError)},
      {"z RUN1 1 0<> RUN1.ZEL 2>&0 > o; echo $? >status", 2,
       kVersion + error(texts::kInputLead, "RUN1").append(texts::kIsStderr)},
      {"ln -s /dev/stdout L.PRN; { z L 1 2>/dev/null; echo $? >status; } | cat > o", 2, ""},
      {"ln -s /dev/stdout L.PRN; { z L 1 2>&1; echo $? >status; } | cat > o", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (under_wasi() && std::string_view(c.line).starts_with("ln ")) {
      std::printf(
          "skipped: %s: Node lets a WebAssembly program reach no link out of its folders, so the run cannot open "
          "the .PRN at all\n",
          c.line);
      continue;
    }
    write_file(dir_ / "L.ZEL", kResults);
    const std::string command = "cd '" + dir_.path() + "' && rm -f L.PRN && " + z + c.line;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir_ / "status"), std::to_string(c.status) + "\n");
    EXPECT_EQ(read_file(dir_ / "o"), c.o);
    EXPECT_EQ(read_file(dir_ / "RUN1.ZEL"), kResults);
    EXPECT_EQ(read_file(dir_ / "L.ZEL"), kResults);
    EXPECT_FALSE(file_exists(dir_ / "RUN1.PRN"));
  }
#endif
}

// A failed read of standard input at a prompt ends the run as a failed
// read; its end is an answer, as before.
TEST_F(RunTest, UnreadableAnswersEndTheRun) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder cannot be opened as a standard stream on Windows, and the fault library is POSIX's";
#else
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"RUN1"}}) {
    SCOPED_TRACE(args.size());
    RunOptions options;
    options.stdin_file = {dir_.path(), testing::Redirect::read};  // reading a folder fails
    auto r = run(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, error(texts::kCantReadAnswer));
    EXPECT_FALSE(file_exists(dir_ / "RUN1.PRN"));
  }
#endif
}

// Only "-" alone is the filter form: a file named -.ZEL is reached as ./-,
// and a name typed at the prompt is a name.
TEST_F(RunTest, AFileNamedDashIsStillReached) {
  write_file(dir_ / "-.ZEL", kResults);
  auto r = run({"./-", "1"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "-.PRN"), "1 1.5\r\n2 1.4\r\n3 1.3\r\n4 1.2\r\n");
  remove_file(dir_ / "-.PRN");
  RunOptions typed;
  typed.stdin_data = "-\n2\n";
  r = run({}, typed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir_ / "-.PRN"), "2 1.4\r\n4 1.2\r\n");
}

}  // namespace
}  // namespace zelstrip
