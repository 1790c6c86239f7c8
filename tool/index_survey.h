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

#include "storage/file_system.h"

namespace zhuvi::tool {

struct IndexSurvey {
  int64_t records = 0;           // whole 20-byte records in fc.pas
  int64_t trees = 0;             // search trees: the level-1 tree and one per Down link
  int32_t deepestTree = 0;       // nodes on the longest search path within one tree
  int32_t deepestTreeLevel = 0;  // the level of that tree
  bool walked = false;           // the file held records 0 and 1, so its links were followed
  // The largest ReplyPos of a reached node that is a reply position at all
  // (within the archive, after its header, just after a separator); 0 for none.
  int32_t furthestReply = 0;
  int64_t unreached = 0;            // records from 2 on that no link reaches from record 1
  std::vector<std::string> faults;  // one line each, UTF-8; empty when sound
};

// index: fc.pas open with record size 20; indexBytes: its size in bytes;
// archive: arx.pas open with record size 1. Throws IoError when a file cannot
// be read.
IndexSurvey SurveyIndex(RecordFile& index, int64_t indexBytes, RecordFile& archive);

}  // namespace zhuvi::tool
