// What makes fc.pas sound, said once for all that rely on it: the engine's
// walks (PhraseMemory), the model that extends the index in memory
// (IndexModel) and zhuvi-tool's check of it.
//
// A sound index is one tree of search trees hanging from record 1. Record 0
// holds no node and is left empty, so a link of 0 is none; every other link (Left, Right or
// Down) leads to a record of the file, and each record from 2 on is the
// target of one link, so that no walk comes back to a record it has left.
// Within a tree a node's Left leads to smaller keys and its Right to greater
// ones, inside the bounds of the path above it; a Down link starts the tree
// of the next level, where every key is allowed again, and a path has no
// more levels than a chain has keys. Every record that an insertion reached
// holds a reply position, a position of the archive past its header just
// after a separator: all records but record 1 of an index that none has
// reached yet, which is records 0 and 1 as CreateIndex writes them.
#pragma once

#include <cstdint>

#include "memory/engine_state.h"

namespace zhuvi {

// Records 0 and 1: the fewest an index holds, and all that a new one holds.
inline constexpr int64_t kEmptyIndexRecords = 2;

// The levels of a path down from record 1, one per key of a chain.
inline constexpr int32_t kIndexLevels = kKeysPerChain;

// Whether a link's target (a link other than 0) is a record of an index of
// that many records.
constexpr bool LinkInIndex(int64_t target, int64_t records) {
  return target >= 1 && target < records;
}

// Whether record n is record 1 as no insertion has reached it yet: the one
// record that holds no reply.
constexpr bool UnreachedRoot(int64_t n, const IndexNode& node) {
  return n == 1 && node == EmptyNode;
}

// The keys allowed at a place in a search tree: [low, high). A tree's root
// allows every key.
class KeyRange {
 public:
  constexpr KeyRange() = default;

  constexpr bool Holds(uint32_t key) const { return key >= low_ && key < high_; }
  // The places under a node of that key: its Left subtree, its Right one.
  constexpr KeyRange LeftOf(uint32_t key) const { return KeyRange(low_, key); }
  constexpr KeyRange RightOf(uint32_t key) const { return KeyRange(uint64_t{key} + 1, high_); }

  // The bounds as a person reads them: the keys allowed lie above Floor()
  // and below Ceiling(), where there is one.
  constexpr bool HasFloor() const { return low_ > 0; }
  constexpr uint32_t Floor() const { return static_cast<uint32_t>(low_ - 1); }
  constexpr bool HasCeiling() const { return high_ < kKeysEnd; }
  constexpr uint32_t Ceiling() const { return static_cast<uint32_t>(high_); }

 private:
  static constexpr uint64_t kKeysEnd = uint64_t{1} << 32;
  constexpr KeyRange(uint64_t low, uint64_t high) : low_(low), high_(high) {}

  uint64_t low_ = 0;
  uint64_t high_ = kKeysEnd;
};

// The links one walk down from record 1 follows. In a sound index it reaches
// each record once at most, so it follows fewer links than the index holds
// records; a walk that follows more has met a loop, which would keep it
// going forever.
class LinkWalk {
 public:
  enum class Step { kFollowed, kOutside, kLoop };

  explicit LinkWalk(int64_t records) : records_(records) {}

  Step Follow(int64_t target) {
    if (!LinkInIndex(target, records_)) return Step::kOutside;
    return ++links_ > records_ ? Step::kLoop : Step::kFollowed;
  }
  int64_t Records() const { return records_; }

 private:
  int64_t records_;
  int64_t links_ = 0;
};

}  // namespace zhuvi
