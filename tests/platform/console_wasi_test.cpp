// Under WASI there is no console: a process finds none, and every screen
// operation does nothing, whatever it is asked.
#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/process.h"

namespace zelstrip::platform {
namespace {

TEST(ConsoleWasiTest, AProcessHasNoScreenAndDrawingDoesNothing) {
  File out = standard_output();
  Console console = Console::open_for_process(out);
  EXPECT_FALSE(console.present());
  console.note_stdout("text\r\n");
  console.put_char('.');
  console.clear_to_line_end();
  console.finish_row();
  console.hold_for_reading();
  EXPECT_EQ(console.column(), 0);
}

}  // namespace
}  // namespace zelstrip::platform
