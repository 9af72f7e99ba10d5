// Text between the program's UTF-8 and the host's UTF-16, on Windows.
#pragma once

#include <string>
#include <string_view>

namespace zelstrip::platform {

// UTF-16 to UTF-8, a lone surrogate encoded as a code point of its own (as
// WTF-8 does), so that every name Windows can hold survives the round trip.
std::string to_utf8(std::wstring_view text);

// UTF-8 to UTF-16; bytes that are not UTF-8 are taken in the ANSI code page,
// as Windows takes narrow text.
std::wstring to_utf16(std::string_view text);

// The name the file calls get for a DOS-style path: the path itself while
// its full form fits MAX_PATH, else that form as \\?\C:\... or
// \\?\UNC\server\share\..., which has no limit; a \\?\ or \\.\ path stays.
std::wstring host_path(std::string_view dos_path);

}  // namespace zelstrip::platform
