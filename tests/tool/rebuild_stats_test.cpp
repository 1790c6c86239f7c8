/*
 * Runs the tool's rebuild and stats commands on memories held in RAM and compares their exact
 * output, exit codes and file bytes. A test first has a window session store pairs of phrases,
 * which fills the archive and its index together, then may damage the raw bytes before it runs a
 * command. Expected sizes and record counts are computed from those same files, so only the
 * wording and the phrase counts are fixed here. Rebuild is held to the index that the library's
 * own command makes of the same archive.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "i18n/messages.h"
#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

const std::vector<std::pair<std::string, std::string>> kDialogue = {
    {"Good morning, how are you?", "Fine, thanks. And you?"},
    {"abc", "Not bad at all."},
    {"What is new?", "Nothing much."},
};

TEST(RebuildTest, MakesTheIndexAsTheRewriteCommand) {
  MemoryFileSystem fs;
  WindowSession(fs, kDialogue);
  const std::string arx = fs.Contents(kArchiveFileName);
  // A damaged index: the rebuild must not need to read it.
  auto nodes = Nodes(fs.Contents(kIndexFileName));
  // Record 2 now links back to record 1, so a walk that trusted the old index could go in a
  // circle.
  nodes[2].Down = 1;
  fs.SetContents(kIndexFileName, NodesBytes(nodes));

  const Result r = Tool(fs, {"rebuild"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // Given the archive alone, so the index compared below can owe nothing to the damaged one.
  MemoryFileSystem expected;
  expected.SetContents(kArchiveFileName, arx);
  std::vector<int32_t> hooks;
  {
    PhraseMemory memory(expected);
    zhuvi::test::RebuildCommand(memory, &hooks);
  }
  // An ending is indexed just before the next phrase is appended. The sixth phrase has none after
  // it, so 1 + 5 = 6.
  EXPECT_EQ(hooks.size(), 6u);  // the header's ending and five phrases
  EXPECT_EQ(fs.Contents(kIndexFileName), expected.Contents(kIndexFileName));
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx);
  EXPECT_EQ(r.out, "rebuilt fc.pas from arx.pas: 6 phrases indexed, " +
                       std::to_string(expected.Contents(kIndexFileName).size() / kIndexNodeSize) +
                       " records\n");
  EXPECT_EQ(Tool(fs, {"check"}).code, 0);
}

TEST(RebuildTest, ProgressBarOnATerminal) {
  MemoryFileSystem fs;
  WindowSession(fs, kDialogue);
  // Only the error stream is a terminal here. The bar goes there, apart from the report on
  // standard output.
  const Result r = Tool(fs, {"rebuild"}, "", {.err = true});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("\rrebuild ["), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("%"), std::string::npos) << r.err;
}

TEST(RebuildTest, ArchiveWithoutPhrases) {
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"rebuild"});
  EXPECT_EQ(r.code, 0);
  // The two are records 0 and 1, which even a new index holds.
  EXPECT_EQ(r.out, "rebuilt fc.pas from arx.pas: 0 phrases indexed, 2 records\n");
}

TEST(StatsTest, Figures) {
  MemoryFileSystem fs;
  WindowSession(fs, kDialogue);
  const size_t size = fs.Contents(kArchiveFileName).size();
  const size_t records = fs.Contents(kIndexFileName).size() / kIndexNodeSize;
  const Result r = Tool(fs, {"stats"});
  ASSERT_EQ(r.code, 0) << r.err;
  char share[32];
  std::snprintf(share, sizeof share, "%.1f%%",
                100.0 * static_cast<double>(size) / ArchiveSizeLimit);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_EQ(lines[0], "phrases: 6");
  EXPECT_EQ(lines[1], "exchanges: 3");
  EXPECT_EQ(lines[2], "archive: " + std::to_string(size) + " bytes, " + share +
                          " of the size limit (1005027 bytes)");
  EXPECT_EQ(lines[3], "index records: " + std::to_string(records));
  // Only the start is compared, as the depth hangs on how the keys happen to sort.
  EXPECT_EQ(lines[4].rfind("deepest search tree: ", 0), 0u);
  EXPECT_EQ(lines[5], "index: sound and complete, the one that arx.pas gives");

  // In Russian, figures as Russian writes them.
  const ScopedLanguage russian("ru");
  const auto ru = Lines(Tool(fs, {"stats"}).out);
  ASSERT_EQ(ru.size(), 6u);
  EXPECT_NE(ru[2].find(FormatPercent(100.0 * static_cast<double>(size) / ArchiveSizeLimit)),
            std::string::npos)
      << ru[2];
  // About 200 bytes of 1005027 is 0.02 percent, which rounds to 0,0.
  EXPECT_NE(ru[2].find(",0\u00A0%"), std::string::npos) << ru[2];
  EXPECT_NE(ru[2].find("1\u00A0005\u00A0027"), std::string::npos) << ru[2];
}

TEST(StatsTest, UnfinishedExchangeAndDamagedIndex) {
  MemoryFileSystem fs;
  WindowSession(fs, kDialogue);
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // the c of "cut" would join the \x01.
  fs.SetContents(kArchiveFileName, fs.Contents(kArchiveFileName) + "\x01" + "cut short");
  auto nodes = Nodes(fs.Contents(kIndexFileName));
  nodes[0].Key = 1;
  fs.SetContents(kIndexFileName, NodesBytes(nodes));
  const Result r = Tool(fs, {"stats"});
  EXPECT_EQ(r.code, 0);
  // Three exchanges make six phrases and the cut one is the seventh. Stats still exits with 0,
  // since it reports faults without failing on them.
  EXPECT_NE(r.out.find("phrases: 7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exchanges: 3 (and the program's phrase of an unfinished one)"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("index: 1 fault (zhuvi-tool check lists it)"), std::string::npos) << r.out;
}

// A tree's depth is the longest search path inside it: keys that arrive in
// order make a list.
TEST(StatsTest, DeepestTreeFollowsTheOrderOfArrival) {
  MemoryFileSystem fs;
  std::vector<std::pair<std::string, std::string>> pairs;
  // Phrases whose last four bytes rise: each new level-1 key goes Right of the last.
  for (char c = 'a'; c <= 'j'; ++c)
    pairs.push_back({std::string("xxx") + c, std::string("yyy") + c});
  WindowSession(fs, pairs);
  const Result r = Tool(fs, {"stats"});
  // The level-1 tree holds the header's ending, then xxxa, yyya, xxxb, yyyb, ...
  // of which the rising x-chain and y-chain each go one deeper per exchange.
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 6u);
  int depth = 0;
  ASSERT_EQ(std::sscanf(lines[4].c_str(), "deepest search tree: %d", &depth), 1) << lines[4];
  // A balanced tree would hold these 20 keys in 5 levels, so 10 or more shows that the order of
  // arrival shaped it.
  EXPECT_GE(depth, 10);
  EXPECT_NE(lines[4].find("(level 1)"), std::string::npos);
}

}  // namespace
}  // namespace zhuvi::tool::test
