// Text in Windows' own form, UTF-16, for the calls that take names and
// messages. Only for _WIN32.
#pragma once
#ifdef _WIN32

#include <string>

namespace zhuvi::windows {

// UTF-8 to UTF-16 and back. Invalid UTF-8 becomes U+FFFD, an unpaired
// surrogate too, so that a bad name fails to open rather than opening
// another file.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

}  // namespace zhuvi::windows

#endif
