#include "memory/index_model.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#include "i18n/messages.h"
#include "memory/index_soundness.h"

namespace zhuvi {
namespace {

bool Bit(const std::vector<uint64_t>& bits, int32_t n) {
  const auto word = static_cast<size_t>(n) >> 6;
  return word < bits.size() && ((bits[word] >> (n & 63)) & 1) != 0;
}

void SetBit(std::vector<uint64_t>& bits, int32_t n, bool on) {
  const auto word = static_cast<size_t>(n) >> 6;
  if (word >= bits.size()) bits.resize(word + 1, 0);
  const uint64_t bit = uint64_t{1} << (n & 63);
  bits[word] = on ? bits[word] | bit : bits[word] & ~bit;
}

// Records per write when storing: as many as fit in 64 KiB.
constexpr int64_t kStoreRecords = (int64_t{1} << 16) / kIndexNodeSize;

// Whether an IndexNode in memory holds its record's bytes as stored: five
// 32-bit fields without padding, little-endian.
constexpr bool kNodesAsStored =
    std::endian::native == std::endian::little && sizeof(IndexNode) == kIndexNodeSize &&
    offsetof(IndexNode, Left) == 4 && offsetof(IndexNode, Right) == 8 &&
    offsetof(IndexNode, Down) == 12 && offsetof(IndexNode, ReplyPos) == 16;

}  // namespace

namespace {

// Upper-case letters of Windows-1251 that fold: Ё Є Ї І and А..Я without Ъ,
// which stays apart from ъ.
constexpr std::array<uint8_t, 256> kFolded = [] {
  std::array<uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = (b >= 0xC0 && b <= 0xDF && b != 0xDA) ? static_cast<uint8_t>(b + 0x20)
                                                     : static_cast<uint8_t>(b);
  }
  table[0xA8] = 0xB8;  // Ё
  table[0xAA] = 0xBA;  // Є
  table[0xAF] = 0xBF;  // Ї
  table[0xB2] = 0xB3;  // І
  return table;
}();

}  // namespace

uint8_t FoldedByte(uint8_t b) {
  return kFolded[b];
}

void CutKeyChain(const unsigned char* window, uint32_t* keys) {
  int level = kKeysPerChain;
  for (int i = 0; i < kKeyChainBytes; i += 4) {
    uint32_t key = 0;
    for (int j = 0; j < 4; ++j) key = (key << 8) + kFolded[window[i + j]];
    keys[level--] = key;
  }
}

// ---------------------------------------------------------------- ordered keys

namespace {

// The first i < n for which before(i) is false, or n, where before holds for
// a prefix of 0..n-1: a binary search without branches on the keys, whose
// outcomes no predictor guesses.
template <typename Before>
size_t PartitionPoint(size_t n, Before before) {
  if (n == 0) return 0;
  size_t base = 0;
  while (n > 1) {
    const size_t half = n / 2;
    base = before(base + half) ? base + half : base;
    n -= half;
  }
  return base + (before(base) ? 1 : 0);
}

}  // namespace

size_t OrderedKeys::BlockOf(uint32_t key) const {
  const size_t upTo = PartitionPoint(firsts_.size(), [&](size_t i) { return firsts_[i] <= key; });
  return upTo == 0 ? 0 : upTo - 1;
}

size_t OrderedKeys::InBlock(const std::vector<Entry>& block, uint32_t key) {
  return PartitionPoint(block.size(), [&](size_t i) { return block[i].key < key; });
}

