// The table of commands against what the tool says of them: a row the help
// does not list is a command nobody finds, a listed command without a row is
// one that is not there, and an option without its command's name before it
// belongs to no command.
#include "tool/command_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

// The first words of the items under the help's "Commands:", in order.
std::vector<std::string> ListedCommands(const std::string& help) {
  std::vector<std::string> names;
  const size_t start = help.find("\nCommands:\n");
  if (start == std::string::npos) return names;
  const size_t end = help.find("\n\n", start + 1);
  const std::string list = help.substr(start + 1, end - start - 1);
  for (const std::string& line : Lines(list)) {
    if (line.rfind("  ", 0) != 0) continue;
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

TEST(CommandTableTest, TheHelpListsTheTable) {
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"--help"});
  ASSERT_EQ(r.code, 0);
  std::vector<std::string> rows;
  std::string readers;  // the commands that create nothing
  for (const Command& command : Commands()) {
    rows.emplace_back(command.name);
    if (command.lock == LockMode::kShared) {
      readers += (readers.empty() ? "" : ", ") + std::string(command.name);
    }
  }
  rows.push_back("help");  // the tool's own, in no row
  EXPECT_EQ(ListedCommands(r.out), rows) << r.out;
  std::string flat = r.out;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  EXPECT_NE(flat.find("commands that only read (" + readers + ") create nothing"),
            std::string::npos)
      << r.out;
}

TEST(CommandTableTest, EachOptionIsInItsCommandsHelpAndOnlyAfterItsName) {
  MemoryFileSystem fs;
  for (const Command& command : Commands()) {
    const std::string name(command.name);
    const Result help = Tool(fs, {name, "--help"});
    for (const CommandOption& own : command.options) {
      const std::string option(own.name);
      EXPECT_NE(help.out.find(option), std::string::npos) << name << " " << option;
      // Before any command it is no command's.
      Result r = Tool(fs, {option, name});
      EXPECT_EQ(r.code, 2) << option;
      EXPECT_EQ(r.err.rfind("zhuvi-tool: unknown option " + option + " (zhuvi-tool --help)", 0), 0u)
          << r.err;
      for (const Command& other : Commands()) {
        const auto& theirs = other.options;
        if (std::any_of(theirs.begin(), theirs.end(),
                        [&](const CommandOption& o) { return o.name == own.name; })) {
          continue;
        }
        const std::string otherName(other.name);
        r = Tool(fs, {otherName, option});
        EXPECT_EQ(r.code, 2) << otherName << " " << option;
        EXPECT_EQ(r.err.rfind("zhuvi-tool: " + otherName + ": unknown option " + option, 0), 0u)
            << r.err;
      }
    }
  }
  EXPECT_FALSE(fs.Exists(kArchiveFileName));
}

}  // namespace
}  // namespace zhuvi::tool::test
