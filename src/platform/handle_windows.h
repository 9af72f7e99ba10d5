// A Windows HANDLE as the host-neutral File holds it: an integer.
#pragma once

#include <windows.h>

#include "platform/file.h"

namespace zelstrip::platform {

inline HANDLE handle_of(NativeHandle native) {
  return reinterpret_cast<HANDLE>(native);  // NOLINT(performance-no-int-to-ptr)
}
inline HANDLE handle_of(const File& file) { return handle_of(file.native()); }
inline NativeHandle native_of(HANDLE handle) { return reinterpret_cast<NativeHandle>(handle); }

}  // namespace zelstrip::platform
