#include "memory/index_comparison.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "memory/index_model.h"
#include "memory/index_soundness.h"

namespace zhuvi {
namespace {

// A chain's keys by depth: keys[0] is Keys[1], the level-1 key.
using Path = std::array<uint32_t, kIndexLevels>;

struct Ending {
  Path keys;
  int32_t reply;
};

Path PathOf(const unsigned char* window) {
  uint32_t keys[kKeysPerChain + 1];
  CutKeyChain(window, keys);
  Path path;
  for (int d = 0; d < kIndexLevels; ++d) path[d] = keys[d + 1];
  return path;
}

// Every full chain that a rebuild inserts, the latest reply of each ending:
// sorted by keys, so that the chains through a node at depth d are a run
// among those through its parent.
std::vector<Ending> EndingsOf(std::string_view archive) {
  std::vector<Ending> all;
  const auto* bytes = reinterpret_cast<const unsigned char*>(archive.data());
  const int64_t size = static_cast<int64_t>(archive.size());
  for (int64_t at = kRebuildScanStart; at < size; ++at) {
    const void* found = std::memchr(bytes + at, PhraseSeparator, static_cast<size_t>(size - at));
    if (found == nullptr) break;
    at = static_cast<const unsigned char*>(found) - bytes;
    if (at + 1 > std::numeric_limits<int32_t>::max()) break;  // no reply position reaches it
    all.push_back({PathOf(bytes + at + 1 - kEndingBeforeReply), static_cast<int32_t>(at + 1)});
  }
  // Replies rise along the archive: of equal keys the last one sorted is the latest.
  std::stable_sort(all.begin(), all.end(),
                   [](const Ending& a, const Ending& b) { return a.keys < b.keys; });
  std::vector<Ending> endings;
  for (const Ending& e : all) {
    if (!endings.empty() && endings.back().keys == e.keys) {
      endings.back().reply = e.reply;
    } else {
      endings.push_back(e);
    }
  }
  return endings;
}

// The endings whose first key is each level-1 key, found without a search:
// the level-1 tree holds most of the keys a walk asks for. Open addressing,
// at most half full; an entry whose hi is 0 is free.
class FirstKeys {
 public:
  struct Run {
    uint32_t key = 0;
    uint32_t lo = 0, hi = 0;
  };

  explicit FirstKeys(const std::vector<Ending>& endings) {
    size_t slots = 16;
    while (slots < 2 * endings.size()) slots *= 2;
    runs_.assign(slots, Run{});
    shift_ = 32 - std::countr_zero(slots);
    for (size_t start = 0; start < endings.size();) {
      size_t end = start + 1;
      while (end < endings.size() && endings[end].keys[0] == endings[start].keys[0]) ++end;
      runs_[Slot(endings[start].keys[0])] = {endings[start].keys[0], static_cast<uint32_t>(start),
                                             static_cast<uint32_t>(end)};
      start = end;
    }
  }

  // The run of key; an empty one when no ending begins with it.
  Run Find(uint32_t key) const { return runs_[Slot(key)]; }

 private:
  // The slot of key, or the free one where it would go.
  size_t Slot(uint32_t key) const {
    const size_t mask = runs_.size() - 1;
    for (size_t i = (key * 0x9E3779B1u) >> shift_;; i = (i + 1) & mask) {
      if (runs_[i].hi == 0 || runs_[i].key == key) return i;
    }
  }

  std::vector<Run> runs_;
  int shift_ = 32;
};

class Comparer {
 public:
  Comparer(std::string_view archive, const std::vector<IndexNode>& nodes)
      : archive_(archive), nodes_(nodes), endings_(EndingsOf(archive)), firstKeys_(endings_) {
    // Each depth's keys side by side, so that a search reads them packed.
    for (int d = 0; d < kIndexLevels; ++d) {
      keysAt_[d].resize(endings_.size());
      for (size_t i = 0; i < endings_.size(); ++i) keysAt_[d][i] = endings_[i].keys[d];
    }
    // The latest reply of the chains through each path above depth 7, for
    // every ending that path leads on to.
    for (int d = 0; d + 1 < kIndexLevels; ++d) {
      std::vector<int32_t>& latest = latestAt_[d];
      latest.resize(endings_.size());
      for (size_t start = 0; start < endings_.size();) {
        size_t end = start;
        int32_t most = 0;
        while (end < endings_.size() && SamePrefix(endings_[start].keys, endings_[end].keys, d)) {
          most = std::max(most, endings_[end].reply);
          ++end;
        }
        std::fill(latest.begin() + static_cast<std::ptrdiff_t>(start),
                  latest.begin() + static_cast<std::ptrdiff_t>(end), most);
        start = end;
      }
    }
  }

  IndexComparison Run() {
    IndexComparison result;
    result.phrases = static_cast<int64_t>(endings_.size());
    state_.assign(endings_.size(), kUnreached);
    const auto records = static_cast<int64_t>(nodes_.size());
    if (records >= kEmptyIndexRecords && !UnreachedRoot(1, nodes_[1])) Walk(result);
    for (size_t i = 0; i < endings_.size(); ++i) {
      if (state_[i] == kLeads) continue;
      const bool missing = state_[i] == kUnreached;
      ++(missing ? result.missing : result.wrong);
      int32_t& last = missing ? result.lastMissing : result.lastWrong;
      last = std::max(last, endings_[i].reply);
    }
    return result;
  }

