/*
 * Chooses the language of the messages and turns an English text into the one to show: looked up
 * in the current catalog, then filled with values. The language, its catalog and the catalogs
 * loaded so far live in one shared state. SetMessageLanguage and TrIn lock it because they may
 * load a catalog, while Tr, TrN and MessageLanguage read it without the lock, so the language must
 * be set before other threads use them. FormatNumber and FormatPercent go through Tr too, so their
 * separators follow the same language.
 */
#include "i18n/messages.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#include "i18n/catalog.h"
#include "i18n/embedded_catalogs.h"
#include "i18n/message_state.h"

namespace zhuvi {

namespace i18n {

State& Current() {
  static State state;
  return state;
}

}  // namespace i18n

// ---------------------------------------------------------------- language

namespace {

const catalogs::Embedded* EmbeddedOf(const std::string& language) {
  for (size_t i = 0; i < catalogs::kEmbeddedCount; ++i) {
    if (language == catalogs::kEmbedded[i].language) return &catalogs::kEmbedded[i];
  }
  return nullptr;
}

// "ru_RU.UTF-8" -> "ru"; "C" and "POSIX" -> "en".
std::string LanguageOfName(const std::string& name) {
  // The hyphen is there for names such as "ru-RU", which SystemLocale gives. "C.UTF-8" is cut to
  // "C" and so becomes English.
  const std::string language = name.substr(0, name.find_first_of("_.@-"));
  if (language == "C" || language == "POSIX") return "en";
  std::string lower;
  for (const char c : language) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

bool Known(const std::string& language) {
  return language == "en" || EmbeddedOf(language) != nullptr;
}

}  // namespace

std::vector<std::string> MessageLanguages() {
  std::vector<std::string> languages{"en"};
  for (size_t i = 0; i < catalogs::kEmbeddedCount; ++i) {
    languages.emplace_back(catalogs::kEmbedded[i].language);
  }
  return languages;
}

std::string LanguageOfLocale(const std::string& fallback) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset. The first one with a value decides, even
    // if its language turns out to have no catalog.
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty()) locale = i18n::SystemLocale();
  if (locale.empty()) return fallback;
  // As gettext does, LANGUAGE lists the languages to prefer, except in the
  // C locale.
  const bool cLocale = locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
  const char* preferred = std::getenv("LANGUAGE");
  if (!cLocale && preferred && *preferred) {
    std::stringstream list(preferred);
    for (std::string item; std::getline(list, item, ':');) {
      // Entries without a catalog are passed over: "xx:uk" gives "uk" when only the second is
      // known. If none is known, the locale itself decides below.
      if (!item.empty() && Known(LanguageOfName(item))) return LanguageOfName(item);
    }
  }
  const std::string language = LanguageOfName(locale);
  return Known(language) ? language : fallback;
}

namespace {

// The language's catalog, read once; nullptr for one without. The caller holds
// the state's mutex.
const Catalog* CatalogOf(i18n::State& state, const std::string& language) {
  const catalogs::Embedded* embedded = EmbeddedOf(language);
  if (!embedded) return nullptr;
  // The map holds pointers, so a catalog stays where it is when other languages are loaded.
  // State.catalog depends on this, and on entries not being removed.
  std::unique_ptr<Catalog>& catalog = state.loaded[language];
  if (!catalog) {
    catalog = std::make_unique<Catalog>(
        std::string(reinterpret_cast<const char*>(embedded->bytes), embedded->size));
  }
  return catalog.get();
}

}  // namespace

void SetMessageLanguage(const std::string& language) {
  i18n::State& state = i18n::Current();
  const std::lock_guard<std::mutex> guard(state.mutex);
  state.catalog = CatalogOf(state, language);
  // Set from the catalog found, so that the name and the catalog agree: a language without one is
  // recorded as "en" with a null catalog.
  state.language = state.catalog ? language : "en";
}

const std::string& MessageLanguage() {
  return i18n::Current().language;
}

