// The program's texts against the bytes they must have: the one place,
// beside src/texts.h itself, that spells them out. Every other test takes
// them from the header, or from the program's own run.
#include "texts.h"

#include <gtest/gtest.h>

#include <string>

#include "extract/display.h"
#include "run/run.h"
#include "run/version.h"

namespace zelstrip {
namespace {

// Checks the program's texts, some built by calls with fixed arguments and some taken from
// constants, against literals written out in one table. A single loop compares the two strings of
// each row, and a row that differs adds the row's label and this shared hint to the failure. The
// hint opens with a line feed, so it starts on a line of its own below the sentence that names the
// text.
constexpr const char* kOnPurpose =
    "\nzelstrip keeps the DOS program's texts byte for byte, as scripts and users read them, and this table holds "
    "them to their bytes. To change a text on purpose, change it in src/texts.h and here, as CONTRIBUTING.md's "
    "\"Making a change\" tells, which also names everything that follows a text: the manual page, README.md and its "
    "picture doc/page-chart.png, and the page's reader of the summary in web/src/text.js.";

TEST(TextsTest, AreTheProgramsOwnBytes) {
  const struct {
    // Only a label for the failure message, and not unique: many rows share "an error text", so
    // the two strings that EXPECT_EQ prints are what tell such rows apart.
    const char* what;
    // Held as std::string, so the comparison goes by length and content, not by address.
    std::string text;
    // Blanks and control characters count: the summary for 364 and 36 starts with a carriage
    // return and has no line feed at its end. The version row takes its number from
    // kVersionNumber, so a new number alone does not fail it, while a change to the words around
    // it does.
    std::string bytes;
  } cases[] = {
      {"the version line", version_line(),
       "   Version " + std::string(kVersionNumber) + " -- file output with filesuffix '.PRN'\n"},
      {"the name prompt", std::string(texts::kNamePrompt), "\nEnter input file [fn.ZEL]: "},
      {"the skip factor prompt", std::string(texts::kSkipPrompt),
       "\nEnter skip factor (1 for no skip, 2 for every other line...) "},
      {"the summary", format_summary(364, 36), "\rRead 364 lines, wrote 36 lines."},
      {"the usage text", usage_text("zelstrip"),
       "Usage: zelstrip [fn skip factor]\n"
       "Strips a ZEL results file to just the raw data.\n"
       "You can specify a skip factor to reduce the number of lines.\n"},
      {"an error text", std::string(texts::kCantOpenInput), "*error* can't open input file "},
      {"an error text", std::string(texts::kCantOpenOutput), "*error* can't open output file "},
      {"an error text", std::string(texts::kCantReadInput), "*error* can't read input file "},
      {"an error text", std::string(texts::kCantWriteOutput), "*error* can't write output file "},
      {"an error text", std::string(texts::kInputLead), "*error* input file "},
      {"an error text", std::string(texts::kInputChangedTail), " changed while read"},
      {"an error text", std::string(texts::kBadSkipFactor), "*error* skip factor must be 1 to 65535"},
      {"an error text", std::string(texts::kNameTooLong), "*error* input file name too long"},
      {"an error text", std::string(texts::kNoInputName), "*error* no input file name"},
      {"an error text", std::string(texts::kNoFilterSkip),
       "*error* no skip factor: with - it goes on the command line"},
      {"an error text", std::string(texts::kCantReadAnswer), "*error* can't read standard input"},
      {"an error text", std::string(texts::kNoMemory), "*error* not enough memory"},
      {"an error text", std::string(texts::kOutputLead), "*error* output file "},
      {"an error text", std::string(texts::kIsStdout), " is standard output"},
      {"an error text", std::string(texts::kIsStderr), " is standard error"},
      {"an error text", std::string(texts::kInputIsOutput), "*error* standard input and standard output are one file"},
      {"an error text", std::string(texts::kInputIsError), "*error* standard input and standard error are one file"},
      {"the Windows console's closing line", std::string(texts::kHoldWindow), "Press a key to close this window."},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ, unlike ASSERT_EQ, lets the loop go on after a mismatch, so one run reports each
    // text that differs.
    EXPECT_EQ(c.text, c.bytes) << c.what << " is not the one the program must show." << kOnPurpose;
  }
}

}  // namespace
}  // namespace zelstrip
