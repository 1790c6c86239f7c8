// Reads the index against its archive: every fault of its structure and of
// its reply positions, and a few figures about its trees.
//
// The walk keeps its own stack and a colour per record, so a hostile file
// (links in loops, shared nodes, chains millions of records deep) is read in
// time proportional to its size and never overflows the call stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "file_system.h"

namespace zhuvi::tool {

struct IndexSurvey {
  int64_t records = 0;              // whole 20-byte records in fc.pas
  int64_t trees = 0;                // search trees: the level-1 tree and one per Down link
  int32_t deepestTree = 0;          // nodes on the longest search path within one tree
  int32_t deepestTreeLevel = 0;     // the level of that tree
  std::vector<std::string> faults;  // one line each, UTF-8; empty when sound
};

// index: fc.pas open with record size 20; indexBytes: its size in bytes;
// archive: arx.pas open with record size 1. Throws IoError when a file cannot
// be read.
IndexSurvey SurveyIndex(RecordFile& index, int64_t indexBytes, RecordFile& archive);

}  // namespace zhuvi::tool
