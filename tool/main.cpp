#include <unistd.h>

#include <iostream>

#include "line_editor.h"
#include "messages.h"
#include "zhuvi_tool.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  zhuvi::SetMessageLanguage(zhuvi::LanguageOfLocale("en"));
  zhuvi::tool::ToolIo io{std::cin, std::cout, std::cerr};
  io.inTerminal = ::isatty(STDIN_FILENO) == 1;
  io.outTerminal = ::isatty(STDOUT_FILENO) == 1;
  io.errTerminal = ::isatty(STDERR_FILENO) == 1;
  if (io.inTerminal && io.outTerminal) io.editLine = zhuvi::tool::EditLine;
  return zhuvi::tool::RunTool(std::vector<std::string>(argv + 1, argv + argc), io);
}
