// The naming rule: from the name the user gave, the path of the results file
// (extension ".ZEL") and of the raw-data file (extension ".PRN"). It works on
// the text alone, DOS-style, and never fails; opening the paths is separate.
#pragma once

#include <string>
#include <string_view>

namespace zelstrip {

struct NameParts {
  std::string drive;      // "c:" or empty; at most 2 characters
  std::string directory;  // up to and including the last separator; at most 65
  std::string base;       // last element without its extension; at most 8
};

struct DerivedPaths {
  std::string input;   // ends in ".ZEL"
  std::string output;  // ends in ".PRN"
};

// Splits a name into drive, directory and base name; the extension is found
// and dropped. Leading blanks are passed over.
NameParts split_name(std::string_view name);

// Drive, directory (with a backslash added unless it ends in a separator),
// base name, a dot and `extension` (given without its dot).
std::string build_path(const NameParts& parts, std::string_view extension);

// Both paths of a run from the given name.
DerivedPaths derive_paths(std::string_view input_name);

}  // namespace zelstrip
