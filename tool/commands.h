// The subcommands of zhuvi-tool and what they share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "memory/phrase_memory.h"
#include "storage/file_system.h"
#include "tool/memory_survey.h"
#include "tool/text_codec.h"
#include "tool/zhuvi_tool.h"

namespace zhuvi::tool {

// The path that a UTF-8 name stands for, whatever the system's own narrow
// encoding (on Windows the ANSI code page).
inline std::filesystem::path Utf8Path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A command line the tool cannot run, or input it will not store: exit 1.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A text file or stream of the tool's own (not a data file) that cannot be
// read or written: exit 2.
class StreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The StreamError of a failed call on a stream of the tool's own: the
// stream, what was done, and the system's reason for err.
StreamError InputError(const std::string& stream, const std::string& operation, int err);

struct Options {
  std::string command;
  std::string directory;
  bool directoryGiven = false;
  Encoding encoding = Encoding::Utf8;
  bool help = false;
  bool explain = false;
  bool strict = false;  // refuse text that would lose characters on its way in
  size_t fromLine = 0;  // import: the first line to read (1-based; 0 is 1)
  std::vector<std::string> arguments;
};

struct Context {
  ToolIo& io;
  const Options& options;
  FileSystem& fs;

  // One line of our own text (UTF-8) to standard output, or to standard error
  // with the program's name in front.
  void Say(std::string_view utf8) const;
  void Warn(std::string_view utf8) const;
  // Text without a line end (prompts).
  void Put(std::string_view utf8) const;
};

// A command that takes no arguments refuses any: ToolError.
void NoArguments(const Context& c);

// Where the memory is, for messages.
std::string Where(const Context& c);

// Whether the name is missing altogether: something that is not a regular
// file (a directory, a device) is left for the open to name.
bool Missing(const Context& c, PhraseMemory& memory, const char* name);

// Commands that only read make nothing: without an archive there is no
// memory to read, and a missing index is for a rebuild to make.
void RequireMemory(const Context& c, PhraseMemory& memory, bool index);

// What check finds in both files, each opened for the survey and closed after it.
MemorySurvey SurveyFiles(Context& c, PhraseMemory& memory);

int ImportCommand(Context& c);
int ExportCommand(Context& c);
int AskCommand(Context& c);
int RebuildCommand(Context& c);
int CheckCommand(Context& c);
int RepairCommand(Context& c);
int StatsCommand(Context& c);
int ChatCommand(Context& c);

class Session;

// What a rewrite command did: phrases indexed and the records of the new index.
struct RebuildCount {
  int64_t phrases = 0;
  int32_t records = 0;
};
// The rewrite command, with its progress bar on a terminal's standard error.
RebuildCount RebuildWithProgress(Session& session);
// "12 phrases indexed, 345 records", for the messages after a rebuild.
std::string DescribeRebuild(const RebuildCount& done);

// The help of the tool ("" ) or of one command; empty for an unknown command.
std::string HelpText(const std::string& command);

// "ЖУВИ" and "ЧЕЛОВЕК", the speakers' names as the window's log shows them, in UTF-8.
std::string ProgramName();
std::string HumanName();

// The message of a key refused at the size limit.
std::string SizeLimitMessage(int32_t archiveSize);

}  // namespace zhuvi::tool
