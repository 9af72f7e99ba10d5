// The line that opens a results file's section of data lines and the one
// that closes it both start with this text. The chart's reducer
// (web/reduce/reduce.cpp) reads the section's column names by it too.
#pragma once

#include <string_view>

namespace zelstrip {

inline constexpr std::string_view kMarker = "*battery_test";

}  // namespace zelstrip
