// The index held in memory while a rebuild or a run of exchanges extends it:
// record for record what InsertChain would leave in fc.pas, its new records
// numbered in the same order, but each key's place found without walking a
// search tree that the order of its keys has made long.
//
// The trees are never rebalanced: the format fixes their shape, and keys
// that arrive in order make a tree a chain. Where a key goes depends only on
// the keys already in its tree: it matches one of them, or it hangs under its
// in-order predecessor (as its right child) or its successor (as its left
// child), whichever of the two lies deeper, which is the one made later, since
// a node is appended after its parent. So a tree whose walk grows long is
// also kept as an ordered map of its keys, where that place is found in
// O(log n), and the walk is never taken there again.
//
// That holds for an index whose trees are sound, as every index this program
// builds is; Load tells the others apart, and they are left to the walk on
// the file, which behaves as the file says, links out of the file and loops
// included.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine_state.h"
#include "file_system.h"

namespace zhuvi {

class IndexModel {
 public:
  IndexModel() = default;
  IndexModel(const IndexModel&) = delete;
  IndexModel& operator=(const IndexModel&) = delete;

  // Reads every record of index (open with IndexNodeSize records) from record
  // 0 on. IoError as the reads fail.
  void Load(RecordFile& index);
  // Whether the records loaded can be extended here with the very result of
  // InsertChain: records 0 and 1 as CreateIndex writes them and nothing more,
  // or records that every insertion has reached (ReplyPos not 0), each but
  // record 1 the target of exactly one link from a record before it, each
  // tree's keys in strict search-tree order.
  bool Sound() const { return sound_; }

  // As IndexPhrase, with the chain's KeyChainBytes archive bytes given
  // (window, the bytes up to ReplyStart - 2) and the loaded records sound: sets
  // Keys, CurrentByte, ChainLength, ChainLevel and CurrentNode as IndexPhrase
  // leaves them, reading ReplyStart and PhraseLength.
  void IndexPhrase(EngineState& state, const unsigned char* window);
  // As InsertChain: inserts keys[level..length] as a path down from record 1,
  // adds the records missing and sets the ReplyPos of every record on the path
  // to replyStart. Returns the number of the path's last record.
  int32_t InsertChain(const uint32_t* keys, uint8_t level, uint8_t length, int32_t replyStart);

  int32_t Records() const { return records_; }
  const IndexNode& Node(int32_t n) const { return At(n); }

  // Marks the state to go back to: Rollback undoes every change since, and
  // the next Savepoint forgets the one before. Without a savepoint (a
  // rebuild) nothing is noted.
  void Savepoint();
  void Rollback() noexcept;

  // Writes the records that changed since Load in place, and the records
  // added at the end, in runs of adjacent records of at most 64 KiB per write.
  // The index must hold what Load read.
  void Store(RecordFile& index);

 private:
  static constexpr int kBlockShift = 12;  // 4096 records, 80 KiB, per block
  static constexpr int kWalkLimit = 32;   // steps of a walk before its tree is mapped

  IndexNode& At(int32_t n) const {
    return blocks_[static_cast<size_t>(n) >> kBlockShift][n & ((1 << kBlockShift) - 1)];
  }
  int32_t Append(uint32_t key);
  // Notes n's record as it is before a change.
  IndexNode& Change(int32_t n);
  bool Mapped(int32_t root) const;
  // The record of key in the tree below root, added (and linked from its
  // parent) when missing.
  int32_t Place(int32_t root, uint32_t key);
  int32_t PlaceInMap(int32_t root, uint32_t key);
  void MapTree(int32_t root);
  bool Check();

  std::vector<std::unique_ptr<IndexNode[]>> blocks_;
  int32_t records_ = 0;
  int32_t loaded_ = 0;
  bool sound_ = false;
  bool rootTaken_ = false;         // record 1 holds a key: some insertion reached it
  std::vector<uint64_t> changed_;  // per loaded record: written since Load
  std::vector<uint64_t> mapped_;   // per record: the root of a tree kept in ordered_
  std::unordered_map<int32_t, std::map<uint32_t, int32_t>> ordered_;

  // Since the savepoint: the records before their first change, the keys
  // added to maps, the trees mapped.
  struct Before {
    int32_t node;
    IndexNode record;
  };
  bool tracking_ = false;
  int32_t savedRecords_ = 0;
  bool savedRootTaken_ = false;
  std::vector<Before> before_;
  std::vector<std::pair<int32_t, uint32_t>> addedKeys_;
  std::vector<int32_t> newMaps_;
};

// The KeyChainBytes bytes at window cut into keys[1..7] as ReadKeyChain cuts
// them, each byte folded.
void CutKeyChain(const unsigned char* window, uint32_t* keys);
// A byte folded as FoldCase folds it.
uint8_t FoldedByte(uint8_t byte);

}  // namespace zhuvi
