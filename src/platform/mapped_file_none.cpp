// Hosts that do not map files (Windows, WASI): a MappedFile is never
// usable, and files are read.
#include "platform/platform.h"

namespace zelstrip::platform {

MappedFile::MappedFile(const File& /*file*/, std::size_t /*window*/) {}

MappedFile::~MappedFile() = default;

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member where the host maps
std::string_view MappedFile::next(std::size_t /*max*/, void (* /*first_read*/)(void*, std::string_view),
                                  void* /*context*/) {
  return {};
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): a member where the host maps
bool MappedFile::guard(void (*fn)(void*), void* context) {
  fn(context);
  return true;
}

}  // namespace zelstrip::platform
