// zhuvi-tool: the command-line companion of the window, on the same two data
// files and the same engine calls.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "storage/file_system.h"
#include "tool/text_codec.h"

namespace zhuvi::tool {

inline constexpr int kExitOk = 0;
// A fault found, bad input or arguments, or the size limit reached.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitIoError = 2;
// A command line the tool was not made for, as for zhuvi itself.
inline constexpr int kExitUsage = 2;
// ask found no stored reply to give.
inline constexpr int kExitNoAnswer = 3;

struct ToolIo {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  // Progress bars are drawn only on a terminal; typed lines are echoed only
  // when standard input is not one.
  bool inTerminal = false;
  bool outTerminal = false;
  bool errTerminal = false;
  // The encoding of the locale (of the terminal), which the tool's messages
  // and its arguments are in; --encoding names only the data's.
  Encoding localeEncoding = Encoding::kUtf8;
  // Reads a typed line with editing and history, showing the prompt; set
  // when standard input is a terminal. Unset, chat reads plain lines.
  std::function<bool(const std::string& prompt, std::string& line)> editLine{};
  // The data files' file system; null means the disk, in the window's data
  // directory (zhuvi::DataDirectory) or the one given by -C.
  FileSystem* fileSystem = nullptr;
};

// Runs one command line (without the program name) and returns its exit code.
int RunTool(const std::vector<std::string>& args, ToolIo& io);

}  // namespace zhuvi::tool
