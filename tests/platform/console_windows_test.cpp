// The console screen on Windows.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace zelstrip::platform {
namespace {

TEST(ConsoleWindowsTest, NoScreenDoesNothing) {
  Console c;
  EXPECT_FALSE(c.present());
  console_put_char(c, '.');
  console_clear_to_line_end(c);
}

}  // namespace
}  // namespace zelstrip::platform
