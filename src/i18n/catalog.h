// One language's translations, from the catalog that gettext compiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "i18n/plural_rule.h"

namespace zhuvi {

// A compiled gettext catalog (.mo), read from its bytes.
class Catalog {
 public:
  Catalog() = default;
  // An empty catalog when the bytes are no catalog.
  explicit Catalog(const std::string& bytes);
  bool Empty() const { return entries_.empty(); }
  // The translation of text, or nullptr.
  const std::string* Find(const std::string& text) const;
  // The translation of the form of singular/plural for n, if there is one.
  std::optional<std::string> FindPlural(const std::string& singular, const std::string& plural,
                                        int64_t n) const;
  std::vector<std::pair<std::string, std::string>> Entries() const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // sorted by original
  PluralRule plural_;
};

}  // namespace zhuvi
