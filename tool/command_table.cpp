/*
 * Ties each command name typed by the person to the code that carries it out. A row of the
 * constant table joins the name to the function that runs, its lock mode, its options and its
 * help; the functions are only declared here, so that the rows can point at them. Rows hold spans
 * over the option arrays, which therefore stand before the table. All of it lasts as long as the
 * program, so the span and pointers handed out stay valid and are not the caller's to free.
 */
#include "tool/command_table.h"

#include <algorithm>
#include <iterator>

namespace zhuvi::tool {

// What each row names, defined in its command's file.
int ImportCommand(Context& c);
std::string ImportHelp();
void CheckFromLine(const std::string& value);
int ExportCommand(Context& c);
std::string ExportHelp();
int AskCommand(Context& c);
std::string AskHelp();
int RebuildCommand(Context& c);
std::string RebuildHelp();
int CheckCommand(Context& c);
std::string CheckHelp();
int RepairCommand(Context& c);
std::string RepairHelp();
int StatsCommand(Context& c);
std::string StatsHelp();
int ForgetCommand(Context& c);
std::string ForgetHelp();
void CheckLast(const std::string& value);
int ChatCommand(Context& c);
std::string ChatHelp();

namespace {

constexpr CommandOption kImportOptions[] = {{"--from-line", true, CheckFromLine}};
constexpr CommandOption kAskOptions[] = {{"--explain"}};
// Of these only --last has its value checked while the command line is read; --containing takes
// any text here and is decoded in ForgetCommand.
constexpr CommandOption kForgetOptions[] = {
    {"--last", true, CheckLast}, {"--containing", true}, {"--yes"}, {"--dry-run"}};

// In the order of the tool's help.
constexpr Command kCommands[] = {
    {"import", ImportCommand, LockMode::kExclusive, kImportOptions, ImportHelp},
    {"export", ExportCommand, LockMode::kShared, {}, ExportHelp},
    {"ask", AskCommand, LockMode::kShared, kAskOptions, AskHelp},
    {"rebuild", RebuildCommand, LockMode::kExclusive, {}, RebuildHelp},
    {"check", CheckCommand, LockMode::kShared, {}, CheckHelp},
    {"repair", RepairCommand, LockMode::kExclusive, {}, RepairHelp},
    {"stats", StatsCommand, LockMode::kShared, {}, StatsHelp},
    {"forget", ForgetCommand, LockMode::kExclusive, kForgetOptions, ForgetHelp},
    {"chat", ChatCommand, LockMode::kExclusive, {}, ChatHelp},
};

}  // namespace

std::span<const Command> Commands() {
  return kCommands;
}

// Matches the whole name, case included: "check" finds its row, "Check" and "" give null.
const Command* FindCommand(std::string_view name) {
  const auto found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const Command& command) { return command.name == name; });
  return found == std::end(kCommands) ? nullptr : &*found;
}

}  // namespace zhuvi::tool
