#ifdef _WIN32
#include "tool/windows_console.h"
#else
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "tool/line_editor.h"
#endif

#include <iostream>

#include "commands/window_texts.h"
#include "i18n/messages.h"
#include "tool/zhuvi_tool.h"

#ifndef _WIN32
namespace {

// The character set of the locale: the system's word for it where the
// locale is installed, else what its name says after the dot
// ("ru_RU.CP1251"), as the language is taken from the name too.
std::string LocaleCodeset() {
  if (const char* set = std::setlocale(LC_CTYPE, "")) {
    if (std::string(set) != "C" && std::string(set) != "POSIX") return ::nl_langinfo(CODESET);
  }
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale = value;
    const size_t dot = locale.find('.');
    if (dot == std::string::npos) return "";
    return locale.substr(dot + 1, locale.find('@', dot) - dot - 1);
  }
  return "";
}

}  // namespace
#endif

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  zhuvi::SetMessageLanguage(zhuvi::LanguageOfLocale("en"));
  // The speakers' names as the window would show them.
  zhuvi::ChooseWindowLanguage();
#ifdef _WIN32
  (void)argc;
  (void)argv;
  zhuvi::tool::WindowsConsole console;
  zhuvi::tool::ToolIo io{console.In(), console.Out(), console.Err()};
  io.inTerminal = console.InConsole();
  io.outTerminal = console.OutConsole();
  io.errTerminal = console.ErrConsole();
  if (io.inTerminal && io.outTerminal) io.editLine = zhuvi::tool::ConsoleEditLine;
  return zhuvi::tool::RunTool(zhuvi::tool::WindowsConsole::Arguments(), io);
#else
  zhuvi::tool::ToolIo io{std::cin, std::cout, std::cerr};
  io.localeEncoding = zhuvi::tool::EncodingOfCodeset(LocaleCodeset());
  io.inTerminal = ::isatty(STDIN_FILENO) == 1;
  io.outTerminal = ::isatty(STDOUT_FILENO) == 1;
  io.errTerminal = ::isatty(STDERR_FILENO) == 1;
  if (io.inTerminal && io.outTerminal) io.editLine = zhuvi::tool::EditLine;
  return zhuvi::tool::RunTool(std::vector<std::string>(argv + 1, argv + argc), io);
#endif
}