int32_t OrderedKeys::Lookup(uint32_t key) const {
  if (slots_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  for (size_t i = SlotOf(key);; i = (i + 1) & mask) {
    const Entry& slot = slots_[i];
    if (slot.node == 0) return 0;
    if (slot.key == key) return slot.node;
  }
}

void OrderedKeys::Remember(uint32_t key, int32_t node) {
  if (2 * (count_ + 1) > slots_.size()) {
    // Twice as many slots, filled anew.
    std::vector<Entry> old = std::move(slots_);
    slots_.assign(old.empty() ? 16 : 2 * old.size(), Entry{0, 0});
    hashShift_ = 32 - std::countr_zero(slots_.size());
    count_ = 0;
    for (const Entry& e : old) {
      if (e.node != 0) Remember(e.key, e.node);
    }
  }
  const size_t mask = slots_.size() - 1;
  size_t i = SlotOf(key);
  while (slots_[i].node != 0) i = (i + 1) & mask;
  slots_[i] = Entry{key, node};
  ++count_;
}

// Linear probing's deletion: the entries after the gap that belong before
// it move up into it.
void OrderedKeys::Forget(uint32_t key) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t i = SlotOf(key);
  while (slots_[i].node != 0 && slots_[i].key != key) i = (i + 1) & mask;
  if (slots_[i].node == 0) return;
  for (size_t j = (i + 1) & mask; slots_[j].node != 0; j = (j + 1) & mask) {
    const size_t home = SlotOf(slots_[j].key);
    // Moves when its home is not within (i, j], cyclically.
    if (((j - home) & mask) >= ((j - i) & mask)) {
      slots_[i] = slots_[j];
      i = j;
    }
  }
  slots_[i] = Entry{0, 0};
  --count_;
}

OrderedKeys::Found OrderedKeys::Find(uint32_t key) const {
  Found found;
  if (blocks_.empty()) return found;
  found.match = Lookup(key);
  if (found.match != 0) return found;
  const size_t b = BlockOf(key);
  const std::vector<Entry>& block = blocks_[b];
  const size_t at = InBlock(block, key);
  if (at > 0) {
    found.predecessor = block[at - 1].node;
  } else if (b > 0) {
    found.predecessor = blocks_[b - 1].back().node;
  }
  if (at < block.size()) {
    found.successor = block[at].node;
  } else if (b + 1 < blocks_.size()) {
    found.successor = blocks_[b + 1].front().node;
  }
  return found;
}

void OrderedKeys::Insert(uint32_t key, int32_t node) {
  if (blocks_.empty()) {
    Append(key, node);
    return;
  }
  Remember(key, node);
  const size_t b = BlockOf(key);
  std::vector<Entry>& block = blocks_[b];
  block.insert(block.begin() + static_cast<std::ptrdiff_t>(InBlock(block, key)), Entry{key, node});
  firsts_[b] = block.front().key;
  if (block.size() > kBlock) {
    // Halves, so that keys arriving in order fill each block to the limit.
    std::vector<Entry> upper(block.begin() + kBlock / 2, block.end());
    block.resize(kBlock / 2);
    firsts_.insert(firsts_.begin() + static_cast<std::ptrdiff_t>(b) + 1, upper.front().key);
    blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(b) + 1, std::move(upper));
  }
}

void OrderedKeys::Erase(uint32_t key) {
  if (blocks_.empty()) return;
  const size_t b = BlockOf(key);
  std::vector<Entry>& block = blocks_[b];
  const size_t at = InBlock(block, key);
  if (at == block.size() || block[at].key != key) return;
  Forget(key);
  block.erase(block.begin() + static_cast<std::ptrdiff_t>(at));
  if (block.empty()) {
    blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(b));
    firsts_.erase(firsts_.begin() + static_cast<std::ptrdiff_t>(b));
  } else {
    firsts_[b] = block.front().key;
  }
}

void OrderedKeys::Append(uint32_t key, int32_t node) {
  if (blocks_.empty() || blocks_.back().size() >= kBlock) {
    blocks_.emplace_back();
    blocks_.back().reserve(kBlock + 1);
    firsts_.push_back(key);
  }
  blocks_.back().push_back(Entry{key, node});
  Remember(key, node);
}

// ---------------------------------------------------------------- loading

