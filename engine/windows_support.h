// What the Windows builds share: names in UTF-16, the system's error texts,
// and where the memory lives. Only for _WIN32.
#pragma once
#ifdef _WIN32

#include <string>

namespace zhuvi::windows {

// UTF-8 to UTF-16 and back. Invalid UTF-8 becomes U+FFFD, an unpaired
// surrogate too, so that a bad name fails to open rather than opening
// another file.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The system's text for a Windows error code (GetLastError) in the language
// of the messages where Windows has it, else in Windows' own, with the code:
// "The system cannot find the file specified (Windows error 2)".
std::string Reason(unsigned long code);

// Where the window and the tool keep the memory when no directory is given:
// the program's own folder when it already holds a memory (arx.pas), as a
// portable copy is used; otherwise ЖУВИ in the user's roaming application
// data (%APPDATA%\ЖУВИ). Empty when neither can be told.
std::string DataDirectory();

// The folder that holds this program's .exe, UTF-8.
std::string ProgramDirectory();

}  // namespace zhuvi::windows

#endif
