// Windows keeps the user's language in its own settings too.
#include <windows.h>

#include "i18n/message_state.h"

namespace zhuvi::i18n {

std::string SystemLocale() {
  std::string locale;
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                       LOCALE_NAME_MAX_LENGTH, 0) > 0) {
    for (const wchar_t* c = name; *c && *c < 0x80; ++c) locale += static_cast<char>(*c);
  }
  return locale;
}

}  // namespace zhuvi::i18n
