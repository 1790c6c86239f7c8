/*
 * Parses the bytes of a compiled gettext catalog into pairs of original and translation, and
 * answers lookups by binary search. The constructor does all the reading: it checks the magic
 * number, walks the two string tables, sorts the pairs and builds the plural rule from the header
 * entry. Find and FindPlural rely on that sort and change nothing afterwards.
 */
#include "i18n/catalog.h"

#include <algorithm>
#include <cstring>

namespace zhuvi {

namespace {

// Returns 0 for a word past the end, so bytes too short for a header fail the magic check. Testing
// at first keeps the subtraction from wrapping.
uint32_t Word(const std::string& bytes, size_t at, bool swapped) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, 4);
  if (swapped) w = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
  return w;
}

}  // namespace

Catalog::Catalog(const std::string& bytes) {
  const uint32_t magic = Word(bytes, 0, false);
  // The magic number read backwards means the file has the other byte order, so its words are
  // swapped.
  const bool swapped = magic == 0xde120495;
  if (magic != 0x950412de && !swapped) return;
  const uint32_t count = Word(bytes, 8, swapped);
  const uint32_t originals = Word(bytes, 12, swapped);
  const uint32_t translations = Word(bytes, 16, swapped);
  auto string = [&](uint32_t table, uint32_t i, std::string& out) {
    const size_t entry = static_cast<size_t>(table) + static_cast<size_t>(i) * 8;
    const uint32_t length = Word(bytes, entry, swapped);
    const uint32_t offset = Word(bytes, entry + 4, swapped);
    if (entry + 8 > bytes.size() || offset > bytes.size() || bytes.size() - offset < length) {
      return false;
    }
    out.assign(bytes, offset, length);
    return true;
  };
  std::string header;
  // An entry takes 8 bytes in each of the two tables, so size / 16 bounds a false count.
  for (uint32_t i = 0; i < count && i < bytes.size() / 16; ++i) {
    std::string original, translation;
    if (!string(originals, i, original) || !string(translations, i, translation)) {
      entries_.clear();
      return;
    }
    if (original.empty()) {
      header = translation;
      continue;
    }
    // A context's texts ("context\4text") are not ours; an empty
    // translation is none.
    if (translation.empty() || original.find('\4') != std::string::npos) continue;
    entries_.emplace_back(std::move(original), std::move(translation));
  }
  std::sort(entries_.begin(), entries_.end());
  plural_ = PluralRule(header);
}

const std::string* Catalog::Find(const std::string& text) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), text,
                                   [](const std::pair<std::string, std::string>& e,
                                      const std::string& t) { return e.first < t; });
  return it != entries_.end() && it->first == text ? &it->second : nullptr;
}

std::optional<std::string> Catalog::FindPlural(const std::string& singular,
                                               const std::string& plural, int64_t n) const {
  // A plural entry's original is both texts joined by a NUL, so both must match.
  const std::string* forms = Find(singular + '\0' + plural);
  if (!forms) return std::nullopt;
  int form = plural_.FormOf(n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n));
  // The forms are separated by NUL bytes; a missing one falls back to the first.
  size_t start = 0;
  // For "a\0b\0c" and form 1, start moves to 2 and "b" is returned.
  for (; form > 0; --form) {
    const size_t end = forms->find('\0', start);
    if (end == std::string::npos) {
      start = 0;
      break;
    }
    start = end + 1;
  }
  return forms->substr(start, forms->find('\0', start) - start);
}

std::vector<std::pair<std::string, std::string>> Catalog::Entries() const {
  return entries_;
}

}  // namespace zhuvi
