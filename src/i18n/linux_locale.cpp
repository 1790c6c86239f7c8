// On Linux the locale's variables are the whole of the user's choice.
#include "i18n/message_state.h"

namespace zhuvi::i18n {

std::string SystemLocale() {
  return {};
}

}  // namespace zhuvi::i18n
