// What zhuvi-tool's commands share; the commands themselves are the rows of
// tool/command_table.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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

// A command line the tool was not made for (an unknown command or option, a
// missing or surplus argument): exit kExitUsage.
class UsageError : public ToolError {
 public:
  using ToolError::ToolError;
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
  // The data's: phrases in files and on redirected standard streams.
  Encoding encoding = Encoding::kUtf8;
  bool help = false;
  bool version = false;
  bool strict = false;  // refuse text that would lose characters on its way in
  // The command's own options (its row's) as given, by name, each with its
  // last value ("" for a flag).
  std::map<std::string, std::string, std::less<>> givenOptions;
  std::vector<std::string> arguments;

  // The value of the command's option; null when it was not given.
  const std::string* Given(std::string_view option) const {
    const auto found = givenOptions.find(option);
    return found == givenOptions.end() ? nullptr : &found->second;
  }
};

struct Command;

struct Context {
  ToolIo& io;
  const Options& options;
  FileSystem& fs;
  const Command& command;  // the row of the table being run

  // One line of our own text (UTF-8) to standard output, or to standard error
  // with the program's name in front, in the locale's encoding.
  void Say(std::string_view utf8) const;
  void Warn(std::string_view utf8) const;
  // Text without a line end (prompts).
  void Put(std::string_view utf8) const;

  // The encoding of phrases written to standard output and read from
  // standard input: a terminal's is the locale's, a file's or a pipe's the
  // one --encoding names.
  Encoding OutEncoding() const { return io.outTerminal ? MessageEncoding() : options.encoding; }
  Encoding InEncoding() const { return io.inTerminal ? MessageEncoding() : options.encoding; }
  // Windows-1251 text (a phrase, an export line) as standard output takes
  // it: on a terminal with its control bytes shown escaped, else byte for
  // byte in the data's encoding.
  std::string PhraseOut(std::string_view cp1251) const;
  // A phrase inside one of our messages to standard output, as UTF-8: CR LF
  // as a line break, and escaped as PhraseOut escapes it on a terminal.
  std::string Shown(std::string_view phrase) const;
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

// "ЖУВИ" and "ЧЕЛОВЕК", the speakers' names as the window's log shows them in
// the window's language, in UTF-8.
std::string ProgramName();
std::string HumanName();

// The message of a key refused at the size limit.
std::string SizeLimitMessage(int32_t archiveSize);

}  // namespace zhuvi::tool
