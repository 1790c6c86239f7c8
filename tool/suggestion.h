// "Did you mean ...?" for a word the tool does not know: the names it knows
// that the word most nearly spells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zhuvi::tool {

// The names nearest to word, in their given order: those it begins (when it
// begins one alone), else those it misses by the fewest letters typed wrong,
// left out, added or swapped with the next, at most one for a word of up to
// four letters and two for a longer one. Empty when none is that near.
std::vector<std::string> NearestNames(std::string_view word, const std::vector<std::string>& names);

// The nearest names as a message lists them, "import" or "import or
// export"; empty for none.
std::string NearestList(std::string_view word, const std::vector<std::string>& names);

}  // namespace zhuvi::tool
