#ifdef _WIN32
#include "tool/windows_console.h"
#else
#include <unistd.h>

#include "tool/line_editor.h"
#endif

#include <iostream>

#include "commands/window_texts.h"
#include "i18n/messages.h"
#include "tool/zhuvi_tool.h"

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
  io.inTerminal = ::isatty(STDIN_FILENO) == 1;
  io.outTerminal = ::isatty(STDOUT_FILENO) == 1;
  io.errTerminal = ::isatty(STDERR_FILENO) == 1;
  if (io.inTerminal && io.outTerminal) io.editLine = zhuvi::tool::EditLine;
  return zhuvi::tool::RunTool(std::vector<std::string>(argv + 1, argv + argc), io);
#endif
}
