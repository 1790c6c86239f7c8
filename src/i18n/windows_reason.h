// The system's own words for a Windows error. Only for _WIN32.
#pragma once
#ifdef _WIN32

#include <string>

namespace zhuvi::windows {

// The system's text for a Windows error code (GetLastError) in the language
// of the messages where Windows has it, else in Windows' own, with the code:
// "The system cannot find the file specified (Windows error 2)".
std::string Reason(unsigned long code);

}  // namespace zhuvi::windows

#endif
