// The chart's view of a .PRN, for the page: a WebAssembly module of its own
// (not the program), fed the .PRN's bytes as they are written, in pieces cut
// anywhere, in memory bounded by the chart and not by the file. Every data
// line counts.
//
// A line's fields are split at runs of blanks, tabs, commas, semicolons and
// CRs; a line with none is passed over. The first line with fields sets the
// number of columns (at most kMaxColumns). A column is numeric while every
// field of it is a decimal number, [+-]digits[.digits][(e|E)[+-]digits]
// with at least one digit before the e, of a finite value, read as
// JavaScript's Number() reads it (correctly rounded); a field of more than
// kTokenBytes bytes is taken for no number. Lines go into at most
// kMaxBuckets buckets of equal size: the size starts at one line and
// doubles, pairs of buckets merging, whenever one more would be needed. Each
// bucket keeps, for each column, the statistics kLayout names: its count of
// values, the first and the last value, and the least and the greatest, each
// with the line (counted from 0, lines with fields only) where it first
// stands. The first kTableLines lines with fields are kept as their fields,
// for the page's table, as far as kTableBytes and kTableFields go (a field
// is cut where the text runs out). The column names come from the start of
// the results file: the words of the first comment line of its section with
// as many words as there are columns, the lines told apart by the
// extractor's own line rule (extract/line_rule.h).
//
// The page writes the next bytes at reduce_input(), at most reduce_room()
// of them, and calls reduce_feed(n); the module keeps a field that a piece
// cuts until the next. reduce_end() ends the .PRN; then the getters give the
// figures, and reduce_names() the names.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "extract/line_rule.h"

namespace {

constexpr int kMaxBuckets = 4096;
constexpr int kMaxColumns = 32;
constexpr char kLayout[] = "count first last min max minAt maxAt";
constexpr int kFields = 7;  // the words of kLayout
constexpr int kWidth = kMaxColumns * kFields;
constexpr int kTokenBytes = 4096;
// The page feeds its 8 MiB buffers in pieces of 1 MiB.
constexpr int kInputBytes = (1 << 20) + kTokenBytes;
constexpr int kTableLines = 10;
constexpr int kTableBytes = 1 << 16;
constexpr int kTableFields = 1024;

double stats[kMaxBuckets * kWidth];
alignas(16) unsigned char input[kInputBytes + 1];  // and a line end after the bytes scanned

struct Reducer {
  int columns = kMaxColumns;  // until the first line with fields has ended
  bool numeric[kMaxColumns];
  double lines = 0;      // lines with fields
  double size = 1;       // lines per bucket
  int buckets = 0;       // in use, the last one perhaps not yet full
  double in_bucket = 1;  // lines in the last bucket (as if full: none yet)
  // The line under way when a piece ends: its next column, its index (-1
  // while it has no field) and bucket.
  int column = 0;
  double index = -1;
  double* bucket = nullptr;
  int kept = 0;             // bytes of a cut field at the start of input
  bool long_field = false;  // the rest of a field longer than kTokenBytes comes
};

struct Table {
  int rows = 0;
  int fields = 0;
  int used = 0;  // bytes of text
  bool in_field = false;
  bool row_has_fields = false;
  int row_ends[kTableLines];     // fields up to the end of each row
  int field_ends[kTableFields];  // text up to the end of each field
  unsigned char text[kTableBytes];
};

Reducer r;
Table table;
int names[2 * kMaxColumns];  // start and end of each name in input

// Powers of ten that a double holds exactly.
constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void merge_into(double* to, const double* from) {
  const double* next = from + kWidth;
  if (next[0] == 0 || from[0] == 0) {
    const double* source = next[0] == 0 ? from : next;
    for (int f = 0; f < kFields; ++f) to[f] = source[f];
    return;
  }
  double count = from[0] + next[0];
  double first = from[1];
  double last = next[2];
  double min = from[3];
  double max = from[4];
  double min_at = from[5];
  double max_at = from[6];
  if (next[3] < min) {
    min = next[3];
    min_at = next[5];
  }
  if (next[4] > max) {
    max = next[4];
    max_at = next[6];
  }
  to[0] = count;
  to[1] = first;
  to[2] = last;
  to[3] = min;
  to[4] = max;
  to[5] = min_at;
  to[6] = max_at;
}

// Pairs of buckets become one: the size doubles.
void halve() {
  for (int b = 0; b < kMaxBuckets / 2; ++b) {
    for (int c = 0; c < r.columns; ++c) {
      merge_into(stats + b * kWidth + c * kFields, stats + 2 * b * kWidth + c * kFields);
    }
  }
  std::memset(stats + (kMaxBuckets / 2) * kWidth, 0, sizeof(double) * (kMaxBuckets / 2) * kWidth);
  r.size *= 2;
}

void add(double* s, double value, double index) {
  if (s[0] == 0) {
    s[1] = s[2] = s[3] = s[4] = value;
    s[5] = s[6] = index;
  } else {
    s[2] = value;
    if (value < s[3]) {
      s[3] = value;
      s[5] = index;
    }
    if (value > s[4]) {
      s[4] = value;
      s[6] = index;
    }
  }
  s[0] += 1;
}

// A decimal number's digits as they are read: the first 16 significant
// ones in `mantissa`, and the power of ten that it stands for.
struct Decimal {
  std::uint64_t mantissa = 0;
  int digits = 0;  // significant digits seen
  int scale = 0;   // the power of ten the mantissa stands for
  int seen = 0;    // digits before the e, leading zeros too
};

// Takes the next digit, of the whole part or of the fraction.
void take_digit(Decimal& number, unsigned d, bool fraction) {
  ++number.seen;
  if (number.mantissa == 0 && d == 0) {
    if (fraction) --number.scale;
    return;
  }
  if (number.digits < 16) {
    number.mantissa = number.mantissa * 10 + d;
    if (fraction) --number.scale;
  } else if (!fraction) {
    ++number.scale;
  }
  ++number.digits;
}

// The exponent after an e at `p`, its sign too, up to 100000 in size, into
// `exponent`. Returns its end, or null where no digit follows.
const unsigned char* read_exponent(const unsigned char* p, const unsigned char* end, int& exponent) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const unsigned char* digits = p;
  exponent = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
  }
  if (negative) exponent = -exponent;
  return p == digits ? nullptr : p;
}

