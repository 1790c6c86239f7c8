/*
 * Walks the index from record 1 along its Left, Right and Down links and turns what breaks the
 * rules into fault lines. SurveyIndex hands its input to a Surveyor, whose Run first checks the
 * file's size, then walks the links, then reports the records left without a visit. The walk gives
 * each record it enters one CheckNode, for key order and reply position. The steps share the
 * survey being filled, a colour per record and the link that first led to it.
 */
#include "tool/index_survey.h"

#include <cstdio>

#include "i18n/messages.h"
#include "memory/engine_state.h"
#include "memory/index_soundness.h"
#include "tool/text_codec.h"

namespace zhuvi::tool {
namespace {

// kOnPath means the record is on the walk's stack, kDone that its three links have been followed.
// The two are kept apart because a second link to the first is a loop and to the second a shared
// node.
enum Colour : uint8_t { kUnseen, kOnPath, kDone };
enum LinkKind : uint8_t { kLeft, kRight, kDown, kLinkKinds };

const char* LinkName(uint8_t kind) {
  switch (kind) {
    case kLeft:
      return "Left";
    case kRight:
      return "Right";
    default:
      return "Down";
  }
}

int32_t LinkOf(const IndexNode& node, uint8_t kind) {
  switch (kind) {
    case kLeft:
      return node.Left;
    case kRight:
      return node.Right;
    default:
      return node.Down;
  }
}

// The bytes are taken from the high end: 0x41424344 gives the number and then the four bytes of
// ABCD, quoted.
std::string KeyText(uint32_t key) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", key);
  const std::string bytes = {static_cast<char>(key >> 24), static_cast<char>(key >> 16),
                             static_cast<char>(key >> 8), static_cast<char>(key)};
  return std::string(hex) + " " + QuotedPhrase(bytes);
}

std::string Record(int64_t n) {
  return Tr("record {n}", {{"n", std::to_string(n)}});
}

struct Frame {
  int32_t node;
  int32_t level;
  int32_t treeDepth;
  KeyRange keys;  // the keys allowed in this subtree
  uint8_t nextLink;
};

struct Parent {
  int32_t node = 0;
  uint8_t kind = 0;
};

class Surveyor {
 public:
  Surveyor(const std::vector<IndexNode>& nodes, int64_t indexBytes, std::string_view archive)
      : nodes_(nodes), indexBytes_(indexBytes), archive_(archive) {}

  IndexSurvey Run() {
    survey_.records = static_cast<int64_t>(nodes_.size());
    if (indexBytes_ % kIndexNodeSize != 0) {
      Fault(TrN("fc.pas ends with a partial record of {n} byte",
                "fc.pas ends with a partial record of {n} bytes", indexBytes_ % kIndexNodeSize));
    }
    // Stops before the walk, which starts at record 1 and would index past the end of the vector;
    // walked stays false.
    if (survey_.records < kEmptyIndexRecords) {
      Fault(TrN("fc.pas holds {n} record; even an empty index holds records 0 and 1",
                "fc.pas holds {n} records; even an empty index holds records 0 and 1",
                survey_.records));
      survey_.structuralFaults = survey_.faults.size();
      return survey_;
    }
    survey_.walked = true;
    archiveSize_ = static_cast<int64_t>(archive_.size());
    // A link of 0 means no link, so the walk does not enter record 0 and it is tested here
    // instead.
    if (!(nodes_[0] == EmptyNode)) Fault(Tr("record 0 is not empty"));
    Walk();
    ReportUnreached();
    survey_.structuralFaults = survey_.faults.size();
    return survey_;
  }

 private:
  void Fault(std::string text) { survey_.faults.push_back(std::move(text)); }

  // The byte just before a reply position must be a separator.
  bool AfterSeparator(int32_t pos) const {
    // CheckNode's two tests before this one keep the index in range: a position of 102 reads byte
    // 101, the first after the header, and one equal to the archive's size reads its last byte.
    return static_cast<uint8_t>(archive_[static_cast<size_t>(pos) - 1]) == PhraseSeparator;
  }

  void CheckNode(const Frame& f) {
    const IndexNode& node = nodes_[f.node];
    if (f.treeDepth > survey_.deepestTree) {
      survey_.deepestTree = f.treeDepth;
      survey_.deepestTreeLevel = f.level;
    }
    if (!f.keys.Holds(node.Key)) {
      std::string bounds;
      const std::string above = KeyText(f.keys.Floor());
      const std::string below = KeyText(f.keys.Ceiling());
      if (f.keys.HasFloor() && f.keys.HasCeiling()) {
        bounds = Tr("above {above} and below {below}", {{"above", above}, {"below", below}});
      } else if (f.keys.HasFloor()) {
        bounds = Tr("above {above}", {{"above", above}});
      } else {
        bounds = Tr("below {below}", {{"below", below}});
      }
      Fault(
          Tr("{record}: key {key} is out of search-tree order: its place in the tree needs a key "
             "{bounds}",
             {{"record", Record(f.node)}, {"key", KeyText(node.Key)}, {"bounds", bounds}}));
    }
    // Only a record 1 that no insertion has reached yet holds no reply.
    if (UnreachedRoot(f.node, node)) return;
    const int32_t pos = node.ReplyPos;
    if (pos > archiveSize_) {
      Fault(TrN("{record}: ReplyPos {position} lies beyond the end of the archive ({n} byte)",
                "{record}: ReplyPos {position} lies beyond the end of the archive ({n} bytes)",
                archiveSize_, {{"record", Record(f.node)}, {"position", std::to_string(pos)}}));
    } else if (pos <= kArchiveHeaderLength) {
      Fault(
          Tr("{record}: ReplyPos {position} lies within the archive's header (replies begin at "
             "102 or later)",
             {{"record", Record(f.node)}, {"position", std::to_string(pos)}}));
    } else if (!AfterSeparator(pos)) {
      Fault(Tr("{record}: ReplyPos {position} is not a position just after a separator",
               {{"record", Record(f.node)}, {"position", std::to_string(pos)}}));
    }
  }

