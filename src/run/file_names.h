// The naming rule: from the name the user gave, the paths of the results
// file (".ZEL") and the raw-data file (".PRN"), DOS-style, from the text
// alone; it never fails. The cut form is DOS's: a base name keeps its first
// 8 characters, a directory its first 65, of a name's first 80. The whole
// form cuts nothing, for today's long names; within those limits both give
// the same paths.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zelstrip {

enum class NameForm { cut, whole };

struct NameParts {
  std::string drive;      // "c:" or empty; at most 2 characters
  std::string directory;  // up to and including the last separator; cut to 65
  std::string base;       // last element without its extension; cut to 8
  std::string extension;  // as given, without its dot; neither path has it
};

struct DerivedPaths {
  std::string input;   // ends in ".ZEL"
  std::string output;  // ends in ".PRN"
  // The input path with the name's own extension where that is ZEL in other
  // letters ("t.zel" gives t.zel), else the input path: what a host that
  // tells letter case apart looks for first.
  std::string input_as_typed;
};

// Names are counted in characters: a UTF-8 sequence is one character, and
// so is every byte that is not part of one, so a limit never cuts a letter
// in two and a name in a single-byte code page counts as before.
std::size_t count_characters(std::string_view text);
// The first `n` characters of `text`, or all of it.
std::string_view first_characters(std::string_view text, std::size_t n);

// Splits a name into drive, directory and base name; the extension is found
// and dropped. Leading blanks are passed over.
NameParts split_name(std::string_view name, NameForm form = NameForm::cut);

// Drive, directory (with a backslash added unless it ends in a separator),
// base name, a dot and `extension` (given without its dot).
std::string build_path(const NameParts& parts, std::string_view extension);

// Both paths of a run from the given name.
DerivedPaths derive_paths(std::string_view input_name, NameForm form = NameForm::cut);

}  // namespace zelstrip
