// Text between the program's UTF-8 and the host's UTF-16, on Windows.
#pragma once

#include <string>
#include <string_view>

namespace zelstrip::platform {

// UTF-16 to UTF-8. A lone surrogate is encoded as if it were a code point
// of its own (as WTF-8 does), so that every name Windows can hold survives
// the way through the program and back.
std::string to_utf8(std::wstring_view text);

// UTF-8 to UTF-16; bytes that are not UTF-8 are taken in the ANSI code page,
// as Windows takes narrow text.
std::wstring to_utf16(std::string_view text);

// The name that the file calls are given for a DOS-style path: the path
// while its full form is within MAX_PATH, else that full form as \\?\C:\...
// or \\?\UNC\server\share\..., which has no such limit. A path already in
// the \\?\ or \\.\ form is kept as it is.
std::wstring host_path(std::string_view dos_path);

}  // namespace zelstrip::platform
