/*
 * Finds known names close to a mistyped word. A name that the word alone begins wins outright;
 * failing that, the names at the smallest edit distance within a bound are kept, ties included.
 * NearestList joins them for a message.
 */
#include "tool/suggestion.h"

#include <algorithm>

#include "i18n/messages.h"

namespace zhuvi::tool {
namespace {

// The optimal string alignment distance: substitutions, insertions,
// deletions and swaps of neighbours, one each.
size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap costs 1 on top of the prefixes before both letters: "improt" is 1 from "import",
      // not 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The letters of a word that count: an option's leading dashes do not.
size_t Letters(std::string_view word) {
  const size_t dashes = word.find_first_not_of('-');
  return dashes == std::string_view::npos ? 0 : word.size() - dashes;
}

}  // namespace

std::vector<std::string> NearestNames(std::string_view word,
                                      const std::vector<std::string>& names) {
  std::vector<std::string> found;
  if (Letters(word) == 0) return found;
  for (const std::string& name : names) {
    if (name.size() > word.size() && name.starts_with(word)) found.push_back(name);
  }
  // "im" settles on "import" if no other name begins so; a single letter is too little to go by.
  if (found.size() == 1 && Letters(word) >= 2) return found;
  found.clear();
  const size_t most = Letters(word) <= 4 ? 1 : 2;
  // One above the bound, so the first name within it is accepted.
  size_t best = most + 1;
  for (const std::string& name : names) {
    const size_t d = Distance(word, name);
    // Distance 0 is the word itself, which is no suggestion.
    if (d == 0 || d > most || d > best) continue;
    // A closer name drops those kept so far; an equal one joins them.
    if (d < best) found.clear();
    best = d;
    found.push_back(name);
  }
  return found;
}

std::string NearestList(std::string_view word, const std::vector<std::string>& names) {
  const std::vector<std::string> nearest = NearestNames(word, names);
  if (nearest.empty()) return "";
  std::string list = nearest[0];
  for (size_t i = 1; i < nearest.size(); ++i) {
    list = Tr("{first} or {second}", {{"first", list}, {"second", nearest[i]}});
  }
  return list;
}

}  // namespace zhuvi::tool
