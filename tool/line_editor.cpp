#include "tool/line_editor.h"

#include <editline/readline.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zhuvi::tool {
namespace {

// As many lines as a shell keeps by default.
constexpr int kHistoryLines = 1000;

// The history's folder made as the XDG rules ask, for the user alone; false
// when it cannot be.
bool MakeFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return std::filesystem::is_directory(folder, error);
}

}  // namespace

std::string HistoryFile() {
  // A relative XDG_STATE_HOME is to be ignored, as the XDG rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/zhuvi/chat_history";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::string(home) + "/.local/state/zhuvi/chat_history";
}

bool EditLine(const std::string& prompt, std::string& line) {
  static const std::string history = [] {
    // Multibyte letters are edited as letters only with the locale's encoding.
    std::setlocale(LC_CTYPE, "");
    ::using_history();
    ::stifle_history(kHistoryLines);
    const std::string file = HistoryFile();
    if (!file.empty()) ::read_history(file.c_str());
    return file;
  }();
  static std::string last;
  char* got = ::readline(prompt.c_str());
  if (got == nullptr) return false;
  line = got;
  std::free(got);
  if (line.empty() || line == last) return true;
  last = line;
  ::add_history(line.c_str());
  // Written at once, so that a chat that is killed loses no line of it; a
  // history that cannot be kept costs the dialogue nothing.
  if (!history.empty() && MakeFolder(std::filesystem::path(history).parent_path())) {
    ::write_history(history.c_str());
  }
  return true;
}

}  // namespace zhuvi::tool