// Groups the digits from the right. 1005027 starts with "027", then takes "005" and then "1", and
// each step joins the higher digits to what is already grouped. 9999 stays ungrouped, and a minus
// sign is put before the grouped magnitude.
std::string FormatNumber(int64_t n) {
  if (n < 0) return "-" + FormatNumber(-n);
  const std::string digits = std::to_string(n);
  if (n < 10000) return digits;
  std::string grouped = digits.substr(digits.size() - 3);
  for (size_t end = digits.size() - 3; end > 0; end = end > 3 ? end - 3 : 0) {
    const std::string higher = digits.substr(end > 3 ? end - 3 : 0, end > 3 ? 3 : end);
    // TRANSLATORS: how a number of 10 000 or more is written: {higher} are the
    // digits before the last three, {lower} those three. English writes them
    // together; Russian and Ukrainian put a no-break space between.
    grouped = Tr("{higher}{lower}", {{"higher", higher}, {"lower", grouped}});
  }
  return grouped;
}

std::string FormatPercent(double percent) {
  // Rounds to whole tenths, halves away from zero, since the cast drops the fraction: 10.24
  // becomes 102.9, then 102, shown as 10 and 2.
  const auto tenths = static_cast<int64_t>(percent * 10 + (percent < 0 ? -0.5 : 0.5));
  const int64_t size = tenths < 0 ? -tenths : tenths;
  const std::string whole = FormatNumber(size / 10);
  const std::string tenth = std::to_string(size % 10);
  // TRANSLATORS: a number with one decimal: its whole part, then its tenth.
  const std::string number = Tr("{whole}.{tenth}", {{"whole", whole}, {"tenth", tenth}});
  // TRANSLATORS: a share in per cent; Russian and Ukrainian put a no-break
  // space before the sign.
  return Tr("{number}%", {{"number", (tenths < 0 ? "-" : "") + number}});
}

// Goes through the pattern once and does not scan inserted values again, so a value that contains
// braces is shown as it is.
std::string FillPlaceholders(const std::string& pattern, MessageArguments arguments) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      const size_t end = pattern.find('}', i);
      if (end != std::string::npos) {
        const std::string_view name(pattern.data() + i + 1, end - i - 1);
        const auto value = std::find_if(arguments.begin(), arguments.end(),
                                        [&](const auto& a) { return name == a.first; });
        if (value != arguments.end()) {
          out += value->second;
          i = end + 1;
          continue;
        }
      }
    }
    // For an unknown name only the brace is copied and the scan goes on behind it. In "{a{n}" the
    // name "a{n" has no value, but "{n}" is still found afterwards.
    out += pattern[i++];
  }
  return out;
}

std::string Tr(const char* text) {
  const Catalog* catalog = i18n::Current().catalog;
  const std::string* found = catalog ? catalog->Find(text) : nullptr;
  return found ? *found : text;
}

std::string TrIn(const std::string& language, const char* text) {
  i18n::State& state = i18n::Current();
  // CatalogOf may add to the loaded catalogs, hence the lock. The current language is left alone.
  const std::lock_guard<std::mutex> guard(state.mutex);
  const Catalog* catalog = CatalogOf(state, language);
  const std::string* found = catalog ? catalog->Find(text) : nullptr;
  return found ? *found : text;
}

std::string Tr(const char* text, MessageArguments arguments) {
  return FillPlaceholders(Tr(text), arguments);
}

std::string TrN(const char* singular, const char* plural, int64_t n) {
  return TrN(singular, plural, n, {});
}

std::string TrN(const char* singular, const char* plural, int64_t n, MessageArguments arguments) {
  const Catalog* catalog = i18n::Current().catalog;
  const std::optional<std::string> found =
      catalog ? catalog->FindPlural(singular, plural, n) : std::nullopt;
  // Without a translation the English rule applies: the singular for 1, the plural for all else, 0
  // included.
  const std::string pattern = found ? *found : (n == 1 ? singular : plural);
  // The count as the language writes it ("1 005 027" in Russian).
  std::string filled = FillPlaceholders(pattern, {{"n", FormatNumber(n)}});
  // The count goes in before the other values, so an argument such as a file name containing "{n}"
  // is not altered by it.
  return FillPlaceholders(filled, arguments);
}

}  // namespace zhuvi
