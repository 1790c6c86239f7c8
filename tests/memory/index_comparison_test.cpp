// The index against what a rebuild of its archive gives: every index that
// the window's commands grow or rebuild is its archive's, whatever the
// shared PhraseLength gave each phrase; one made before the last exchanges,
// or damaged, is told apart and counted.
#include "memory/index_comparison.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

IndexComparison Compare(const MemoryFileSystem& fs) {
  return CompareWithArchive(fs.Contents(kArchiveFileName), Nodes(fs.Contents(kIndexFileName)));
}

std::string Describe(const IndexComparison& c) {
  return std::to_string(c.phrases) + " phrases, " + std::to_string(c.missing) + " missing, " +
         std::to_string(c.wrong) + " wrong, " + std::to_string(c.strayRecords) + " stray";
}

// Where each phrase's reply begins, as the rebuild meets the separators.
std::vector<int32_t> ReplyStarts(const std::string& arx) {
  std::vector<int32_t> starts;
  for (size_t at = kRebuildScanStart; at < arx.size(); ++at) {
    if (arx[at] == '\x01') starts.push_back(static_cast<int32_t>(at + 1));
  }
  return starts;
}

// Lines of the corpus, with short ones among them: a phrase of 4 bytes gets
// its shortened chain from the rebuild but not from Esc, and one of 2 or 3
// none from either, unless the counter of the command before says otherwise.
std::string Line(std::mt19937& random) {
  static const std::string shortOnes[] = {W("Тоже"), W("Нет."), W("Да"), W("Ну"), W("Ага!")};
  if (random() % 4 == 0) return shortOnes[random() % std::size(shortOnes)];
  return CorpusLines()[random() % 3000];
}

// Sessions of the window: Esc, F1 (whose probe leaves its length in
// PhraseLength for the next Esc), the rewrite command, and restarts (a new
// show, which counts the last phrase as ReadTail finds it, or not at all on
// an archive of 530 bytes or less). After every command the index is the
// one the archive gives.
TEST(IndexComparison, EveryIndexTheWindowGrowsOrRebuildsIsItsArchives) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    MemoryFileSystem fs;
    auto memory = std::make_unique<PhraseMemory>(fs);
    StartUpCommand(*memory);
    std::string answer;
    ShowCommand(*memory, answer);
    for (int step = 0; step < 120; ++step) {
      const unsigned pick = random() % 20;
      if (pick < 12) {
        TeachCommand(*memory, Line(random), Line(random));
      } else if (pick < 17) {
        ProbeCommand(*memory, Line(random));
      } else if (pick < 19) {
        memory = std::make_unique<PhraseMemory>(fs);
        ShowCommand(*memory, answer);
      } else {
        RebuildCommand(*memory);
      }
      const IndexComparison c = Compare(fs);
      ASSERT_TRUE(c.Same()) << "step " << step << ": " << Describe(c);
      const std::vector<int32_t> starts = ReplyStarts(fs.Contents(kArchiveFileName));
      // Endings repeat where the corpus does; never more than one per phrase.
      ASSERT_LE(c.phrases, static_cast<int64_t>(starts.size()));
      ASSERT_GT(c.phrases, 0);
    }
  }
}

// An index made before the last exchanges, put back beside the newer
// archive and then taught one exchange more: it leads to the archive's last
// phrase again, but the phrases in between are missing, each counted.
TEST(IndexComparison, AnIndexFromBeforeTheLastExchangesIsCountedPhraseByPhrase) {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  StartUpCommand(memory);
  std::string answer;
  ShowCommand(memory, answer);
  int line = 0;
  auto teach = [&](int exchanges) {
    for (int i = 0; i < exchanges; ++i, line += 2) {
      TeachCommand(memory, CorpusLines()[line], CorpusLines()[line + 1]);
    }
  };
  teach(40);
  const std::string old = fs.Contents(kIndexFileName);
  const int later = 25;
  teach(later);
  fs.SetContents(kIndexFileName, old);
  teach(1);
  const std::vector<int32_t> starts = ReplyStarts(fs.Contents(kArchiveFileName));
  const IndexComparison c = Compare(fs);
  EXPECT_FALSE(c.Same());
  // From the last phrase the old index held without its reply to the one
  // before the exchange taught on top of it.
  EXPECT_EQ(c.missing + c.wrong, 2 * later) << Describe(c);
  EXPECT_EQ(std::max(c.lastMissing, c.lastWrong), starts[2 * 40 + 2 * later - 1]) << Describe(c);

  RebuildCommand(memory);
  EXPECT_TRUE(Compare(fs).Same());
}

