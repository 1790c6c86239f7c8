// The system's reasons on Linux: glibc's texts, in the language of the
// messages from libc's own catalogs where the system has them.
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "i18n/catalog.h"
#include "i18n/message_state.h"
#include "i18n/messages.h"

namespace zhuvi {

namespace {

// libc's own catalogs, by language, read as they are first asked for; held
// under the lock of the messages' state.
std::map<std::string, std::unique_ptr<Catalog>>& SystemCatalogs() {
  static std::map<std::string, std::unique_ptr<Catalog>> catalogs;
  return catalogs;
}

// libc's own catalog of the language, where the system has one.
const Catalog* SystemCatalog(const std::string& language) {
  std::unique_ptr<Catalog>& catalog = SystemCatalogs()[language];
  if (!catalog) {
    std::ifstream in("/usr/share/locale/" + language + "/LC_MESSAGES/libc.mo", std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    catalog = std::make_unique<Catalog>(bytes.str());
  }
  return catalog.get();
}

}  // namespace

std::string SystemReason(int err) {
  const char* english = strerrordesc_np(err);
  if (!english) return Tr("error {code}", {{"code", std::to_string(err)}});
  i18n::State& state = i18n::Current();
  const std::lock_guard<std::mutex> guard(state.mutex);
  if (state.language == "en") return english;
  const std::string* translated = SystemCatalog(state.language)->Find(english);
  return translated ? *translated : english;
}

std::string SystemReason(const std::error_code& error) {
  return SystemReason(error.value());
}

}  // namespace zhuvi
