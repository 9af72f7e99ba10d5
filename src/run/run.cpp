#include "run/run.h"

#include <optional>
#include <string>

#include "extract/display.h"
#include "extract/extract.h"
#include "platform/platform.h"
#include "run/file_names.h"
#include "run/input_rules.h"
#include "run/version.h"

namespace zelstrip {

namespace {

constexpr std::size_t kMaxNameLength = 79;  // characters, unless the whole name names a file
constexpr std::size_t kInputBlock = std::size_t{256} * 1024;
constexpr std::size_t kOutputBuffer = std::size_t{256} * 1024;

constexpr std::string_view kVersionLead = "   Version ";
constexpr std::string_view kVersionTail = " -- file output with filesuffix '.PRN'\n";
constexpr std::string_view kNamePrompt = "\nEnter input file [fn.ZEL]: ";
constexpr std::string_view kSkipPrompt =
    "\nEnter skip factor (1 for no skip, 2 for every other line...) ";

// Standard output text, which the console follows when they share a screen.
void say(Streams& s, std::string_view text) {
  s.out.put_text(text);
  s.console.note_stdout(text);
}

// An error text on standard error; `subject` is shown exactly as it is.
int fail(Streams& s, int status, std::string_view text, std::string_view subject = {}) {
  std::string message(text);
  message += subject;
  s.err.put_text(message);
  s.console.note_stderr(message);
  return status;
}

void show_usage(Streams& s, std::string_view program) {
  std::string usage = "Usage: ";
  usage += program;
  usage +=
      " [fn skip factor]\n"
      "Strips a ZEL results file to just the raw data.\n"
      "You can specify a skip factor to reduce the number of lines.\n";
  say(s, usage);
}

// Reads an answer after its prompt. An answer typed at the terminal ends
// with Enter, which takes the cursor to the start of the next row; an answer
// already typed on an earlier line is taken without a new one.
template <typename Rule>
auto read_answer(Streams& s, Rule rule) {
  const std::size_t reads_before = s.in.reads();
  auto answer = rule(s.in);
  if (s.input_is_terminal && s.in.reads() != reads_before) s.console.note_line_typed();
  return answer;
}

// The paths of a run: those of the whole name when its results file exists,
// else those of the cut name, as DOS found them. The two agree for a name
// within the cut limits. A name past the DOS limit, which DOS refused, has
// only its whole form.
DerivedPaths choose_paths(std::string_view input_name) {
  DerivedPaths whole = derive_paths(input_name, NameForm::whole);
  if (count_characters(input_name) > kMaxNameLength) return whole;
  DerivedPaths cut = derive_paths(input_name, NameForm::cut);
  if (whole.input != cut.input && platform::file_exists(whole.input)) return whole;
  return cut;
}

// The input name: argument 1 when given, else the answer to the name prompt.
// A name past the DOS limit is taken only when its whole form names a file.
Word obtain_input_name(Streams& s, std::optional<std::string_view> argument) {
  Word name;
  if (argument) {
    name = {WordStatus::ok, std::string(*argument)};
  } else {
    say(s, kNamePrompt);
    const std::size_t max_bytes = platform::max_path_bytes();
    name = read_answer(s, [max_bytes](platform::TextReader& in) { return read_word(in, max_bytes); });
  }
  if (name.status == WordStatus::ok && count_characters(name.text) > kMaxNameLength &&
      !platform::file_exists(derive_paths(name.text, NameForm::whole).input)) {
    return {WordStatus::too_long, {}};
  }
  return name;
}

}  // namespace

int run(std::span<const std::string_view> args, Streams& s) {
  const std::size_t n = !args.empty() ? args.size() - 1 : 0;
  const std::string_view program = args.empty() ? std::string_view() : args[0];

  if (n > 2) {
    show_usage(s, program);
    return kExitRefused;
  }
  if (n == 1 && (args[1] == "-h" || args[1] == "--help" || args[1] == "/?")) {
    show_usage(s, program);
    return kExitOk;
  }
  std::string version_line(kVersionLead);
  version_line += kVersionNumber;
  version_line += kVersionTail;
  say(s, version_line);
  if (n == 1 && args[1] == "--version") return kExitOk;

  Word name = obtain_input_name(s, n >= 1 ? std::optional<std::string_view>(args[1]) : std::nullopt);
  if (name.status == WordStatus::none) return fail(s, kExitRefused, "*error* no input file name");
  if (name.status == WordStatus::too_long) return fail(s, kExitRefused, "*error* input file name too long");
  const std::string input_name = std::move(name.text);

  SkipFactor skip;
  if (n == 2) {
    skip = parse_skip_factor(args[2]);
  } else {
    say(s, kSkipPrompt);
    skip = read_answer(s, [](platform::TextReader& in) { return read_skip_factor(in); });
  }
  if (skip.status != NumberStatus::ok) return fail(s, kExitRefused, "*error* skip factor must be 1 to 65535");

  const DerivedPaths paths = choose_paths(input_name);
  platform::File input = platform::open_for_reading(paths.input);
  if (!input.is_open()) return fail(s, kExitFileError, "*error* can't open input file ", input_name);
  platform::File output = platform::create_for_writing(paths.output, input);
  if (!output.is_open()) return fail(s, kExitFileError, "*error* can't open output file ", paths.output);

  platform::TextReader reader(input, kInputBlock);
  platform::TextWriter writer(output, kOutputBuffer);
  ExtractResult result = extract_section(reader, writer, skip.value, s.console);

  // The raw-data file is complete before anything else is reported.
  bool written = result.end != ExtractEnd::write_failed && writer.flush();
  written = output.close() && written;
  if (!written) return fail(s, kExitFileError, "*error* can't write output file ", paths.output);
  if (result.end == ExtractEnd::read_failed) {
    return fail(s, kExitFileError, "*error* can't read input file ", input_name);
  }
  show_summary(s.out, s.console, result.totals.lines_read, result.totals.lines_written);
  return kExitOk;
}

}  // namespace zelstrip
