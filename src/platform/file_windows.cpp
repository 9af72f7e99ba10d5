// Files and standard streams on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace zelstrip::platform {

File::File(File&& other) noexcept : handle_(other.handle_), owned_(other.owned_) {
  other.handle_ = kNoFile;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    owned_ = other.owned_;
    other.handle_ = kNoFile;
  }
  return *this;
}

File::~File() { close(); }

std::ptrdiff_t File::read(std::span<char>) { return -1; }
bool File::write_all(std::string_view) { return false; }
bool File::close() {
  handle_ = kNoFile;
  return true;
}
bool File::is_terminal() const { return false; }

File standard_input() { return {}; }
File standard_output() { return {}; }
File standard_error() { return {}; }
void prepare_process() {}
File open_for_reading(std::string_view) { return {}; }
File create_for_writing(std::string_view, const File&) { return {}; }

}  // namespace zelstrip::platform