void IndexModel::Load(RecordFile& index) {
  blocks_.clear();
  ordered_.clear();
  rootKeys_ = nullptr;
  mapped_.clear();
  records_ = 0;
  const int64_t size = index.Size();
  if (size > kArchivePositionLimit)
    throw MakeIoError(index.Name(), Tr("size"), Tr("file too large"));
  index.Seek(0);
  // A block at a time: where records in memory are laid out as on disk,
  // straight into the block, otherwise decoded.
  std::vector<unsigned char> bytes;
  for (int64_t at = 0; at < size;) {
    const int64_t n = std::min<int64_t>(int64_t{1} << kBlockShift, size - at);
    NewBlock();
    if constexpr (kNodesAsStored) {
      index.ReadRecords(blocks_.back().get(), n);
    } else {
      bytes.resize(static_cast<size_t>(n * kIndexNodeSize));
      index.ReadRecords(bytes.data(), n);
      for (int64_t i = 0; i < n; ++i) {
        blocks_.back()[i] = DecodeIndexNode(bytes.data() + i * kIndexNodeSize);
      }
    }
    at += n;
  }
  records_ = loaded_ = static_cast<int32_t>(size);
  changed_.assign((static_cast<size_t>(loaded_) + 63) / 64, 0);
  sound_ = Check();
  rootTaken_ = sound_ && At(1).ReplyPos != 0;
  tracking_ = false;
}

void IndexModel::LoadEmpty() {
  blocks_.clear();
  ordered_.clear();
  rootKeys_ = nullptr;
  mapped_.clear();
  records_ = 0;
  NewBlock();
  blocks_.back()[0] = EmptyNode;
  blocks_.back()[1] = EmptyNode;
  records_ = loaded_ = static_cast<int32_t>(kEmptyIndexRecords);
  changed_.assign(1, 0);
  sound_ = Check();
  rootTaken_ = false;
  tracking_ = false;
}

// The soundness of index_soundness.h, with links that lead forward besides
// (every record before its link's target), which the model's places rely
// on: each target linked once makes the records one tree of trees rooted at
// record 1; then each tree is checked for search-tree order with the key
// bounds of its path.
bool IndexModel::Check() {
  if (records_ < kEmptyIndexRecords) return false;
  if (records_ == kEmptyIndexRecords && UnreachedRoot(1, At(1))) return true;
  std::vector<uint8_t> linked(static_cast<size_t>(records_), 0);
  for (int32_t n = 1; n < records_; ++n) {
    const IndexNode& node = At(n);
    if (node.ReplyPos == 0) return false;
    for (const int32_t target : {node.Left, node.Right, node.Down}) {
      if (target == 0) continue;
      if (target <= n || !LinkInIndex(target, records_) ||
          linked[static_cast<size_t>(target)]++ != 0) {
        return false;
      }
    }
  }
  for (int32_t n = 2; n < records_; ++n) {
    if (linked[static_cast<size_t>(n)] == 0) return false;
  }
  struct Place {
    int32_t node;
    KeyRange keys;
  };
  std::vector<Place> stack{{1, KeyRange()}};
  while (!stack.empty()) {
    const Place p = stack.back();
    stack.pop_back();
    const IndexNode& node = At(p.node);
    if (!p.keys.Holds(node.Key)) return false;
    if (node.Left != 0) stack.push_back({node.Left, p.keys.LeftOf(node.Key)});
    if (node.Right != 0) stack.push_back({node.Right, p.keys.RightOf(node.Key)});
    if (node.Down != 0) stack.push_back({node.Down, KeyRange()});
  }
  return true;
}

// ---------------------------------------------------------------- insertion

void IndexModel::FreeBlock::operator()(IndexNode* block) const {
  std::allocator<IndexNode>().deallocate(block, size_t{1} << kBlockShift);
}

void IndexModel::NewBlock() {
  if (records_ == std::numeric_limits<int32_t>::max()) {
    throw MakeIoError(kIndexFileName, Tr("write"), Tr("file too large"));
  }
  blocks_.emplace_back(std::allocator<IndexNode>().allocate(size_t{1} << kBlockShift));
}

// Every change since the savepoint is noted, the oldest rolled back last;
// room for an exchange's was made there.
void IndexModel::Note(int32_t n) {
  before_.push_back({n, At(n)});
}

bool IndexModel::Mapped(int32_t root) const {
  return Bit(mapped_, root);
}