  void Walk() {
    colour_.assign(nodes_.size(), kUnseen);
    parent_.assign(nodes_.size(), Parent{});
    std::vector<Frame> stack;
    stack.push_back({1, 1, 1, KeyRange(), 0});
    colour_[1] = kOnPath;
    survey_.trees = 1;
    CheckNode(stack.back());
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.nextLink == kLinkKinds) {
        colour_[top.node] = kDone;
        stack.pop_back();
        continue;
      }
      // Advanced before the link is looked at, so that the early continues below go on to the next
      // link and not to the same one again.
      const uint8_t kind = top.nextLink++;
      const Frame from = top;  // push_back below may move top
      const int32_t target = LinkOf(nodes_[from.node], kind);
      if (target == 0) continue;
      // Named only in a fault: most links have none, and a file holds many.
      const auto link = [&] {
        return Tr("{record}: {field} link to record {target}",
                  {{"record", Record(from.node)},
                   {"field", LinkName(kind)},
                   {"target", std::to_string(target)}});
      };
      // Reported without a continue: the records below are still walked, or they would be listed
      // as unreached too. Links further down, from level 8 on, add no such fault.
      if (kind == kDown && from.level == kIndexLevels) {
        Fault(Tr("{link} leads below level 7: a path deeper than 7", {{"link", link()}}));
      }
      // Has to come before the colour tests, which use target as an index.
      if (!LinkInIndex(target, survey_.records)) {
        Fault(TrN("{link} lies beyond the end of the index ({n} record)",
                  "{link} lies beyond the end of the index ({n} records)", survey_.records,
                  {{"link", link()}}));
        continue;
      }
      if (colour_[target] == kOnPath) {
        Fault(Tr("{link} leads back into its own path: a loop", {{"link", link()}}));
        continue;
      }
      // Not entered again, which keeps the walk to one visit per record. Record 1, which has no
      // parent, cannot get here: it stays kOnPath until the stack is empty.
      if (colour_[target] == kDone) {
        const Parent first = parent_[target];
        Fault(Tr(
            "{link}: that record is already the target of {record}'s {field} link; a node "
            "may be the target of one link only",
            {{"link", link()}, {"field", LinkName(first.kind)}, {"record", Record(first.node)}}));
        continue;
      }
      colour_[target] = kOnPath;
      parent_[target] = {from.node, kind};
      // Left and Right stay in the same tree and inherit its bounds, narrowed by this record's
      // key. With 0x30 at the root and 0x10 to its Left, the Right child of 0x10 must lie above
      // 0x10 and below 0x30.
      Frame child{target, from.level, from.treeDepth + 1, from.keys, 0};
      const uint32_t key = nodes_[from.node].Key;
      if (kind == kLeft) child.keys = from.keys.LeftOf(key);
      if (kind == kRight) child.keys = from.keys.RightOf(key);
      // Down opens a new tree one level on, so the depth restarts at 1 and the bounds are dropped.
      if (kind == kDown) {
        child = {target, from.level + 1, 1, KeyRange(), 0};
        ++survey_.trees;
      }
      CheckNode(child);
      stack.push_back(child);
    }
  }

  // One line for all of them, however many: a cut-off subtree can hold most
  // of the file.
  void ReportUnreached() {
    constexpr size_t kNamed = 5;
    std::vector<int64_t> named;
    for (int64_t i = 2; i < survey_.records; ++i) {
      if (colour_[i] != kUnseen) continue;
      ++survey_.unreached;
      if (named.size() < kNamed) named.push_back(i);
    }
    const int64_t n = survey_.unreached;
    if (n == 0) return;
    if (n == 1) {
      Fault(Tr("{record} is reached by no link from record 1", {{"record", Record(named[0])}}));
      return;
    }
    std::string list;
    for (const int64_t i : named) list += (list.empty() ? "" : ", ") + std::to_string(i);
    // With records 2 to 9 unreached, the list reads 2, 3, 4, 5, 6 and 3 more.
    if (n > static_cast<int64_t>(named.size())) {
      list = Tr("{list} and {n} more",
                {{"list", list}, {"n", std::to_string(n - static_cast<int64_t>(named.size()))}});
    }
    Fault(TrN("records {list} ({n} record) are reached by no link from record 1",
              "records {list} ({n} records) are reached by no link from record 1", n,
              {{"list", list}}));
  }

  const std::vector<IndexNode>& nodes_;
  int64_t indexBytes_;
  std::string_view archive_;
  int64_t archiveSize_ = 0;
  IndexSurvey survey_;
  std::vector<uint8_t> colour_;
  std::vector<Parent> parent_;
};

}  // namespace

// Leaves compared false and comparison untouched, so Complete() is false until a caller has set
// compared after its own comparison.
IndexSurvey SurveyIndex(const std::vector<IndexNode>& nodes, int64_t indexBytes,
                        std::string_view archive) {
  return Surveyor(nodes, indexBytes, archive).Run();
}

}  // namespace zhuvi::tool
