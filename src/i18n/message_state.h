// What the files of src/i18n share, and no other layer sees: the language
// chosen and its catalog, and what each system adds to the choice.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "i18n/catalog.h"

namespace zhuvi::i18n {

struct State {
  std::mutex mutex;
  std::string language = "en";
  const Catalog* catalog = nullptr;
  std::map<std::string, std::unique_ptr<Catalog>> loaded;
};

State& Current();

// The locale the user chose in the system's own settings, as
// "ru-RU", where the system keeps one apart from the environment's
// variables (Windows: the interface language); empty elsewhere.
std::string SystemLocale();

}  // namespace zhuvi::i18n