int32_t IndexModel::Place(int32_t root, uint32_t key) {
  if (Mapped(root)) return PlaceInMap(root, key);
  int32_t n = root;
  for (int steps = 0;; ++steps) {
    const IndexNode& node = At(n);
    if (key == node.Key) return n;
    const int32_t next = key < node.Key ? node.Left : node.Right;
    if (next == 0) {
      const int32_t added = Append(key);
      IndexNode& parent = Change(n);
      (key < parent.Key ? parent.Left : parent.Right) = added;
      return added;
    }
    if (steps == kWalkLimit) {
      MapTree(root);
      return PlaceInMap(root, key);
    }
    n = next;
  }
}

int32_t IndexModel::PlaceInMap(int32_t root, uint32_t key) {
  OrderedKeys& keys = root == 1 ? *rootKeys_ : *ordered_.at(root);
  const OrderedKeys::Found found = keys.Find(key);
  if (found.match != 0) return found.match;
  // The later of the two neighbours lies below the other, and its link on
  // key's side is free.
  const int32_t parent = std::max(found.successor, found.predecessor);
  const bool left = parent == found.successor;
  if (parent == 0 || (left ? At(parent).Left : At(parent).Right) != 0) {
    throw std::logic_error("fc.pas: the ordered keys of a search tree are out of step");
  }
  keys.Insert(key, records_);
  if (tracking_) addedKeys_.emplace_back(root, key);
  const int32_t added = Append(key);
  IndexNode& node = Change(parent);
  (left ? node.Left : node.Right) = added;
  return added;
}

// The tree's keys in order, from a walk with a stack of its own (the tree
// may be a chain tens of thousands deep).
void IndexModel::MapTree(int32_t root) {
  OrderedKeys keys;
  std::vector<int32_t> stack;
  for (int32_t n = root; n != 0 || !stack.empty();) {
    if (n != 0) {
      stack.push_back(n);
      n = At(n).Left;
      continue;
    }
    n = stack.back();
    stack.pop_back();
    keys.Append(At(n).Key, n);
    n = At(n).Right;
  }
  auto& slot = ordered_[root];
  slot = std::make_unique<OrderedKeys>(std::move(keys));
  if (root == 1) rootKeys_ = slot.get();
  if (tracking_) newMaps_.push_back(root);
  SetBit(mapped_, root, true);
}

int32_t IndexModel::InsertChain(const uint32_t* keys, uint8_t level, uint8_t length,
                                int32_t replyStart) {
  int32_t n;
  if (!rootTaken_) {
    // The first insertion gives record 1 its key (a key of 0 matches it as it is).
    Change(1).Key = keys[level];
    rootTaken_ = true;
    n = 1;
  } else {
    n = Place(1, keys[level]);
  }
  for (;;) {
    IndexNode& node = Change(n);
    node.ReplyPos = replyStart;
    if (level >= length) return n;
    ++level;
    if (node.Down != 0) {
      n = Place(node.Down, keys[level]);
      continue;
    }
    // The rest of the chain is new: a tree of one record per level.
    IndexNode* above = &node;
    for (;; ++level) {
      const int32_t added = Append(keys[level]);
      above->Down = added;
      above = &At(added);
      above->ReplyPos = replyStart;
      if (level >= length) return added;
    }
  }
}

void IndexModel::IndexPhrase(EngineState& state, const unsigned char* window) {
  CutKeyChain(window, state.Keys);
  state.CurrentByte = FoldedByte(window[kKeyChainBytes - 1]);
  state.ChainLength = kKeysPerChain;
  state.ChainLevel = 1;
  int32_t last = InsertChain(state.Keys, 1, kKeysPerChain, state.ReplyStart);
  state.ChainLevel = state.ChainLength;
  if (state.PhraseLength > 4) {
    state.ChainLength = kKeysPerChain;
    state.ChainLevel = 2;
    last = InsertChain(state.Keys, 2, kKeysPerChain, state.ReplyStart);
    state.ChainLevel = state.ChainLength;
  }
  state.CurrentNode = At(last);
}

