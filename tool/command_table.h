// The table of zhuvi-tool's commands: all that the command line, the help
// and the dispatch know of each. Its rows are in command_table.cpp; what a
// row names (the function that runs, the help, an option's check) is in the
// command's own file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "storage/file_system.h"
#include "tool/commands.h"

namespace zhuvi::tool {

// An option of one command, taken only after the command's name.
struct CommandOption {
  std::string_view name;  // "--from-line"
  // Given as "--from-line N" or "--from-line=N"; false for a flag ("--explain").
  bool takesValue = false;
  // Refuses a value the command cannot take with a ToolError, while the
  // command line is read and before anything is touched; null takes any.
  void (*check)(const std::string& value) = nullptr;
};

struct Command {
  std::string_view name;
  int (*run)(Context& c);
  // How it holds the memory. kExclusive for a command that stores: a missing
  // default data directory is made for it, as the window's launcher makes
  // it. A command that holds the memory for all it does locks it so; the
  // others lock each step as the window's commands do.
  LockMode lock;
  std::span<const CommandOption> options;
  // Its help, "Usage: zhuvi-tool NAME ..." first (UTF-8).
  std::string (*help)();
};

// Every command, in the order of the tool's help.
std::span<const Command> Commands();
// The command of that name; null for none.
const Command* FindCommand(std::string_view name);

// The help of the tool ("") or of one command; empty for an unknown command.
std::string HelpText(const std::string& command);

}  // namespace zhuvi::tool
