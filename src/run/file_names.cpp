#include "run/file_names.h"

#include <cstddef>

namespace zelstrip {

namespace {

// How many characters each part keeps, in each form.
struct Limits {
  std::size_t work;
  std::size_t directory;
  std::size_t base;
};
constexpr Limits kCutLimits{80, 65, 8};
constexpr Limits kWholeLimits{std::string_view::npos, std::string_view::npos, std::string_view::npos};

constexpr bool is_separator(unsigned char c) { return c == '\\' || c == '/'; }

// Whether `text` is "ZEL" in any case of its letters (a bit 0x20 apart).
constexpr bool is_zel(std::string_view text) {
  return text.size() == 3 && (text[0] | 0x20) == 'z' && (text[1] | 0x20) == 'e' && (text[2] | 0x20) == 'l';
}

// The length of the UTF-8 sequence at the start of `text`, or 1 when no
// whole sequence stands there.
std::size_t character_length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = lead >= 0xc2 && lead <= 0xdf   ? 2
                        : lead >= 0xe0 && lead <= 0xef ? 3
                        : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                       : 1;
  if (n > text.size()) return 1;
  for (std::size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) return 1;
  }
  return n;
}

// The name being split, with positions counted from 1 as the scan uses them.
class WorkString {
 public:
  WorkString(std::string_view name, std::size_t limit) {
    std::size_t first = name.find_first_not_of(' ');
    if (first == std::string_view::npos) first = name.size();
    text_ = first_characters(name.substr(first), limit);
  }

  std::size_t size() const { return text_.size(); }
  unsigned char at(std::size_t k) const { return static_cast<unsigned char>(text_[k - 1]); }

  // Positions `from` to `to`, at most `limit` characters of them; empty when
  // `to` lies before `from`.
  std::string part(std::size_t from, std::size_t to, std::size_t limit) const {
    if (to < from) return {};
    return std::string(first_characters(text_.substr(from - 1, to - from + 1), limit));
  }

  // Whether the dot at `k`, with a dot before it or alone, is a last element
  // "." or ".." standing at the start, after a separator or after the drive.
  bool is_directory_reference(std::size_t k) const {
    std::size_t g = (k >= 2 && at(k - 1) == '.') ? k - 1 : k;
    return g == 1 || is_separator(at(g - 1)) || (g == 3 && at(2) == ':');
  }

 private:
  std::string_view text_;
};

}  // namespace

std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  for (; !text.empty(); ++n) text.remove_prefix(character_length(text));
  return n;
}

std::string_view first_characters(std::string_view text, std::size_t n) {
  std::size_t bytes = 0;
  for (; n > 0 && bytes < text.size(); --n) bytes += character_length(text.substr(bytes));
  return text.substr(0, bytes);
}

NameParts split_name(std::string_view name, NameForm form) {
  const Limits& limits = form == NameForm::cut ? kCutLimits : kWholeLimits;
  const WorkString w(name, limits.work);
  NameParts parts;
  bool in_directory = false;
  bool extension_taken = false;
  std::size_t end = w.size();  // last position not yet part of a component

  // What is left from `from` to the current end: the directory once a
  // separator or a directory reference has been met, the base name before.
  auto take_rest = [&](std::size_t from) {
    if (in_directory) {
      parts.directory = w.part(from, end, limits.directory);
    } else {
      parts.base = w.part(from, end, limits.base);
    }
  };

  for (std::size_t k = w.size();; --k) {
    if (k == 0) {
      take_rest(1);
      break;
    }
    const unsigned char c = w.at(k);
    if (c == '.' && !in_directory) {
      if (k == end && w.is_directory_reference(k)) {
        in_directory = true;
      } else if (!extension_taken) {
        parts.extension = w.part(k + 1, end, std::string_view::npos);
        end = k - 1;  // the extension is dropped from the paths
        extension_taken = true;
      }
    } else if (is_separator(c) && !in_directory) {
      parts.base = w.part(k + 1, end, limits.base);
      end = k;
      in_directory = true;
    } else if (c == ':' && k == 2) {
      parts.drive = w.part(1, 2, 2);
      take_rest(3);
      break;
    }
  }
  return parts;
}

std::string build_path(const NameParts& parts, std::string_view extension) {
  std::string path;
  if (!parts.drive.empty()) {
    path += parts.drive.front();
    path += ':';
  }
  if (!parts.directory.empty()) {
    path += parts.directory;
    if (!is_separator(static_cast<unsigned char>(parts.directory.back()))) path += '\\';
  }
  path += parts.base;
  path += '.';
  path += extension;
  return path;
}

DerivedPaths derive_paths(std::string_view input_name, NameForm form) {
  const NameParts parts = split_name(input_name, form);
  DerivedPaths paths;
  paths.input = build_path(parts, "ZEL");
  paths.output = build_path(parts, "PRN");
  paths.input_as_typed = is_zel(parts.extension) ? build_path(parts, parts.extension) : paths.input;
  return paths;
}

}  // namespace zelstrip