// ---------------------------------------------------------------- rollback

void IndexModel::Savepoint() {
  tracking_ = true;
  savedRecords_ = records_;
  savedRootTaken_ = rootTaken_;
  before_.clear();
  addedKeys_.clear();
  newMaps_.clear();
  // An exchange changes at most two records per level of each of its four
  // chains (the one matched, and the parent of one added): noting them never
  // needs more room than this.
  before_.reserve(64);
  addedKeys_.reserve(64);
  newMaps_.reserve(64);
}

void IndexModel::Rollback() noexcept {
  for (auto b = before_.rbegin(); b != before_.rend(); ++b) At(b->node) = b->record;
  for (auto k = addedKeys_.rbegin(); k != addedKeys_.rend(); ++k) {
    const auto found = ordered_.find(k->first);
    if (found != ordered_.end()) found->second->Erase(k->second);
  }
  for (const int32_t root : newMaps_) {
    ordered_.erase(root);
    if (root == 1) rootKeys_ = nullptr;
    SetBit(mapped_, root, false);
  }
  records_ = savedRecords_;
  rootTaken_ = savedRootTaken_;
  before_.clear();
  addedKeys_.clear();
  newMaps_.clear();
}

// ---------------------------------------------------------------- storing

void IndexModel::Store(RecordFile& index) {
  std::vector<unsigned char> bytes;
  int64_t runStart = -1;
  auto flush = [&](int64_t end) {
    index.Seek(runStart);
    for (int64_t at = runStart; at < end;) {
      if constexpr (kNodesAsStored) {
        // Up to the end of the block that holds at.
        const int64_t blockEnd = ((at >> kBlockShift) + 1) << kBlockShift;
        const int64_t n = std::min(blockEnd, end) - at;
        index.WriteRecords(&At(static_cast<int32_t>(at)), n);
        at += n;
      } else {
        const int64_t n = std::min(kStoreRecords, end - at);
        bytes.resize(static_cast<size_t>(n * kIndexNodeSize));
        for (int64_t i = 0; i < n; ++i) {
          EncodeIndexNode(At(static_cast<int32_t>(at + i)), bytes.data() + i * kIndexNodeSize);
        }
        index.WriteRecords(bytes.data(), n);
        at += n;
      }
    }
    runStart = -1;
  };
  for (int32_t n = 0; n < records_; ++n) {
    const bool write = n >= loaded_ || Bit(changed_, n);
    if (write && runStart < 0) runStart = n;
    if (!write && runStart >= 0) flush(n);
  }
  if (runStart >= 0) flush(records_);
}

void IndexModel::StoreOver(RecordFile& index) {
  const int64_t held = index.Size();
  std::vector<unsigned char> fresh, old;
  for (int64_t at = 0; at < records_;) {
    const int64_t n = std::min<int64_t>(kStoreRecords, records_ - at);
    fresh.resize(static_cast<size_t>(n * kIndexNodeSize));
    for (int64_t i = 0; i < n; ++i) {
      EncodeIndexNode(At(static_cast<int32_t>(at + i)), fresh.data() + i * kIndexNodeSize);
    }
    const int64_t common = std::clamp<int64_t>(held - at, 0, n);
    old.resize(static_cast<size_t>(common * kIndexNodeSize));
    if (common > 0) {
      index.Seek(at);
      index.ReadRecords(old.data(), common);
    }
    auto same = [&](int64_t i) {
      return i < common && std::memcmp(fresh.data() + i * kIndexNodeSize,
                                       old.data() + i * kIndexNodeSize, kIndexNodeSize) == 0;
    };
    for (int64_t i = 0; i < n;) {
      if (same(i)) {
        ++i;
        continue;
      }
      int64_t end = i + 1;
      while (end < n && !same(end)) ++end;
      index.Seek(at + i);
      index.WriteRecords(fresh.data() + i * kIndexNodeSize, end - i);
      i = end;
    }
    at += n;
  }
  if (held > records_) {
    index.Seek(records_);
    index.Truncate();
  }
}

}  // namespace zhuvi
