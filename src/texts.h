// The program's texts, each in this one place, for the program and its
// tests. The DOS program's keep its bytes and zelstrip's own its manner;
// tests/texts_test.cpp holds all but the help text to their bytes, and
// CONTRIBUTING.md ("Making a change") tells how one is changed. A line ends
// in "\n", which text mode writes as CR LF. The header needs nothing but
// <string_view>, so that every layer may take it.
#pragma once

#include <string_view>

namespace zelstrip::texts {

// The version line: kVersionLead, the version number, kVersionTail.
inline constexpr std::string_view kVersionLead = "   Version ";
inline constexpr std::string_view kVersionTail = " -- file output with filesuffix '.PRN'\n";

// The prompts, each on a row of its own, the answer typed after it.
inline constexpr std::string_view kNamePrompt = "\nEnter input file [fn.ZEL]: ";
inline constexpr std::string_view kSkipPrompt = "\nEnter skip factor (1 for no skip, 2 for every other line...) ";

// The summary, the run's last word, with no line end: kSummaryLead, the
// lines read, kSummaryMiddle, the lines written, kSummaryTail. Its CR takes
// it over the row of dots.
inline constexpr std::string_view kSummaryLead = "\rRead ";
inline constexpr std::string_view kSummaryMiddle = " lines, wrote ";
inline constexpr std::string_view kSummaryTail = " lines.";

// The usage text, for a command line the program cannot take: kUsageLead,
// argument 0, kUsageTail.
inline constexpr std::string_view kUsageLead = "Usage: ";
inline constexpr std::string_view kUsageTail =
    " [fn skip factor]\n"
    "Strips a ZEL results file to just the raw data.\n"
    "You can specify a skip factor to reduce the number of lines.\n";

// The help text of -h, --help and /?, zelstrip's own: kUsageLead, argument
// 0, kHelpForms, argument 0, kHelpTail.
inline constexpr std::string_view kHelpForms = " [fn [skip]]\n       ";
inline constexpr std::string_view kHelpTail =
    " - skip\n"
    "Strips a ZEL results file to just the raw data.\n"
    "\n"
    "  fn      the results file: fn.ZEL is read and fn.PRN is written beside it,\n"
    "          whatever extension fn has\n"
    "  skip    the skip factor, 1 to 65535: every skip-th data line is kept\n"
    "          (1 keeps them all); a word without digits means 1\n"
    "  -       read the results file from standard input and write the raw data\n"
    "          to standard output; skip must follow\n"
    "  What the command line leaves out is asked for at the keyboard.\n"
    "\n"
    "  -h, --help   show this help and exit\n"
    "  --version    show the version line and exit\n"
    "\n"
    "Exit status: 0 success, 1 a file cannot be opened, read or written,\n"
    "2 the command line or an answer is refused.\n"
    "For the whole manual, see zelstrip(1).\n";

// The error texts, on standard error with no line end. One that ends in a
// blank is followed by the name or the path it is about, as it stands.
inline constexpr std::string_view kCantOpenInput = "*error* can't open input file ";
inline constexpr std::string_view kCantOpenOutput = "*error* can't open output file ";
inline constexpr std::string_view kCantReadInput = "*error* can't read input file ";
inline constexpr std::string_view kCantWriteOutput = "*error* can't write output file ";
// The texts about a file by its name or path: kInputLead and the name, or
// kOutputLead and the path, then what is wrong with it.
inline constexpr std::string_view kInputLead = "*error* input file ";
inline constexpr std::string_view kOutputLead = "*error* output file ";
// A results file that another program changed while it was read.
inline constexpr std::string_view kInputChangedTail = " changed while read";
inline constexpr std::string_view kBadSkipFactor = "*error* skip factor must be 1 to 65535";
inline constexpr std::string_view kNameTooLong = "*error* input file name too long";
inline constexpr std::string_view kNoInputName = "*error* no input file name";
inline constexpr std::string_view kNoFilterSkip = "*error* no skip factor: with - it goes on the command line";
inline constexpr std::string_view kCantReadAnswer = "*error* can't read standard input";
inline constexpr std::string_view kNoMemory = "*error* not enough memory";
// A standard stream that is the raw-data file or the results file.
inline constexpr std::string_view kIsStdout = " is standard output";
inline constexpr std::string_view kIsStderr = " is standard error";
// In the filter form, a standard stream the run writes that is its input.
inline constexpr std::string_view kInputIsOutput = "*error* standard input and standard output are one file";
inline constexpr std::string_view kInputIsError = "*error* standard input and standard error are one file";

// The last line of a console window that Explorer opened for the run.
inline constexpr std::string_view kHoldWindow = "Press a key to close this window.";

}  // namespace zelstrip::texts
