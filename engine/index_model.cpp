#include "index_model.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "messages.h"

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
constexpr int64_t kStoreRecords = (int64_t{1} << 16) / IndexNodeSize;

}  // namespace

uint8_t FoldedByte(uint8_t b) {
  switch (b) {
    case 0xA8:
      return 0xB8;  // Ё
    case 0xAA:
      return 0xBA;  // Є
    case 0xAF:
      return 0xBF;  // Ї
    case 0xB2:
      return 0xB3;  // І
    case 0xDA:
      return 0xDA;  // Ъ stays apart from ъ
    default:
      return (b >= 0xC0 && b <= 0xDF) ? static_cast<uint8_t>(b + 0x20) : b;
  }
}

void CutKeyChain(const unsigned char* window, uint32_t* keys) {
  int level = KeysPerChain;
  for (int i = 0; i < KeyChainBytes; i += 4) {
    uint32_t key = 0;
    for (int j = 0; j < 4; ++j) key = (key << 8) + FoldedByte(window[i + j]);
    keys[level--] = key;
  }
}

// ---------------------------------------------------------------- loading

void IndexModel::Load(RecordFile& index) {
  blocks_.clear();
  ordered_.clear();
  mapped_.clear();
  records_ = 0;
  const int64_t size = index.Size();
  if (size > ArchivePositionLimit)
    throw MakeIoError(index.Name(), Tr("size"), Tr("file too large"));
  index.Seek(0);
  // Read a block at a time, decoding into the block's records.
  std::vector<unsigned char> bytes;
  for (int64_t at = 0; at < size;) {
    const int64_t n = std::min<int64_t>(int64_t{1} << kBlockShift, size - at);
    bytes.resize(static_cast<size_t>(n * IndexNodeSize));
    index.ReadRecords(bytes.data(), n);
    blocks_.push_back(std::make_unique<IndexNode[]>(size_t{1} << kBlockShift));
    for (int64_t i = 0; i < n; ++i) {
      blocks_.back()[i] = DecodeIndexNode(bytes.data() + i * IndexNodeSize);
    }
    at += n;
  }
  records_ = loaded_ = static_cast<int32_t>(size);
  changed_.assign((static_cast<size_t>(loaded_) + 63) / 64, 0);
  sound_ = Check();
  rootTaken_ = sound_ && At(1).ReplyPos != 0;
  tracking_ = false;
}

// Every record before a link's target, and each target linked once, make the
// records one tree of trees rooted at record 1; then each tree is checked for
// search-tree order with the key bounds of its path.
bool IndexModel::Check() {
  if (records_ < 2) return false;
  if (records_ == 2 && At(1) == EmptyNode) return true;
  std::vector<uint8_t> linked(static_cast<size_t>(records_), 0);
  for (int32_t n = 1; n < records_; ++n) {
    const IndexNode& node = At(n);
    if (node.ReplyPos == 0) return false;
    for (const int32_t target : {node.Left, node.Right, node.Down}) {
      if (target == 0) continue;
      if (target <= n || target >= records_ || linked[static_cast<size_t>(target)]++ != 0) {
        return false;
      }
    }
  }
  for (int32_t n = 2; n < records_; ++n) {
    if (linked[static_cast<size_t>(n)] == 0) return false;
  }
  struct Bounds {
    int32_t node;
    uint64_t low, high;  // the keys allowed: [low, high)
  };
  std::vector<Bounds> stack{{1, 0, uint64_t{1} << 32}};
  while (!stack.empty()) {
    const Bounds b = stack.back();
    stack.pop_back();
    const IndexNode& node = At(b.node);
    if (node.Key < b.low || node.Key >= b.high) return false;
    if (node.Left != 0) stack.push_back({node.Left, b.low, node.Key});
    if (node.Right != 0) stack.push_back({node.Right, uint64_t{node.Key} + 1, b.high});
    if (node.Down != 0) stack.push_back({node.Down, 0, uint64_t{1} << 32});
  }
  return true;
}

