// Whether an index is the one its archive gives: what a rebuild of the
// archive would make of it, compared by where each key chain leads, not
// record by record (an index grown by Esc holds its records in another
// order than a rebuilt one, and both are the archive's).
//
// The full chain of every phrase that a separator follows leads, at depth 7,
// to the reply of the latest phrase with that ending, however the index was
// made. The shortened chains are not required: whether Esc gives a phrase its
// shortened chain depends on PhraseLength as the command before it left the
// counter (a phrase of 4 bytes taught gets none where the rebuild gives it
// one; after F1 the count is the probe's), so an index that the window grew
// may lack some or hold others and still be its archive's. A record above
// depth 7 leads to the latest reply of the full chains through it, or to a
// later one that a phrase's shortened chain through it brings; anything else
// is not what the archive gives.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "memory/engine_state.h"

namespace zhuvi {

struct IndexComparison {
  // Phrase endings the archive gives the index: one per distinct full chain,
  // the latest phrase of each (an earlier phrase with the same ending is
  // reached through it by no index).
  int64_t phrases = 0;
  int64_t missing = 0;  // of them, not reached through the index at all
  int64_t wrong = 0;    // reached, but leading to another reply than theirs
  // Records that lead where no chain of the archive leads them: an ending
  // that no phrase has, or a reply that no phrase through them gives.
  int64_t strayRecords = 0;
  // The reply positions of the latest phrase missing and of the latest
  // wrong; 0 for none.
  int32_t lastMissing = 0;
  int32_t lastWrong = 0;

  bool Same() const { return missing == 0 && wrong == 0 && strayRecords == 0; }
};

// archive: the bytes of arx.pas; nodes: the records of fc.pas from record 0.
// Any bytes will do: the walk takes each record once at most and follows no
// link out of the file nor below depth 7. An index of fewer than
// kEmptyIndexRecords records leads nowhere.
IndexComparison CompareWithArchive(std::string_view archive, const std::vector<IndexNode>& nodes);

}  // namespace zhuvi
