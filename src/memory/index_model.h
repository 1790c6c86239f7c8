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
// also kept as an ordered list of its keys (OrderedKeys), where that place
// is found in O(log n), and the walk is never taken there again.
//
// That holds for an index whose trees are sound, as every index this program
// builds is; Load tells the others apart, and they are left to the walk on
// the file, which behaves as the file says, links out of the file and loops
// included.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "memory/engine_state.h"
#include "storage/file_system.h"

namespace zhuvi {

// The keys of one search tree in order, each with its record: sorted blocks
// of at most a few hundred, so that finding a key or its neighbours reads a
// few contiguous cache lines instead of chasing pointers.
class OrderedKeys {
 public:
  struct Found {
    int32_t match = 0;                       // the key's record, or 0
    int32_t predecessor = 0, successor = 0;  // without a match: the neighbours' records, 0 for none
  };
  Found Find(uint32_t key) const;
  // Adds a key that is not there.
  void Insert(uint32_t key, int32_t node);
  void Erase(uint32_t key);
  // Adds a key greater than every key there (building from an in-order walk).
  void Append(uint32_t key, int32_t node);

 private:
  struct Entry {
    uint32_t key;
    int32_t node;
  };
  static constexpr size_t kBlock = 512;
  // The block that holds key or would: the last whose first key is not
  // greater, or the first.
  size_t BlockOf(uint32_t key) const;
  // Where key is or would go in block.
  static size_t InBlock(const std::vector<Entry>& block, uint32_t key);

  // Where the key is, when it is there, looked up without a search: most
  // keys asked for are. Open addressing, at most half full; node 0 is a free
  // slot.
  int32_t Lookup(uint32_t key) const;
  void Remember(uint32_t key, int32_t node);
  void Forget(uint32_t key);
  size_t SlotOf(uint32_t key) const { return (key * 0x9E3779B1u) >> hashShift_; }

  std::vector<std::vector<Entry>> blocks_;  // each sorted and not empty, in key order
  std::vector<uint32_t> firsts_;            // each block's first key
  std::vector<Entry> slots_;
  size_t count_ = 0;
  int hashShift_ = 32;
};

class IndexModel {
 public:
  IndexModel() = default;
  IndexModel(const IndexModel&) = delete;
  IndexModel& operator=(const IndexModel&) = delete;

  // Reads every record of index (open with kIndexNodeSize records) from record
  // 0 on. IoError as the reads fail.
  void Load(RecordFile& index);
  // As Load of the index that CreateIndex makes: records 0 and 1 EmptyNode.
  void LoadEmpty();
  // Whether the records loaded can be extended here with the very result of
  // InsertChain: records 0 and 1 as CreateIndex writes them and nothing more,
  // or records that each hold a reply, linked and keyed as index_soundness.h
  // says, each but record 1 the target of a link from a record before it.
  // Record 0, the depth of paths and where in the archive the replies lie
  // are no matter here.
  bool Sound() const { return sound_; }

  // As IndexPhrase, with the chain's kKeyChainBytes archive bytes given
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
  // Makes index hold exactly the records here, whatever it held: writes only
  // the runs of records that differ from its own (read in pieces to compare)
  // and cuts it after the last. A rebuild over an index that was itself
  // rebuilt changes few records, and so writes few.
  void StoreOver(RecordFile& index);

 private:
  static constexpr int kBlockShift = 12;  // 4096 records, 80 KiB, per block
  static constexpr int kWalkLimit = 16;   // steps of a walk before its tree is mapped

  IndexNode& At(int32_t n) const {
    return blocks_[static_cast<size_t>(n) >> kBlockShift][n & ((1 << kBlockShift) - 1)];
  }
  // A new record at the end, with only its key.
  int32_t Append(uint32_t key) {
    if (static_cast<size_t>(records_ >> kBlockShift) >= blocks_.size() ||
        records_ == std::numeric_limits<int32_t>::max()) {
      NewBlock();
    }
    const int32_t n = records_++;
    At(n) = IndexNode{key, 0, 0, 0, 0};
    return n;
  }
  void NewBlock();
  // The record n, about to change: noted as it is for a rollback, and as
  // changed for Store.
  IndexNode& Change(int32_t n) {
    if (n < savedRecords_ && tracking_) Note(n);
    if (n < loaded_) changed_[static_cast<size_t>(n) >> 6] |= uint64_t{1} << (n & 63);
    return At(n);
  }
  void Note(int32_t n);
  bool Mapped(int32_t root) const;
  // The record of key in the tree below root, added (and linked from its
  // parent) when missing.
  int32_t Place(int32_t root, uint32_t key);
  int32_t PlaceInMap(int32_t root, uint32_t key);
  void MapTree(int32_t root);
  bool Check();

  // Blocks of 1 << kBlockShift records, allocated without being filled in:
  // every record is written before it is read.
  struct FreeBlock {
    void operator()(IndexNode* block) const;
  };
  std::vector<std::unique_ptr<IndexNode[], FreeBlock>> blocks_;
  int32_t records_ = 0;
  int32_t loaded_ = 0;
  bool sound_ = false;
  bool rootTaken_ = false;         // record 1 holds a key: some insertion reached it
  std::vector<uint64_t> changed_;  // per loaded record: written since Load
  std::vector<uint64_t> mapped_;   // per record: the root of a tree kept in ordered_
  std::unordered_map<int32_t, std::unique_ptr<OrderedKeys>> ordered_;
  OrderedKeys* rootKeys_ = nullptr;  // ordered_'s entry for record 1's tree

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

// The kKeyChainBytes bytes at window cut into keys[1..7] as ReadKeyChain cuts
// them, each byte folded.
void CutKeyChain(const unsigned char* window, uint32_t* keys);
// A byte folded as FoldCase folds it.
uint8_t FoldedByte(uint8_t byte);

}  // namespace zhuvi