// Each kind of difference from the archive's index: a link cut (a chain and
// all below it missing), a reply changed at depth 7 (wrong) and above it
// (stray), and a chain no phrase has.
TEST(IndexComparison, EachDifferenceIsNamedByItsKind) {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  StartUpCommand(memory);
  TeachCommand(memory, W("Привет, как дела?"), W("Хорошо, а у тебя?"));
  TeachCommand(memory, W("Ничего особенного."), W("Ясно."));
  RebuildCommand(memory);
  const std::string arx = fs.Contents(kArchiveFileName);
  const std::vector<IndexNode> nodes = Nodes(fs.Contents(kIndexFileName));
  const std::vector<int32_t> starts = ReplyStarts(arx);
  ASSERT_TRUE(CompareWithArchive(arx, nodes).Same());
  ASSERT_EQ(nodes[7].Down, 0);  // the header's chain fills records 1 to 7
  ASSERT_EQ(nodes[7].ReplyPos, starts[0]);

  {
    auto n = nodes;
    n[6].Down = 0;  // the header's seventh key is gone
    const IndexComparison c = CompareWithArchive(arx, n);
    EXPECT_EQ(c.missing, 1) << Describe(c);
    EXPECT_EQ(c.lastMissing, starts[0]);
    EXPECT_EQ(c.wrong, 0);
  }
  {
    auto n = nodes;
    n[7].ReplyPos = starts[2];  // a real reply, but another phrase's
    const IndexComparison c = CompareWithArchive(arx, n);
    EXPECT_EQ(c.wrong, 1) << Describe(c);
    EXPECT_EQ(c.lastWrong, starts[0]);
    EXPECT_EQ(c.missing, 0);
    EXPECT_EQ(c.strayRecords, 0);
  }
  {
    auto n = nodes;
    n[3].ReplyPos = starts[3];  // depth 3 of the header's chain, another reply
    const IndexComparison c = CompareWithArchive(arx, n);
    EXPECT_EQ(c.strayRecords, 1) << Describe(c);
    EXPECT_EQ(c.missing + c.wrong, 0);
  }
  {
    // The header's chain with another last key: an ending that no phrase has.
    auto n = nodes;
    IndexNode extra = n[7];
    extra.Key = n[7].Key + 1;
    n.push_back(extra);
    n[7].Right = static_cast<int32_t>(n.size() - 1);
    const IndexComparison c = CompareWithArchive(arx, n);
    EXPECT_EQ(c.strayRecords, 1) << Describe(c);
    EXPECT_EQ(c.missing + c.wrong, 0);
  }
}

TEST(IndexComparison, AnIndexTooShortOrNewLeadsNowhere) {
  const std::string arx = Header() + "\x01" + "question" + "\x01" + "reply";
  const std::vector<IndexNode> none, one(1), fresh(2);
  for (const auto* nodes : {&none, &one, &fresh}) {
    const IndexComparison c = CompareWithArchive(arx, *nodes);
    EXPECT_EQ(c.phrases, 2);
    EXPECT_EQ(c.missing, 2);
    EXPECT_FALSE(c.Same());
  }
  // An archive of its header alone gives nothing to lead to.
  EXPECT_TRUE(CompareWithArchive(Header(), fresh).Same());
  EXPECT_EQ(CompareWithArchive(Header(), fresh).phrases, 0);
}

// Links out of the file, into loops and to records already taken are not
// followed: any bytes are compared to their end.
TEST(IndexComparison, HostileRecordsAreWalkedOnceEach) {
  std::mt19937 random(5);
  const std::string arx = Header() + "\x01" + "question" + "\x01" + "reply";
  for (int round = 0; round < 20; ++round) {
    std::vector<IndexNode> nodes(2 + random() % 2000);
    const auto records = static_cast<int32_t>(nodes.size());
    for (auto& n : nodes) {
      n = {static_cast<uint32_t>(random() % 4), static_cast<int32_t>(random() % records),
           static_cast<int32_t>(random() % (2 * records)) - records / 2,
           static_cast<int32_t>(random() % records), static_cast<int32_t>(random() % 130)};
    }
    const IndexComparison c = CompareWithArchive(arx, nodes);
    EXPECT_LE(c.missing + c.wrong, c.phrases);
    EXPECT_LE(c.strayRecords, records);
  }
}

}  // namespace
}  // namespace zhuvi::test
