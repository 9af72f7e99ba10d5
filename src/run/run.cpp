#include "run/run.h"

#include <optional>
#include <string>

#include "extract/display.h"
#include "extract/extract.h"
#include "platform/file.h"
#include "run/file_names.h"
#include "run/input_rules.h"
#include "run/version.h"
#include "texts.h"

namespace zelstrip {

namespace {

constexpr std::size_t kMaxNameLength = 79;  // characters, unless the whole name names a file
constexpr std::size_t kInputBlock = std::size_t{256} * 1024;
constexpr std::size_t kOutputBuffer = std::size_t{256} * 1024;

constexpr std::string_view kFilterName = "-";  // argument 1 for standard input and output

// A text of the run's, on standard output, or on standard error where
// standard output carries the raw data (the filter form); the console
// follows it when they share a screen.
void say(Streams& s, std::string_view text, bool on_error = false) {
  if (on_error) {
    s.err.put_text(text);
    s.console.note_stderr(text);
  } else {
    s.out.put_text(text);
    s.console.note_stdout(text);
  }
}

// An error text on standard error; `subject` is shown exactly as it is.
int fail(Streams& s, int status, std::string_view text, std::string_view subject = {}) {
  say(s, std::string(text).append(subject), true);
  return status;
}

// The standard streams the run writes, output and error, may carry no byte
// into the results file or the raw-data file, nor in the filter form into
// standard input.
struct WrittenStreams {
  platform::File out = platform::standard_output();
  platform::File err = platform::standard_error();
};

// Whether the standard stream `stream` carries its bytes into `file`.
bool carries_into(const platform::File& stream, const platform::File& file) {
  return stream.carries_data() && stream.same_file_as(file);
}

// A refusal for the standard streams: its text, and the streams not to write.
struct StreamSlip {
  std::string text;
  bool output_holds = false;  // standard output is a file the run protects
  bool error_holds = false;   // standard error is one
};

// The file form, before anything is opened for writing: standard output or
// error is the results file that `input` has open, or the raw-data file at
// `output_path`.
std::optional<StreamSlip> file_form_slip(const platform::File& input, std::string_view input_name,
                                         const std::string& output_path) {
  const WrittenStreams w;
  auto is_input = [&](const platform::File& stream) { return carries_into(stream, input); };
  auto is_output = [&](const platform::File& stream) {
    return stream.carries_data() && platform::names_open_file(output_path, stream);
  };
  StreamSlip slip;
  slip.output_holds = is_input(w.out) || is_output(w.out);
  slip.error_holds = is_input(w.err) || is_output(w.err);
  if (!slip.output_holds && !slip.error_holds) return std::nullopt;
  const platform::File& stream = slip.output_holds ? w.out : w.err;
  slip.text = is_input(stream) ? std::string(texts::kInputLead).append(input_name)
                               : std::string(texts::kOutputLead).append(output_path);
  slip.text += slip.output_holds ? texts::kIsStdout : texts::kIsStderr;
  return slip;
}

// The filter form: standard output or error is standard input.
std::optional<StreamSlip> filter_form_slip() {
  const platform::File in = platform::standard_input();
  const WrittenStreams w;
  StreamSlip slip{{}, carries_into(w.out, in), carries_into(w.err, in)};
  if (!slip.output_holds && !slip.error_holds) return std::nullopt;
  slip.text = slip.output_holds ? texts::kInputIsOutput : texts::kInputIsError;
  return slip;
}

// In the filter form, standard error carries its texts into the raw data
// (`> F 2>&1`, `2>&1 | ...`): the run then writes the data alone, and an
// error text only after them.
bool texts_join_the_data() {
  const WrittenStreams w;
  return carries_into(w.err, w.out);
}

// Refuses the run before anything is written to a protected file: what
// standard output holds for it is dropped, and the error text goes to the
// first of standard error, standard output and the screen that is none.
int refuse(Streams& s, const StreamSlip& slip) {
  if (slip.output_holds) s.out.discard();
  if (!slip.error_holds) return fail(s, kExitRefused, slip.text);
  if (!slip.output_holds) {
    say(s, slip.text);
  } else {
    for (char c : slip.text) s.console.put_char(c);
  }
  return kExitRefused;
}

// Reads an answer after its prompt; the console notes the Enter of a line
// typed for it. Empty when standard input cannot be read (its end is an
// answer, a failed read none).
template <typename Rule>
auto read_answer(Streams& s, Rule rule) -> std::optional<decltype(rule(s.in))> {
  const std::size_t reads_before = s.in.reads();
  auto answer = rule(s.in);
  if (s.input_is_terminal && s.in.reads() != reads_before) s.console.note_line_typed();
  if (s.in.failed()) return std::nullopt;
  return answer;
}

// The paths of the whole name when its results file exists, else those of
// the cut name, as DOS found them; a name past the DOS limit has only its
// whole form.
DerivedPaths choose_paths(std::string_view input_name) {
  DerivedPaths whole = derive_paths(input_name, NameForm::whole);
  if (count_characters(input_name) > kMaxNameLength) return whole;
  DerivedPaths cut = derive_paths(input_name, NameForm::cut);
  if (whole.input != cut.input && platform::file_exists(whole.input)) return whole;
  return cut;
}

// The input name: argument 1 when given, else the answer to the name prompt;
// empty when standard input cannot be read. A name past the DOS limit is
// taken only when its whole form names a file.
std::optional<Word> obtain_input_name(Streams& s, std::optional<std::string_view> argument) {
  std::optional<Word> name;
  if (argument) {
    name = Word{WordStatus::ok, std::string(*argument)};
  } else {
    say(s, texts::kNamePrompt);
    const std::size_t max_bytes = platform::max_path_bytes();
    name = read_answer(s, [max_bytes](platform::TextReader& in) { return read_word(in, max_bytes); });
  }
  if (name && name->status == WordStatus::ok && count_characters(name->text) > kMaxNameLength &&
      !platform::file_exists(derive_paths(name->text, NameForm::whole).input)) {
    return Word{WordStatus::too_long, {}};
  }
  return name;
}

// The skip factor: argument 2 when given, else the answer to its prompt;
// empty when standard input cannot be read.
std::optional<SkipFactor> obtain_skip_factor(Streams& s, std::optional<std::string_view> argument) {
  if (argument) return parse_skip_factor(*argument);
  say(s, texts::kSkipPrompt);
  return read_answer(s, [](platform::TextReader& in) { return read_skip_factor(in); });
}

// One extraction: its files, and the names that its error texts show.
struct Extraction {
  platform::TextReader& reader;
  std::string_view input_name;
  platform::TextWriter& writer;
  platform::File& output;
  std::string_view output_name;
  std::uint16_t skip_factor;
  platform::Console& console;  // where the dots go
  bool filter;                 // the summary goes to standard error
  bool summary = true;         // false where it would join the data
};

// Copies the section into the raw-data file and reports as the run's last
// word. Both files are complete and closed on return.
int extract_and_report(Streams& s, const Extraction& x) {
  ExtractResult result = extract_section(x.reader, x.writer, x.skip_factor, x.console);
  // A file changed while read, cut short too, is named so, not unreadable.
  const bool changed = x.reader.changed();

  // The raw data is complete before anything else is reported.
  bool written = result.end != ExtractEnd::write_failed && x.writer.flush();
  written = x.output.close() && written;
  if (!written) return fail(s, kExitFileError, texts::kCantWriteOutput, x.output_name);
  if (changed) {
    return fail(s, kExitFileError, texts::kInputLead, std::string(x.input_name).append(texts::kInputChangedTail));
  }
  if (result.end == ExtractEnd::read_failed) return fail(s, kExitFileError, texts::kCantReadInput, x.input_name);
  if (x.summary) {
    show_summary(x.filter ? s.err : s.out, s.console, result.totals.lines_read, result.totals.lines_written);
  }
  return kExitOk;
}

// The filter form, `-` alone as argument 1: the results file is standard
// input and the raw data goes to standard output, alone; the skip factor is
// on the command line. The dots go to the console, but not where standard
// output is the screen itself, among the data.
int run_filter(Streams& s, std::size_t n, std::span<const std::string_view> args, bool texts_in_data) {
  if (n < 2) return fail(s, kExitRefused, texts::kNoFilterSkip);
  const SkipFactor skip = parse_skip_factor(args[2]);
  if (skip.status != NumberStatus::ok) return fail(s, kExitRefused, texts::kBadSkipFactor);
  // A stream the process was started without stands on the null device.
  if (s.missing.input) return fail(s, kExitFileError, texts::kCantOpenInput, kFilterName);
  if (s.missing.output) return fail(s, kExitFileError, texts::kCantOpenOutput, kFilterName);
  platform::File input = platform::standard_input();
  platform::File output = platform::standard_output();
  platform::TextReader reader(input, kInputBlock);
  platform::TextWriter writer(output, kOutputBuffer);
  if (!reader.has_buffer() || !writer.has_buffer()) return fail(s, kExitFileError, texts::kNoMemory);
  platform::Console no_screen;
  platform::Console& console = s.output_is_terminal ? no_screen : s.console;
  return extract_and_report(
      s, {reader, kFilterName, writer, output, kFilterName, skip.value, console, true, !texts_in_data});
}

// Argument i, where the command line has it.
std::optional<std::string_view> argument(std::span<const std::string_view> args, std::size_t i) {
  if (i < args.size()) return args[i];
  return std::nullopt;
}

// The file form, from the name and the skip factor on.
int run_file_form(Streams& s, const std::string& input_name, std::uint16_t skip_factor) {
  const DerivedPaths paths = choose_paths(input_name);
  // The extension as typed is looked for first; where that name leads to no
  // file (a link to nothing), the match is the derived path's.
  platform::File input = platform::open_for_reading(paths.input_as_typed);
  if (!input.is_open() && paths.input_as_typed != paths.input) input = platform::open_for_reading(paths.input);
  if (!input.is_open()) return fail(s, kExitFileError, texts::kCantOpenInput, input_name);
  if (const std::optional<StreamSlip> slip = file_form_slip(input, input_name, paths.output)) return refuse(s, *slip);
  // The buffers first, so that want of memory empties no raw-data file.
  platform::File output;
  platform::TextReader reader(input, kInputBlock);
  platform::TextWriter writer(output, kOutputBuffer);
  if (!reader.has_buffer() || !writer.has_buffer()) return fail(s, kExitFileError, texts::kNoMemory);
  output = platform::create_for_writing(paths.output, input);
  if (!output.is_open()) return fail(s, kExitFileError, texts::kCantOpenOutput, paths.output);
  return extract_and_report(s, {reader, input_name, writer, output, paths.output, skip_factor, s.console, false});
}

}  // namespace

std::string version_line() {
  std::string line(texts::kVersionLead);
  line += kVersionNumber;
  line += texts::kVersionTail;
  return line;
}

std::string usage_text(std::string_view program) {
  std::string usage(texts::kUsageLead);
  usage += program;
  usage += texts::kUsageTail;
  return usage;
}

std::string help_text(std::string_view program) {
  std::string help(texts::kUsageLead);
  help += program;
  help += texts::kHelpForms;
  help += program;
  help += texts::kHelpTail;
  return help;
}

int run(std::span<const std::string_view> args, Streams& s) {
  const std::size_t n = !args.empty() ? args.size() - 1 : 0;
  const std::string_view program = args.empty() ? std::string_view() : args[0];

  if (n > 2) {
    say(s, usage_text(program));
    return kExitRefused;
  }
  if (n == 1 && (args[1] == "-h" || args[1] == "--help" || args[1] == "/?")) {
    say(s, help_text(program));
    return kExitOk;
  }
  const bool filter = n >= 1 && args[1] == kFilterName;
  if (filter) {
    if (const std::optional<StreamSlip> slip = filter_form_slip()) return refuse(s, *slip);
    const bool texts_in_data = texts_join_the_data();
    if (!texts_in_data) say(s, version_line(), true);
    return run_filter(s, n, args, texts_in_data);
  }
  say(s, version_line());
  if (n == 1 && args[1] == "--version") return kExitOk;

  const std::optional<Word> name = obtain_input_name(s, argument(args, 1));
  if (!name) return fail(s, kExitFileError, texts::kCantReadAnswer);
  if (name->status == WordStatus::none) return fail(s, kExitRefused, texts::kNoInputName);
  if (name->status == WordStatus::too_long) return fail(s, kExitRefused, texts::kNameTooLong);
  const std::optional<SkipFactor> skip = obtain_skip_factor(s, argument(args, 2));
  if (!skip) return fail(s, kExitFileError, texts::kCantReadAnswer);
  if (skip->status != NumberStatus::ok) return fail(s, kExitRefused, texts::kBadSkipFactor);
  return run_file_form(s, name->text, skip->value);
}

}  // namespace zelstrip