// The value of `number`, the text [text, end) spells: at once where a double
// holds it exactly that way, else through strtod, correctly rounded.
double decimal_value(const Decimal& number, const unsigned char* text, const unsigned char* end) {
  if (number.mantissa == 0) return 0;
  if (number.digits <= 15 && number.scale >= -22 && number.scale <= 22) {
    const auto m = static_cast<double>(number.mantissa);  // exact: below 2^53
    return number.scale < 0 ? m / kExact[-number.scale] : m * kExact[number.scale];
  }
  char token[kTokenBytes + 1];
  const auto length = static_cast<std::size_t>(end - text);
  std::memcpy(token, text, length);
  token[length] = '\0';
  return std::fabs(std::strtod(token, nullptr));
}

// The number that [p, end) spells, if it is one.
bool read_number(const unsigned char* p, const unsigned char* end, double& value) {
  if (end - p > kTokenBytes) return false;
  const unsigned char* text = p;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  Decimal number;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) take_digit(number, *p - '0', false);
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p) take_digit(number, *p - '0', true);
  }
  if (number.seen == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    int exponent = 0;
    p = read_exponent(p + 1, end, exponent);
    if (p == nullptr) return false;
    number.scale += exponent;
  }
  if (p != end) return false;
  value = decimal_value(number, text, end);
  if (negative) value = -value;
  return std::isfinite(value);
}

// What a byte is to the scanner: part of a field, the end of one, or the
// end of the line.
enum class ByteClass : std::uint8_t { text, separator, newline };
constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> of{};
  for (unsigned char c : {' ', '\t', ',', ';', '\r'}) of[c] = ByteClass::separator;
  of[static_cast<unsigned char>('\n')] = ByteClass::newline;
  return of;
}();
constexpr bool is_text(unsigned char c) { return kClasses[c] == ByteClass::text; }

// The bucket of the next line with fields, which `index` is then given.
double* next_line(double& index) {
  index = r.lines;
  r.lines += 1;
  if (r.in_bucket == r.size) {
    if (r.buckets == kMaxBuckets) {
      halve();
      r.buckets = kMaxBuckets / 2;
    }
    ++r.buckets;
    r.in_bucket = 0;
  }
  ++r.in_bucket;
  return stats + (r.buckets - 1) * kWidth;
}

