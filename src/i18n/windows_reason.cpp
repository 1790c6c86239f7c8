#ifdef _WIN32
#include "i18n/windows_reason.h"

#include <windows.h>

#include "i18n/messages.h"
#include "text/wide.h"

namespace zhuvi::windows {

namespace {

// The system's text for code in a language (0: the system's own choice:
// the thread's, the user's, the system's, English); false when it has none.
bool FormatReason(unsigned long code, DWORD language, std::wstring& text) {
  wchar_t* buffer = nullptr;
  if (::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, language, reinterpret_cast<wchar_t*>(&buffer), 0,
                       nullptr) == 0) {
    return false;
  }
  text = buffer;
  ::LocalFree(buffer);
  return true;
}

}  // namespace

std::string Reason(unsigned long code) {
  const std::string& language = MessageLanguage();
  const WORD primary = language == "ru"   ? LANG_RUSSIAN
                       : language == "uk" ? LANG_UKRAINIAN
                                          : LANG_ENGLISH;
  std::wstring wide;
  // A Windows without that language's texts (ERROR_RESOURCE_LANG_NOT_FOUND)
  // has its own language's: better than none.
  if (!FormatReason(code, MAKELANGID(primary, SUBLANG_DEFAULT), wide) &&
      !FormatReason(code, 0, wide)) {
    return Tr("Windows error {code}", {{"code", std::to_string(code)}});
  }
  // The system's texts end in a full stop and CR LF; the messages go on after them.
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.')) {
    wide.pop_back();
  }
  return Tr("{reason} (Windows error {code})",
            {{"reason", Narrow(wide)}, {"code", std::to_string(code)}});
}

}  // namespace zhuvi::windows
#endif
