// zhuvi-tool's standard streams and arguments on Windows.
//
// A console is written and read through the wide console calls, so that
// Cyrillic shows as Cyrillic whatever the console's code page (866 by
// default); redirected streams carry bytes as they are, in binary mode (no
// LF to CR LF, no end at 0x1A). The arguments are taken in UTF-16 from the
// system and given on as UTF-8, as on Linux.
#pragma once
#ifdef _WIN32

#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace zhuvi::tool {

class WindowsConsole {
 public:
  WindowsConsole();
  ~WindowsConsole();
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  std::istream& In() { return *in_; }
  std::ostream& Out() { return *out_; }
  std::ostream& Err() { return *err_; }
  bool InConsole() const { return inConsole_; }
  bool OutConsole() const { return outConsole_; }
  bool ErrConsole() const { return errConsole_; }

  // The command line without the program's name, UTF-8.
  static std::vector<std::string> Arguments();

 private:
  bool inConsole_ = false;
  bool outConsole_ = false;
  bool errConsole_ = false;
  std::unique_ptr<std::streambuf> inBuf_, outBuf_, errBuf_;
  std::unique_ptr<std::istream> in_;
  std::unique_ptr<std::ostream> out_, err_;
};

// Text for the console: UTF-8 decoded as such, and any byte that is not
// part of valid UTF-8 read as Windows-1251 (what --encoding windows-1251
// writes), so both show right. done: how many bytes of text were used; an
// unfinished UTF-8 sequence at its end is left for the next call unless
// final.
std::wstring ConsoleText(const std::string& text, size_t& done, bool final);

// chat's typed line on a console: the console's own line editing (arrows,
// Home/End, the lines typed before with Up and F7). Shows prompt (UTF-8) and
// reads one line; false at its end (Ctrl-Z, or Ctrl-C).
bool ConsoleEditLine(const std::string& prompt, std::string& line);

}  // namespace zhuvi::tool

#endif