// ---------------------------------------------------------------- insertion

int32_t IndexModel::Append(uint32_t key) {
  if (records_ >= std::numeric_limits<int32_t>::max()) {
    throw MakeIoError(IndexFileName, Tr("write"), Tr("file too large"));
  }
  const auto block = static_cast<size_t>(records_) >> kBlockShift;
  if (block >= blocks_.size()) {
    blocks_.push_back(std::make_unique<IndexNode[]>(size_t{1} << kBlockShift));
  }
  const int32_t n = records_++;
  IndexNode& node = At(n);
  node = EmptyNode;
  node.Key = key;
  return n;
}

IndexNode& IndexModel::Change(int32_t n) {
  // Every change since the savepoint is noted, the oldest rolled back last;
  // room for an exchange's was made there.
  if (tracking_ && n < savedRecords_) before_.push_back({n, At(n)});
  if (n < loaded_) SetBit(changed_, n, true);
  return At(n);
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
  std::map<uint32_t, int32_t>& keys = ordered_.at(root);
  const auto after = keys.lower_bound(key);
  if (after != keys.end() && after->first == key) return after->second;
  const int32_t successor = after != keys.end() ? after->second : 0;
  const int32_t predecessor = after != keys.begin() ? std::prev(after)->second : 0;
  // The later of the two lies below the other, and its link on key's side is free.
  const int32_t parent = std::max(successor, predecessor);
  const int32_t& free = parent == successor ? At(parent).Left : At(parent).Right;
  if (free != 0) throw std::logic_error("fc.pas: the map of a search tree is out of step");
  keys.emplace_hint(after, key, records_);
  if (tracking_) addedKeys_.emplace_back(root, key);
  const int32_t added = Append(key);
  IndexNode& node = Change(parent);
  (parent == successor ? node.Left : node.Right) = added;
  return added;
}

// The tree's keys in order, from a walk with a stack of its own (the tree
// may be a chain tens of thousands deep).
void IndexModel::MapTree(int32_t root) {
  std::map<uint32_t, int32_t> keys;
  std::vector<int32_t> stack;
  for (int32_t n = root; n != 0 || !stack.empty();) {
    if (n != 0) {
      stack.push_back(n);
      n = At(n).Left;
      continue;
    }
    n = stack.back();
    stack.pop_back();
    keys.emplace_hint(keys.end(), At(n).Key, n);
    n = At(n).Right;
  }
  ordered_[root] = std::move(keys);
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
    if (node.Down == 0) {
      // A new tree: its first node is the new record.
      const int32_t added = Append(keys[level]);
      At(n).Down = added;
      n = added;
    } else {
      n = Place(node.Down, keys[level]);
    }
  }
}

void IndexModel::IndexPhrase(EngineState& state, const unsigned char* window) {
  CutKeyChain(window, state.Keys);
  state.CurrentByte = FoldedByte(window[KeyChainBytes - 1]);
  state.ChainLength = KeysPerChain;
  state.ChainLevel = 1;
  int32_t last = InsertChain(state.Keys, 1, KeysPerChain, state.ReplyStart);
  state.ChainLevel = state.ChainLength;
  if (state.PhraseLength > 4) {
    state.ChainLength = KeysPerChain;
    state.ChainLevel = 2;
    last = InsertChain(state.Keys, 2, KeysPerChain, state.ReplyStart);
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
    if (found != ordered_.end()) found->second.erase(k->second);
  }
  for (const int32_t root : newMaps_) {
    ordered_.erase(root);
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
    for (int64_t at = runStart; at < end;) {
      const int64_t n = std::min(kStoreRecords, end - at);
      bytes.resize(static_cast<size_t>(n * IndexNodeSize));
      for (int64_t i = 0; i < n; ++i) {
        EncodeIndexNode(At(static_cast<int32_t>(at + i)), bytes.data() + i * IndexNodeSize);
      }
      index.Seek(at);
      index.WriteRecords(bytes.data(), n);
      at += n;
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

}  // namespace zhuvi
