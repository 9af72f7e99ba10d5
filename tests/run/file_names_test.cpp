#include "run/file_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelstrip {
namespace {

struct NameCase {
  std::string name;
  std::string drive;
  std::string directory;
  std::string base;
  std::string input;
  std::string output;
};

void expect_split_and_paths(const NameCase& c, NameForm form = NameForm::cut) {
  SCOPED_TRACE("name \"" + c.name + (form == NameForm::cut ? "\", cut" : "\", whole"));
  NameParts parts = split_name(c.name, form);
  EXPECT_EQ(parts.drive, c.drive);
  EXPECT_EQ(parts.directory, c.directory);
  EXPECT_EQ(parts.base, c.base);
  DerivedPaths paths = derive_paths(c.name, form);
  EXPECT_EQ(paths.input, c.input);
  EXPECT_EQ(paths.output, c.output);
}

TEST(FileNamesTest, NamesGiveTheirComponentsAndPaths) {
  const std::vector<NameCase> cases = {
      // name, drive, directory, base, input path, output path
      {"test", "", "", "test", "test.ZEL", "test.PRN"},
      {"test.txt", "", "", "test", "test.ZEL", "test.PRN"},
      {"TEST.ZEL", "", "", "TEST", "TEST.ZEL", "TEST.PRN"},
      {"data.PRN", "", "", "data", "data.ZEL", "data.PRN"},
      {"c:test", "c:", "", "test", "c:test.ZEL", "c:test.PRN"},
      {"C:\\DATA\\RUN1", "C:", "\\DATA\\", "RUN1", "C:\\DATA\\RUN1.ZEL", "C:\\DATA\\RUN1.PRN"},
      {"C:/DATA/RUN1", "C:", "/DATA/", "RUN1", "C:/DATA/RUN1.ZEL", "C:/DATA/RUN1.PRN"},
      {"..\\logs\\run.1.dat", "", "..\\logs\\", "run.1", "..\\logs\\run.1.ZEL", "..\\logs\\run.1.PRN"},
      {"a.b.c", "", "", "a.b", "a.b.ZEL", "a.b.PRN"},
      {".hidden", "", "", "", ".ZEL", ".PRN"},
      {"dir.x\\file", "", "dir.x\\", "file", "dir.x\\file.ZEL", "dir.x\\file.PRN"},
      {"verylongname.dat", "", "", "verylong", "verylong.ZEL", "verylong.PRN"},
      {"name.", "", "", "name", "name.ZEL", "name.PRN"},
      {".", "", ".", "", ".\\.ZEL", ".\\.PRN"},
      {"..", "", "..", "", "..\\.ZEL", "..\\.PRN"},
      {"...", "", "..", "", "..\\.ZEL", "..\\.PRN"},
      {"c:..", "c:", "..", "", "c:..\\.ZEL", "c:..\\.PRN"},
      {"dir\\..", "", "dir\\..", "", "dir\\..\\.ZEL", "dir\\..\\.PRN"},
      {"dir\\.x", "", "dir\\", "", "dir\\.ZEL", "dir\\.PRN"},
      {"c:\\", "c:", "\\", "", "c:\\.ZEL", "c:\\.PRN"},
      {"dir\\", "", "dir\\", "", "dir\\.ZEL", "dir\\.PRN"},
      {"c:", "c:", "", "", "c:.ZEL", "c:.PRN"},
      {"ab:c", "", "", "ab:c", "ab:c.ZEL", "ab:c.PRN"},
      {"x:y:z", "x:", "", "y:z", "x:y:z.ZEL", "x:y:z.PRN"},
      {"abc.defgh.x", "", "", "abc.defg", "abc.defg.ZEL", "abc.defg.PRN"},
      {"TeSt.txt", "", "", "TeSt", "TeSt.ZEL", "TeSt.PRN"},
      {"*.txt", "", "", "*", "*.ZEL", "*.PRN"},
      {"  lead", "", "", "lead", "lead.ZEL", "lead.PRN"},
      {"my data", "", "", "my data", "my data.ZEL", "my data.PRN"},
      {"test ", "", "", "test ", "test .ZEL", "test .PRN"},
      {"   ", "", "", "", ".ZEL", ".PRN"},
      {"", "", "", "", ".ZEL", ".PRN"},
  };
  // Where nothing was cut, the whole form gives the same parts and paths.
  for (const auto& c : cases) {
    expect_split_and_paths(c, NameForm::cut);
    const NameParts whole = split_name(c.name, NameForm::whole);
    if (whole.base.size() <= 8 && whole.directory.size() <= 65) expect_split_and_paths(c, NameForm::whole);
  }
}

// The whole form keeps every letter of the directory and the base name, of
// a name of any length; the extension rule and the drive stay as they are.
TEST(FileNamesTest, WholeFormCutsNothing) {
  const std::string d70(70, 'd');
  const std::string far = std::string(60, 'a') + "/" + std::string(60, 'b') + "\\" + std::string(60, 'c') + "/";
  const std::vector<NameCase> cases = {
      {"verylongname1", "", "", "verylongname1", "verylongname1.ZEL", "verylongname1.PRN"},
      {"cell42_cycle0007.ZEL", "", "", "cell42_cycle0007", "cell42_cycle0007.ZEL", "cell42_cycle0007.PRN"},
      {"run-2026-12-22.v2.dat", "", "", "run-2026-12-22.v2", "run-2026-12-22.v2.ZEL", "run-2026-12-22.v2.PRN"},
      {"  c:\\" + d70 + "\\second-try\\RUN1", "c:", "\\" + d70 + "\\second-try\\", "RUN1",
       "c:\\" + d70 + "\\second-try\\RUN1.ZEL", "c:\\" + d70 + "\\second-try\\RUN1.PRN"},
      {far + "run-2026-12-22", "", far, "run-2026-12-22", far + "run-2026-12-22.ZEL", far + "run-2026-12-22.PRN"},
      {d70 + "/..", "", d70 + "/..", "", d70 + "/..\\.ZEL", d70 + "/..\\.PRN"},
  };
  for (const auto& c : cases) expect_split_and_paths(c, NameForm::whole);
  // The cut form of the same names, for comparison.
  EXPECT_EQ(derive_paths("verylongname1").input, "verylong.ZEL");
  EXPECT_EQ(derive_paths(far + "run-2026-12-22").input, std::string(60, 'a') + "/" + std::string(8, 'b') + ".ZEL");
}

TEST(FileNamesTest, DirectoryKeepsItsFirst65Characters) {
  const std::string a64(64, 'a');
  // A 70-character directory part: a backslash is put back after the cut.
  const std::string name = "c:\\" + std::string(68, 'a') + "\\RUN1";
  ASSERT_EQ(name.size(), 76u);
  expect_split_and_paths({name, "c:", "\\" + a64, "RUN1", "c:\\" + a64 + "\\RUN1.ZEL", "c:\\" + a64 + "\\RUN1.PRN"});
  EXPECT_EQ(derive_paths(name).input.size(), 76u);

  // The cut ends on a separator: nothing is added after it.
  const std::string a63(63, 'a');
  expect_split_and_paths(
      {"\\" + a63 + "/bb\\x", "", "\\" + a63 + "/", "x", "\\" + a63 + "/x.ZEL", "\\" + a63 + "/x.PRN"});
}

TEST(FileNamesTest, PathsMayReach80Characters) {
  // Drive, a directory part cut in the middle of a name, and a full base name.
  const std::string a64(64, 'a');
  const std::string name = "c:\\" + std::string(67, 'a') + "\\ABCDEFGH";
  ASSERT_EQ(name.size(), 79u);
  DerivedPaths paths = derive_paths(name);
  EXPECT_EQ(paths.input, "c:\\" + a64 + "\\ABCDEFGH.ZEL");
  EXPECT_EQ(paths.output, "c:\\" + a64 + "\\ABCDEFGH.PRN");
  EXPECT_EQ(paths.input.size(), 80u);
  EXPECT_EQ(paths.output.size(), 80u);
}

TEST(FileNamesTest, LongBaseNamesCanGiveTheSamePaths) {
  DerivedPaths first = derive_paths("verylongname1");
  DerivedPaths second = derive_paths("verylongname2");
  EXPECT_EQ(first.input, "verylong.ZEL");
  EXPECT_EQ(first.output, "verylong.PRN");
  EXPECT_EQ(second.input, first.input);
  EXPECT_EQ(second.output, first.output);
}

// The spelling looked for first keeps an extension typed as ZEL in other
// letters; any other extension gives the input path itself.
TEST(FileNamesTest, InputAsTypedKeepsTheLettersOfZel) {
  const struct {
    const char* name;
    NameForm form;
    const char* as_typed;
  } cases[] = {
      {"t.zel", NameForm::cut, "t.zel"},
      {"dir\\T.Zel", NameForm::cut, "dir\\T.Zel"},
      {"T.ZEL", NameForm::cut, "T.ZEL"},
      {"t", NameForm::cut, "t.ZEL"},
      {"t.txt", NameForm::cut, "t.ZEL"},
      {"t.zelx", NameForm::cut, "t.ZEL"},
      {"t.ze", NameForm::cut, "t.ZEL"},
      {"zel", NameForm::cut, "zel.ZEL"},
      {"verylongname.zel", NameForm::cut, "verylong.zel"},
      {"verylongname.zel", NameForm::whole, "verylongname.zel"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_paths(c.name, c.form).input_as_typed, c.as_typed) << c.name;
  }
}

TEST(FileNamesTest, OnlyBlanksArePassedOverAtTheStart) {
  expect_split_and_paths({"\ttest", "", "", "\ttest", "\ttest.ZEL", "\ttest.PRN"});
  expect_split_and_paths({"  \tc:x", "", "", "\tc:x", "\tc:x.ZEL", "\tc:x.PRN"});
  // Blanks in front do not move the drive's colon off position 2.
  expect_split_and_paths({"   c:x", "c:", "", "x", "c:x.ZEL", "c:x.PRN"});
}

TEST(FileNamesTest, HighBytesAreOrdinaryCharacters) {
  // Bytes whose low seven bits are ':', '\\', '/' and '.' must not act as them.
  expect_split_and_paths(
      {"a\xBA\xDC"
       "b\xAF\xAE\xFF",
       "", "",
       "a\xBA\xDC"
       "b\xAF\xAE\xFF",
       "a\xBA\xDC"
       "b\xAF\xAE\xFF.ZEL",
       "a\xBA\xDC"
       "b\xAF\xAE\xFF.PRN"});
  expect_split_and_paths(
      {"\xFF:\xE9\\\x80.\xAE", "\xFF:", "\xE9\\", "\x80", "\xFF:\xE9\\\x80.ZEL", "\xFF:\xE9\\\x80.PRN"});
}

// The limits count letters, not bytes: a UTF-8 letter is never cut in two,
// while bytes that form no UTF-8 letter count one each.
TEST(FileNamesTest, LimitsCountLettersOfUtf8Names) {
  const std::string ue = "\xc3\xbc", ya = "\xd1\x8f", han = "\xe6\xb8\xac", clef = "\xf0\x9d\x84\x9e";
  const std::string pruefung1 = "Pr" + ue + "fung1";  // 8 letters, 9 bytes
  expect_split_and_paths({pruefung1 + ".zel", "", "", pruefung1, pruefung1 + ".ZEL", pruefung1 + ".PRN"});
  const std::string eight = ya + ya + han + han + clef + "abc";
  expect_split_and_paths({eight + "defg", "", "", eight, eight + ".ZEL", eight + ".PRN"});
  const std::string dir = "c:\\" + std::string(63, 'd') + han + han + han;  // cut after the first han
  const std::string kept = std::string(63, 'd') + han;
  expect_split_and_paths({dir + "\\x", "c:", "\\" + kept, "x", "c:\\" + kept + "\\x.ZEL", "c:\\" + kept + "\\x.PRN"});
  // A lead byte without its continuation, and a lone continuation byte.
  expect_split_and_paths(
      {"\xc3x\x80"
       "abcdefg",
       "", "",
       "\xc3x\x80"
       "abcde",
       "\xc3x\x80"
       "abcde.ZEL",
       "\xc3x\x80"
       "abcde.PRN"});
  EXPECT_EQ(count_characters(pruefung1), 8u);
  EXPECT_EQ(count_characters(std::string(79, 'a') + clef), 80u);
  EXPECT_EQ(first_characters(ue + ue + ue, 2), ue + ue);
  EXPECT_EQ(first_characters(han.substr(0, 2), 1), "\xe6");
}

TEST(FileNamesTest, OnlyTheFirst80CharactersAfterTheBlanksAreSplit) {
  // 79 characters after the blanks: the separator near the end still counts.
  expect_split_and_paths({"   " + std::string(77, 'a') + "\\b", "", std::string(65, 'a'), "b",
                          std::string(65, 'a') + "\\b.ZEL", std::string(65, 'a') + "\\b.PRN"});
  // Past 80 characters: the separator is cut off with the rest.
  expect_split_and_paths({std::string(80, 'a') + "\\b", "", "", "aaaaaaaa", "aaaaaaaa.ZEL", "aaaaaaaa.PRN"});
}

}  // namespace
}  // namespace zelstrip
