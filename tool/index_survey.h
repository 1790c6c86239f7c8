// Reads the index against its archive: every fault of its structure and of
// its reply positions, and a few figures about its trees.
//
// The walk keeps its own stack and a colour per record, so a hostile file
// (links in loops, shared nodes, chains millions of records deep) is read in
// time proportional to its size and never overflows the call stack.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "memory/engine_state.h"
#include "memory/index_comparison.h"
#include "memory/index_soundness.h"

namespace zhuvi::tool {

struct IndexSurvey {
  int64_t records = 0;              // whole 20-byte records in fc.pas
  int64_t trees = 0;                // search trees: the level-1 tree and one per Down link
  int32_t deepestTree = 0;          // nodes on the longest search path within one tree
  int32_t deepestTreeLevel = 0;     // the level of that tree
  bool walked = false;              // the file held records 0 and 1, so its links were followed
  int64_t unreached = 0;            // records from 2 on that no link reaches from record 1
  std::vector<std::string> faults;  // one line each, UTF-8; empty when sound
  // Faults of the file itself, the first of faults; the others say how it
  // differs from the index that its archive gives.
  size_t structuralFaults = 0;
  // Set when the file had none of those: what it was found to lead to,
  // against what a rebuild of the archive would make.
  bool compared = false;
  IndexComparison comparison;

  bool TooShort() const { return records < kEmptyIndexRecords; }
  // Sound, and what a rebuild would make of the archive.
  bool Complete() const { return compared && faults.empty(); }
};

// nodes: the whole records of fc.pas, from record 0; indexBytes: its size in
// bytes; archive: the bytes of arx.pas.
IndexSurvey SurveyIndex(const std::vector<IndexNode>& nodes, int64_t indexBytes,
                        std::string_view archive);

}  // namespace zhuvi::tool
