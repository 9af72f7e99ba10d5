// The name that the Windows file calls are given for a DOS-style path: the
// path as it is while its full form is within MAX_PATH, else that full form
// as \\?\C:\... or \\?\UNC\server\share\..., which has no such limit. A path
// already in the \\?\ or \\.\ form is kept as it is.
#pragma once

#include <string>
#include <string_view>

namespace zelstrip::platform {

std::wstring host_path(std::string_view dos_path);

}  // namespace zelstrip::platform