// Reads the field at `p` as a number into `value`, the common forms
// ([+-]digits[.digits], at most 15 digits) in the same pass that finds the
// field's end, every other through read_number. Returns the field's end;
// `ok` says whether it was a number.
const unsigned char* field_number(const unsigned char* p, double& value, bool& ok) {
  const unsigned char* field = p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  std::uint64_t mantissa = 0;
  int digits = 0;
  unsigned d = 0;
  while ((d = static_cast<unsigned>(*p) - '0') <= 9) {
    mantissa = mantissa * 10 + d;
    ++digits;
    ++p;
  }
  int fraction = 0;
  if (*p == '.') {
    ++p;
    while ((d = static_cast<unsigned>(*p) - '0') <= 9) {
      mantissa = mantissa * 10 + d;
      ++fraction;
      ++p;
    }
  }
  if (!is_text(*p) && digits + fraction > 0 && digits + fraction <= 15) {
    const auto m = static_cast<double>(mantissa);  // exact: below 10^15
    value = fraction == 0 ? m : m / kExact[fraction];
    if (negative) value = -value;
    ok = true;
    return p;
  }
  while (is_text(*p)) ++p;
  ok = read_number(field, p, value);
  return p;
}

// The fields in [p, end), where *end is a line end too: the line that a
// piece leaves open at `end` goes on with the next.
// NOLINTNEXTLINE(readability-function-cognitive-complexity): one pass, the line's state held in locals
void scan(const unsigned char* p, const unsigned char* end) {
  int column = r.column;
  double index = r.index;
  double* bucket = r.bucket;
  for (;;) {
    for (;;) {
      while (kClasses[*p] == ByteClass::separator) ++p;
      if (*p == '\n') break;
      if (index < 0) bucket = next_line(index);
      if (column < r.columns && r.numeric[column]) {
        double value = 0;
        bool ok = false;
        p = field_number(p, value, ok);
        if (ok) {
          add(bucket + column * kFields, value, index);
        } else {
          r.numeric[column] = false;
        }
      } else {
        while (is_text(*p)) ++p;
      }
      ++column;
    }
    if (p == end) break;  // the line goes on in the next piece
    ++p;
    // The first line with fields sets the columns.
    if (index == 0) r.columns = column < kMaxColumns ? column : kMaxColumns;
    column = 0;
    index = -1;
  }
  r.column = column;
  r.index = index;
  r.bucket = bucket;
}

// A field of more than kTokenBytes: no number, and its bytes are not kept.
void take_long_field() {
  if (r.index < 0) r.bucket = next_line(r.index);
  if (r.column < r.columns) r.numeric[r.column] = false;
  ++r.column;
  r.long_field = true;
}

// The first lines' fields, for the table.
void take_table(const unsigned char* p, const unsigned char* end) {
  Table& t = table;
  for (; p < end && t.rows < kTableLines; ++p) {
    const ByteClass c = kClasses[*p];
    if (c == ByteClass::text) {
      if (!t.in_field) {
        t.row_has_fields = true;
        t.in_field = t.fields < kTableFields;
      }
      if (t.in_field && t.used < kTableBytes) t.text[t.used++] = *p;
      continue;
    }
    if (t.in_field) t.field_ends[t.fields++] = t.used;
    t.in_field = false;
    if (c == ByteClass::newline && t.row_has_fields) {
      t.row_ends[t.rows++] = t.fields;
      t.row_has_fields = false;
    }
  }
}

// The bytes [input, input + n): ends lines, fields and the table at a line
// end or a separator, and keeps what is after the last of them.
void feed(int n) {
  int from = 0;
  if (r.long_field) {
    while (from < n && is_text(input[from])) ++from;
    if (from == n) return;
    r.long_field = false;
  }
  int cut = n;
  while (cut > from && is_text(input[cut - 1])) --cut;
  unsigned char after = input[cut];
  input[cut] = '\n';
  scan(input + from, input + cut);
  input[cut] = after;
  int rest = n - cut;
  if (rest > kTokenBytes) {
    take_long_field();
    rest = 0;
  }
  std::memmove(input, input + cut, static_cast<std::size_t>(rest));
  r.kept = rest;
}

}  // namespace

