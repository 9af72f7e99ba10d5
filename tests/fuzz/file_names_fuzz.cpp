// Fuzzes the naming rule: any name of up to a few hundred bytes gives, in
// each form, two paths that keep the rule's shape, whatever bytes it holds;
// the whole form cuts nothing and agrees with the cut form within its limits.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "run/file_names.h"

namespace {

using zelstrip::fuzz::check;

constexpr std::size_t kMaxName = 400;
constexpr std::size_t kWorkLength = 80;  // what the rule looks at past the blanks

void check_name(std::string_view name) {
  const zelstrip::NameParts parts = zelstrip::split_name(name);
  const zelstrip::DerivedPaths paths = zelstrip::derive_paths(name);

  check(paths.input.ends_with(".ZEL"), "input path does not end in .ZEL");
  check(paths.output.ends_with(".PRN"), "output path does not end in .PRN");
  const std::size_t stem = paths.input.size() - 3;
  check(paths.output.size() == paths.input.size() && paths.output.compare(0, stem, paths.input, 0, stem) == 0,
        "the two paths differ before their extensions");
  check(zelstrip::build_path(parts, "ZEL") == paths.input, "derive_paths differs from its parts");

  // The limits count letters; a cut never leaves half a UTF-8 letter.
  check(zelstrip::count_characters(parts.drive) <= 2, "drive longer than 2");
  check(zelstrip::count_characters(parts.directory) <= 65, "directory longer than 65");
  check(zelstrip::count_characters(parts.base) <= 8, "base longer than 8");

  // The parts are pieces of the name, in order: the drive and the directory
  // from its start, the base name after them, free of separators.
  std::size_t first = name.find_first_not_of(' ');
  std::string_view work = first == std::string_view::npos ? std::string_view{} : name.substr(first);
  work = zelstrip::first_characters(work, kWorkLength);
  check(parts.drive.empty() || (parts.drive.size() == 2 && parts.drive[1] == ':' && work.starts_with(parts.drive)),
        "drive is not the name's first two characters ending in ':'");
  const std::string_view after_drive = work.substr(parts.drive.size());
  check(after_drive.starts_with(parts.directory), "directory does not follow the drive");
  check(parts.base.find_first_of("\\/") == std::string::npos, "base holds a separator");
  if (!parts.base.empty()) {
    const std::size_t at = parts.drive.size() + parts.directory.size();
    const std::size_t found = work.find(parts.base, at);
    check(found != std::string_view::npos, "base is not in the name after the directory");
    const std::size_t directory_letters = zelstrip::count_characters(parts.directory);
    if (directory_letters < 65) check(found == at, "base does not follow the directory");
    // A base name cut short of 8 characters ends where the extension or
    // the name does.
    const std::size_t after = at + parts.base.size();
    if (directory_letters < 65 && zelstrip::count_characters(parts.base) < 8 && after < work.size()) {
      check(work[after] == '.', "base ends before the extension");
    }
    // The base name is whole letters of the name: the letters after it are
    // what they were in the name.
    if (directory_letters < 65) {
      check(zelstrip::count_characters(work.substr(at)) ==
                zelstrip::count_characters(parts.base) + zelstrip::count_characters(work.substr(after)),
            "base cuts a letter in two");
    }
  }

  // Blanks before the name, and what lies past the work length, change nothing.
  const zelstrip::DerivedPaths blanked = zelstrip::derive_paths("   " + std::string(name));
  check(blanked.input == paths.input && blanked.output == paths.output, "leading blanks change the paths");
  const zelstrip::NameParts blanked_parts = zelstrip::split_name(" " + std::string(name));
  check(blanked_parts.drive == parts.drive && blanked_parts.directory == parts.directory &&
            blanked_parts.base == parts.base,
        "leading blanks change the parts");
  check(zelstrip::derive_paths(work).input == paths.input, "bytes past the first 80 change the paths");

  // A derived path, given as the name, names itself.
  check(zelstrip::derive_paths(paths.input).input == paths.input, "the input path does not derive itself");
  check(zelstrip::derive_paths(paths.output).input == paths.input, "the output path does not derive the input path");
}

// The whole form: the cut form's drive, every letter of the directory and
// base name, and the cut form's paths for a name within the cut limits.
void check_whole_name(std::string_view name) {
  using zelstrip::count_characters;
  using zelstrip::NameForm;
  const zelstrip::NameParts whole = zelstrip::split_name(name, NameForm::whole);
  const zelstrip::NameParts cut = zelstrip::split_name(name, NameForm::cut);
  const zelstrip::DerivedPaths paths = zelstrip::derive_paths(name, NameForm::whole);

  check(paths.input.ends_with(".ZEL") && paths.output.ends_with(".PRN"), "whole paths lack their extensions");
  const std::size_t stem = paths.input.size() - 3;
  check(paths.output.size() == paths.input.size() && paths.output.compare(0, stem, paths.input, 0, stem) == 0,
        "the two whole paths differ before their extensions");
  check(zelstrip::build_path(whole, "ZEL") == paths.input, "whole paths differ from their parts");
  check(whole.drive == cut.drive, "the two forms find different drives");

  // Drive, directory and base name follow each other in the name, whole.
  std::size_t first = name.find_first_not_of(' ');
  const std::string_view work = first == std::string_view::npos ? std::string_view{} : name.substr(first);
  check(work.starts_with(whole.drive), "whole drive does not start the name");
  const std::string_view after_drive = work.substr(whole.drive.size());
  check(after_drive.starts_with(whole.directory), "whole directory does not follow the drive");
  check(after_drive.substr(whole.directory.size()).starts_with(whole.base), "whole base does not follow the directory");
  // What follows the base name is nothing, or its extension, or a last
  // element that names a directory.
  const std::string_view rest = after_drive.substr(whole.directory.size() + whole.base.size());
  check(rest.find_first_of("\\/") == std::string_view::npos, "a separator after the whole base");

  // Within the cut limits the forms agree; past them the cut parts are the
  // first letters of the whole ones.
  const bool within = count_characters(work) <= kWorkLength && count_characters(whole.directory) <= 65 &&
                      count_characters(whole.base) <= 8;
  if (within) {
    check(zelstrip::derive_paths(name, NameForm::cut).input == paths.input, "the forms differ within the limits");
  }
  if (count_characters(work) <= kWorkLength && count_characters(whole.directory) <= 65) {
    check(cut.directory == whole.directory, "the cut form changes a short directory");
    check(cut.base == zelstrip::first_characters(whole.base, 8), "the cut base is not the whole one's start");
  }

  // A whole path, given as the name, names itself in the whole form.
  check(zelstrip::derive_paths(paths.input, NameForm::whole).input == paths.input,
        "the whole input path does not derive itself");
  check(zelstrip::derive_paths(paths.output, NameForm::whole).input == paths.input,
        "the whole output path does not derive the whole input path");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxName) size = kMaxName;
  const std::string_view name{reinterpret_cast<const char*>(data), size};
  check_name(name.substr(0, 100));
  check_whole_name(name);
  return 0;
}
