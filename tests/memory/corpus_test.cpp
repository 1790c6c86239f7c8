// End to end on real text: teach the corpus until the size limit, rebuild,
// and check what must hold of the index.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

// Checks the shape of an index against its archive; returns the deepest path.
int CheckIndex(const std::string& arx, const std::vector<IndexNode>& nodes) {
  EXPECT_EQ(nodes.at(0), EmptyNode);
  std::vector<int> targeted(nodes.size(), 0);
  int deepest = 0;
  // Walk each tree with its key bounds: (node, depth, low, high).
  struct Item {
    int32_t node;
    int depth;
    uint64_t low, high;
  };
  std::vector<Item> stack{{1, 1, 0, 1ull << 32}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const IndexNode& n = nodes.at(it.node);
    deepest = std::max(deepest, it.depth);
    EXPECT_LE(it.depth, 7);
    EXPECT_TRUE(n.Key >= it.low && n.Key < it.high) << "node " << it.node;
    EXPECT_GE(n.ReplyPos, 102);
    EXPECT_LE(n.ReplyPos, static_cast<int32_t>(arx.size()) - 1);
    EXPECT_EQ(arx.at(n.ReplyPos - 1), '\x01') << "node " << it.node;
    for (const int32_t child : {n.Left, n.Right, n.Down}) {
      if (child == 0) continue;
      EXPECT_GT(child, 1);
      EXPECT_LT(child, static_cast<int32_t>(nodes.size()));
      if (++targeted.at(child) > 1) return deepest;  // a second link: stop, not loop
    }
    if (n.Left) stack.push_back({n.Left, it.depth, it.low, n.Key});
    if (n.Right) stack.push_back({n.Right, it.depth, uint64_t{n.Key} + 1, it.high});
    if (n.Down) stack.push_back({n.Down, it.depth + 1, 0, 1ull << 32});
  }
  for (size_t i = 2; i < nodes.size(); ++i) EXPECT_EQ(targeted[i], 1) << "node " << i;
  return deepest;
}

TEST(Corpus, TeachToTheSizeLimitThenRebuild) {
  const auto& lines = CorpusLines();
  ASSERT_GT(lines.size(), 10000u);
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  StartUpCommand(memory);
  ScreenModel screen;
  WindowCommands commands(memory, screen);
  size_t next = 0;
  int exchanges = 0;
  int answered = 0;
  for (;;) {
    ASSERT_LT(next + 1, lines.size()) << "corpus ran out before the limit";
    const KeyOutcome key = commands.KeyRelease(kVkEscape, lines[next], lines[next + 1]);
    ASSERT_FALSE(key.Failed()) << key.message;
    if (key.path == KeyPath::kSizeLimit) break;
    answered += !memory.State().WorkText.empty();
    next += 2;
    ++exchanges;
  }
  const std::string arx = fs.Contents(kArchiveFileName);
  EXPECT_GE(arx.size(), static_cast<size_t>(ArchiveSizeLimit));
  EXPECT_GT(answered, exchanges / 2);  // real text finds stored endings often

  const std::string taught = fs.Contents(kIndexFileName);
  CheckIndex(arx, Nodes(taught));

  RebuildCommand(memory);
  const std::string rebuilt = fs.Contents(kIndexFileName);
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx);
  const int deepest = CheckIndex(arx, Nodes(rebuilt));
  EXPECT_EQ(deepest, 7);
  // A rebuild gives 4-byte phrases a second chain, so it never has fewer nodes.
  EXPECT_GE(rebuilt.size(), taught.size());
}

}  // namespace
}  // namespace zhuvi::test