 private:
  enum State : uint8_t { kUnreached, kLeadsElsewhere, kLeads };

  struct Place {
    int32_t node;
    int32_t depth;    // 1 to 7
    uint32_t lo, hi;  // the endings whose first depth - 1 keys are the path's above
    int32_t above;    // the record at depth - 1 whose tree this is; 0 at depth 1
  };

  static bool SamePrefix(const Path& a, const Path& b, int d) {
    return std::equal(a.begin(), a.begin() + d + 1, b.begin());
  }

  // Whether reply is where a phrase's shortened chain leads, and that chain's
  // first depth keys are those of the path that ends at node.
  bool ShortenedLeads(int32_t reply, int32_t node, int32_t depth) const {
    const int64_t separator = static_cast<int64_t>(reply) - 1;
    if (separator < kRebuildScanStart || separator >= static_cast<int64_t>(archive_.size()) ||
        static_cast<uint8_t>(archive_[separator]) != PhraseSeparator) {
      return false;
    }
    const Path chain = PathOf(reinterpret_cast<const unsigned char*>(archive_.data()) + reply -
                              kEndingBeforeReply);
    // The shortened chain's key at depth d is the full chain's at d + 1.
    for (int32_t d = depth, n = node; d >= 1; --d, n = above_[n]) {
      if (chain[d] != nodes_[n].Key) return false;
    }
    return true;
  }

  void Visit(const Place& p, IndexComparison& result, std::vector<Place>& stack) {
    const IndexNode& node = nodes_[p.node];
    const int d = p.depth - 1;
    // The endings that go on through this node: a run among its parent's.
    uint32_t lo, hi;
    if (d == 0) {
      const FirstKeys::Run run = firstKeys_.Find(node.Key);
      lo = run.lo;
      hi = run.hi;
    } else {
      // Mostly a run of a few: a look at each is quicker than a search.
      const uint32_t* keys = keysAt_[d].data();
      if (p.hi - p.lo > 16) {
        lo = static_cast<uint32_t>(std::lower_bound(keys + p.lo, keys + p.hi, node.Key) - keys);
        hi = static_cast<uint32_t>(std::upper_bound(keys + lo, keys + p.hi, node.Key) - keys);
      } else {
        lo = p.lo;
        while (lo < p.hi && keys[lo] < node.Key) ++lo;
        hi = lo;
        while (hi < p.hi && keys[hi] == node.Key) ++hi;
      }
    }
    const size_t at = lo;
    if (p.depth == kIndexLevels) {
      if (lo == hi) {
        ++result.strayRecords;
      } else if (node.ReplyPos == endings_[at].reply) {
        state_[at] = kLeads;
      } else if (state_[at] != kLeads) {
        state_[at] = kLeadsElsewhere;
      }
    } else {
      const bool full = lo != hi;
      const int32_t latest = full ? latestAt_[d][at] : 0;
      const bool leads = (full && node.ReplyPos == latest) ||
                         (node.ReplyPos > latest && ShortenedLeads(node.ReplyPos, p.node, p.depth));
      if (!leads) ++result.strayRecords;
    }
    auto follow = [&](int32_t target, Place next) {
      if (!LinkInIndex(target, static_cast<int64_t>(nodes_.size())) || seen_[target]) return;
      seen_[target] = 1;
      above_[target] = next.above;
      // Taken from the stack later, by then in the cache.
      __builtin_prefetch(&nodes_[target]);
      next.node = target;
      stack.push_back(next);
    };
    follow(node.Left, {0, p.depth, p.lo, p.hi, p.above});
    follow(node.Right, {0, p.depth, p.lo, p.hi, p.above});
    if (p.depth < kIndexLevels) {
      follow(node.Down, {0, p.depth + 1, lo, hi, p.node});
    }
  }

  void Walk(IndexComparison& result) {
    seen_.assign(nodes_.size(), 0);
    above_.assign(nodes_.size(), 0);
    std::vector<Place> stack{{1, 1, 0, static_cast<uint32_t>(endings_.size()), 0}};
    seen_[1] = 1;
    while (!stack.empty()) {
      const Place p = stack.back();
      stack.pop_back();
      Visit(p, result, stack);
    }
  }

  std::string_view archive_;
  const std::vector<IndexNode>& nodes_;
  std::vector<Ending> endings_;
  FirstKeys firstKeys_;
  std::array<std::vector<uint32_t>, kIndexLevels> keysAt_;
  std::array<std::vector<int32_t>, kIndexLevels - 1> latestAt_;
  std::vector<State> state_;
  std::vector<uint8_t> seen_;
  std::vector<int32_t> above_;
};

}  // namespace

IndexComparison CompareWithArchive(std::string_view archive, const std::vector<IndexNode>& nodes) {
  return Comparer(archive, nodes).Run();
}

}  // namespace zhuvi
