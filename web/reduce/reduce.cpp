// The chart's view of a .PRN, for the page: a WebAssembly module of its own
// (not the program), fed the .PRN's bytes as they are written, in memory
// bounded by the chart and not by the file. Every data line counts.
//
// A line's fields are split at runs of blanks, tabs, commas, semicolons and
// CRs; a line with none is passed over. The first line with fields sets the
// number of columns (at most kMaxColumns). A column is numeric while every
// field of it is a decimal number, [+-]digits[.digits][(e|E)[+-]digits]
// with at least one digit before the e, of a finite value, read as
// JavaScript's Number() reads it (correctly rounded). Lines go into at most
// kMaxBuckets buckets of equal size: the size starts at one line and
// doubles, pairs of buckets merging, whenever one more would be needed. Each
// bucket keeps, for each column, its count of values, the first and the
// last value, and the least and the greatest, each with the line (counted
// from 0, lines with fields only) where it first stands.
//
// The page copies whole lines into reduce_input() and calls reduce_feed (a
// line longer than the input area comes cut in pieces), then reads the
// figures through the getters.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kMaxBuckets = 4096;
constexpr int kMaxColumns = 32;
constexpr int kFields = 7;  // count, first, last, min, max, min_at, max_at
constexpr int kWidth = kMaxColumns * kFields;
constexpr int kInputBytes = 8 << 20;
constexpr int kTokenBytes = 4096;  // a longer field that reaches strtod is taken for no number

double stats[kMaxBuckets * kWidth];
alignas(16) unsigned char input[kInputBytes + 1];  // and a line end after the bytes fed

// Powers of ten that a double holds exactly.
constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

enum Phase : std::uint8_t { kSign, kWhole, kFraction, kExpSign, kExponent, kBad };

struct Reducer {
  int columns = kMaxColumns;  // until the first line with fields has ended
  bool numeric[kMaxColumns];
  double lines = 0;  // lines with fields
  double size = 1;   // lines per bucket
  int buckets = 0;   // in use, the last one perhaps not yet full
  double in_bucket = 1;  // lines in the last bucket (as if full: none yet)
};

Reducer r;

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

// The number that [p, end) spells, if it is one.
bool read_number(const unsigned char* p, const unsigned char* end, double& value) {
  const unsigned char* text = p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t mantissa = 0;
  int digits = 0;  // significant digits seen
  int scale = 0;   // the power of ten the mantissa stands for
  int seen = 0;    // digits before the e, leading zeros too
  for (; p < end && *p >= '0' && *p <= '9'; ++p, ++seen) {
    unsigned d = *p - '0';
    if (mantissa != 0 || d != 0) {
      if (digits < 16) {
        mantissa = mantissa * 10 + d;
      } else {
        ++scale;
      }
      ++digits;
    }
  }
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p, ++seen) {
      unsigned d = *p - '0';
      if (mantissa != 0 || d != 0) {
        if (digits < 16) {
          mantissa = mantissa * 10 + d;
          --scale;
        }
        ++digits;
      } else {
        --scale;
      }
    }
  }
  if (seen == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
      exp_negative = *p == '-';
      ++p;
    }
    int exponent = 0;
    int exp_digits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++exp_digits) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    if (exp_digits == 0) return false;
    scale += exp_negative ? -exponent : exponent;
  }
  if (p != end) return false;
  if (mantissa == 0) {
    value = 0;
  } else if (digits <= 15 && scale >= -22 && scale <= 22) {
    double m = static_cast<double>(mantissa);  // exact: below 2^53
    value = scale < 0 ? m / kExact[-scale] : m * kExact[scale];
  } else {
    // Too many digits, or too great a power, to be exact that way.
    auto length = end - text;
    if (length > kTokenBytes) return false;
    char token[kTokenBytes + 1];
    std::memcpy(token, text, static_cast<std::size_t>(length));
    token[length] = '\0';
    value = std::fabs(std::strtod(token, nullptr));
  }
  if (negative) value = -value;
  return std::isfinite(value);
}

// What a byte is to the scanner: part of a field, the end of one, or the
// end of the line.
enum Class : std::uint8_t { kText, kSeparator, kNewline };
struct Classes {
  Class of[256] = {};
  constexpr Classes() {
    for (unsigned char c : {' ', '\t', ',', ';', '\r'}) of[c] = kSeparator;
    of[static_cast<unsigned char>('\n')] = kNewline;
  }
};
constexpr Classes kClasses;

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
  unsigned d;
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
  if (kClasses.of[*p] != kText && digits + fraction > 0 && digits + fraction <= 15) {
    double m = static_cast<double>(mantissa);  // exact: below 10^15
    value = fraction == 0 ? m : m / kExact[fraction];
    if (negative) value = -value;
    ok = true;
    return p;
  }
  while (kClasses.of[*p] == kText) ++p;
  ok = read_number(field, p, value);
  return p;
}

// Whole lines in [p, end), where *end is a line end too.
void scan(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    int column = 0;
    double index = -1;
    double* bucket = nullptr;
    for (;;) {
      while (kClasses.of[*p] == kSeparator) ++p;
      if (*p == '\n') {
        ++p;
        break;
      }
      if (index < 0) bucket = next_line(index);
      if (column < r.columns && r.numeric[column]) {
        double value;
        bool ok;
        p = field_number(p, value, ok);
        if (ok) {
          add(bucket + column * kFields, value, index);
        } else {
          r.numeric[column] = false;
        }
      } else {
        while (kClasses.of[*p] == kText) ++p;
      }
      ++column;
    }
    if (index == 0) r.columns = column < kMaxColumns ? column : kMaxColumns;
  }
}

}  // namespace

extern "C" {

__attribute__((export_name("reduce_start"))) void reduce_start() {
  r = Reducer{};
  for (bool& n : r.numeric) n = true;
  std::memset(stats, 0, sizeof stats);
}

__attribute__((export_name("reduce_input"))) unsigned char* reduce_input() { return input; }
__attribute__((export_name("reduce_input_bytes"))) int reduce_input_bytes() { return kInputBytes; }

// Takes the first `n` bytes of reduce_input(): whole lines, each with or
// without its line end.
__attribute__((export_name("reduce_feed"))) void reduce_feed(int n) {
  input[n] = '\n';
  scan(input, input + n);
}

__attribute__((export_name("reduce_stats"))) double* reduce_stats() { return stats; }
__attribute__((export_name("reduce_lines"))) double reduce_lines() { return r.lines; }
__attribute__((export_name("reduce_columns"))) int reduce_columns() { return r.lines == 0 ? 0 : r.columns; }
__attribute__((export_name("reduce_numeric"))) int reduce_numeric(int column) { return r.numeric[column] ? 1 : 0; }
__attribute__((export_name("reduce_bucket_size"))) double reduce_bucket_size() { return r.size; }
__attribute__((export_name("reduce_buckets"))) int reduce_buckets() { return r.buckets; }
__attribute__((export_name("reduce_width"))) int reduce_width() { return kWidth; }

}  // extern "C"
