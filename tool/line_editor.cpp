#include "tool/line_editor.h"

#include <editline/readline.h>

#include <clocale>
#include <cstdlib>

namespace zhuvi::tool {

bool EditLine(const std::string& prompt, std::string& line) {
  // Multibyte letters are edited as letters only with the locale's encoding.
  static const bool localeSet = std::setlocale(LC_CTYPE, "") != nullptr;
  (void)localeSet;
  char* got = ::readline(prompt.c_str());
  if (got == nullptr) return false;
  line = got;
  std::free(got);
  if (!line.empty()) ::add_history(line.c_str());
  return true;
}

}  // namespace zhuvi::tool