extern "C" {

__attribute__((export_name("reduce_start"))) void reduce_start() {
  r = Reducer{};
  for (bool& n : r.numeric) n = true;
  std::memset(stats, 0, sizeof stats);
  table = Table{};
}

__attribute__((export_name("reduce_input"))) unsigned char* reduce_input() { return input + r.kept; }
__attribute__((export_name("reduce_room"))) int reduce_room() { return kInputBytes - r.kept; }

// Takes the `n` bytes written at reduce_input().
__attribute__((export_name("reduce_feed"))) void reduce_feed(int n) {
  take_table(input + r.kept, input + r.kept + n);
  feed(r.kept + n);
}

// The .PRN has ended: so has its last line, with a line end or without.
__attribute__((export_name("reduce_end"))) void reduce_end() {
  r.long_field = false;
  input[r.kept] = '\n';
  feed(r.kept + 1);
  unsigned char end = '\n';
  take_table(&end, &end + 1);
}

__attribute__((export_name("reduce_layout"))) const char* reduce_layout() { return kLayout; }
__attribute__((export_name("reduce_stats"))) double* reduce_stats() { return stats; }
__attribute__((export_name("reduce_lines"))) double reduce_lines() { return r.lines; }
__attribute__((export_name("reduce_columns"))) int reduce_columns() { return r.lines == 0 ? 0 : r.columns; }
__attribute__((export_name("reduce_numeric"))) int reduce_numeric(int column) { return r.numeric[column] ? 1 : 0; }
__attribute__((export_name("reduce_bucket_size"))) double reduce_bucket_size() { return r.size; }
__attribute__((export_name("reduce_buckets"))) int reduce_buckets() { return r.buckets; }
__attribute__((export_name("reduce_width"))) int reduce_width() { return kWidth; }

// The table: its rows, each row's fields (up to the end of row `row`) and
// each field's text, from the end of the one before.
__attribute__((export_name("reduce_table_rows"))) int reduce_table_rows() { return table.rows; }
__attribute__((export_name("reduce_table_row_end"))) int reduce_table_row_end(int row) { return table.row_ends[row]; }
__attribute__((export_name("reduce_table_field_end"))) int reduce_table_field_end(int field) {
  return table.field_ends[field];
}
__attribute__((export_name("reduce_table_text"))) const unsigned char* reduce_table_text() { return table.text; }

}  // extern "C"

namespace {

// The words of input [start, end), a comment line's after its "*", counted
// up to one more than `columns`; the first `columns` of them go into names.
int comment_words(int start, int end, int columns) {
  int words = 0;
  for (int i = start; i < end && words <= columns;) {
    while (i < end && !is_text(input[i])) ++i;
    if (i == end) break;
    if (words < columns) names[2 * words] = i;
    while (i < end && is_text(input[i])) ++i;
    if (words < columns) names[2 * words + 1] = i;
    ++words;
  }
  return words;
}

// The reading step: the results file's first `n` bytes in the input area as
// the program reads the file, up to a Ctrl-Z and without CRs, moved to the
// area's start. Unless `whole`, the last line may be cut, and is left out.
// Returns the length of the text, whose lines each end in an LF but perhaps
// the last.
int read_text(int n, bool whole) {
  int length = 0;
  for (int i = 0; i < n && input[i] != 0x1a; ++i) {
    if (input[i] != '\r') input[length++] = input[i];
  }
  if (!whole) {
    while (length > 0 && input[length - 1] != '\n') --length;
    if (length > 0) --length;  // the line end before the cut line
  }
  return length;
}

}  // namespace

extern "C" {

// The column names, from the results file's first `n` bytes written at
// reduce_input() after reduce_end() (`whole`: all of the file; else its
// last line may be cut, and is passed over): the words of the first
// comment line of the section, by the extractor's line rule, with as many
// words as there are columns. Returns how many there are (the columns, or
// 0 where no such line comes before the section ends); name i is
// [reduce_name_start(i), reduce_name_end(i)) of the input area.
__attribute__((export_name("reduce_names"))) int reduce_names(int n, int whole) {
  using zelstrip::LineKind;
  const int columns = reduce_columns();
  const int length = read_text(n, whole != 0);
  bool in_section = false;
  for (int start = 0; start <= length && columns > 0;) {
    int end = start;
    while (end < length && input[end] != '\n') ++end;
    const std::string_view line(reinterpret_cast<const char*>(input) + start, static_cast<std::size_t>(end - start));
    switch (zelstrip::classify_line(line.substr(0, zelstrip::kMarker.size()), true, in_section)) {
      case LineKind::opening_marker:
        in_section = true;
        break;
      case LineKind::closing_marker:
        return 0;
      case LineKind::comment:
        if (comment_words(start + 1, end, columns) == columns) return columns;
        break;
      case LineKind::undecided:  // not for a whole line
      case LineKind::header:
      case LineKind::data:
        break;
    }
    start = end + 1;
  }
  return 0;
}
__attribute__((export_name("reduce_name_start"))) int reduce_name_start(int name) { return names[2 * name]; }
__attribute__((export_name("reduce_name_end"))) int reduce_name_end(int name) { return names[2 * name + 1]; }

}  // extern "C"
