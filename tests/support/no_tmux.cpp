// The tmux screen where this test program cannot start tmux, a host program
// (a Windows or WASI build): never available, so the screen tests skip.
#include "support/test_support.h"

namespace zelstrip::testing {

bool TmuxScreen::available() { return false; }
TmuxScreen::TmuxScreen(int, int, const std::string&, const std::string&) {}
TmuxScreen::~TmuxScreen() = default;
int TmuxScreen::wait_for_exit() { return -1; }
bool TmuxScreen::wait_for_text(const std::string&) { return false; }
void TmuxScreen::send_keys(const std::vector<std::string>&) {}
std::vector<std::string> TmuxScreen::rows() { return {}; }
std::string TmuxScreen::tmux(const std::string&) { return {}; }

}  // namespace zelstrip::testing
