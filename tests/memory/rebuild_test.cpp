// The rebuild of the index from the archive alone.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

struct Rebuilt {
  std::vector<int32_t> hooks;
  std::string fc;
  int32_t phraseLength;
  int64_t position;
};

Rebuilt RebuildOf(const std::string& arx) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, arx);
  PhraseMemory memory(fs);
  memory.OpenArchive();
  memory.CreateIndex();
  Rebuilt r;
  memory.RebuildIndex([&](int32_t replyStart) {
    r.hooks.push_back(replyStart);
    EXPECT_EQ(memory.State().PhraseLength, 0);
  });
  r.phraseLength = memory.State().PhraseLength;
  r.position = memory.Archive().Position();
  memory.CloseIndex();
  r.fc = fs.Contents(kIndexFileName);
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx);  // never written
  return r;
}

TEST(RebuildIndex, NewArchiveIndexesNothing) {
  const Rebuilt r = RebuildOf(Header());
  EXPECT_TRUE(r.hooks.empty());
  EXPECT_EQ(r.fc, std::string(40, '\0'));
  EXPECT_EQ(r.phraseLength, 2);
  EXPECT_EQ(r.position, 101);
}

struct ExchangeCase {
  std::string first;
  size_t records;  // header chain (7) + first phrase's one or two chains
};

void PrintTo(const ExchangeCase& c, std::ostream* os) {
  *os << c.first;
}

class OneExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(OneExchange, IndexesHeaderAndFirstPhraseButNotTheLast) {
  const std::string& first = GetParam().first;
  const std::string second = "second phrase";
  const std::string arx = Header("tail of the header, 28 bytes") + "\x01" + first + "\x01" + second;
  const Rebuilt r = RebuildOf(arx);
  const auto l1 = static_cast<int32_t>(first.size());
  EXPECT_EQ(r.hooks, (std::vector<int32_t>{102, 103 + l1}));
  EXPECT_EQ(r.phraseLength, static_cast<int32_t>(second.size()));
  const auto nodes = Nodes(r.fc);
  ASSERT_EQ(nodes.size(), GetParam().records);
  EXPECT_EQ(nodes[1].Key, KeysOf(arx.substr(73, 28))[1]);
  for (size_t i = 1; i < nodes.size(); ++i) EXPECT_NE(nodes[i].ReplyPos, 0);
}

// The chains of the header's end and of the first phrase share no key, except
// where the first phrase is so short that its window reaches into the header.
INSTANTIATE_TEST_SUITE_P(ByFirstPhraseLength, OneExchange,
                         ::testing::Values(ExchangeCase{"abc", 15},   // full chain only
                                           ExchangeCase{"abcd", 21},  // 4 bytes: both
                                           ExchangeCase{"abcdefgh", 21}),
                         [](const auto& info) {
                           return std::to_string(info.param.first.size()) + "Bytes";
                         });

TEST(RebuildIndex, FourBytePhraseGetsTwoChainsWhenRebuiltButOneWhenTaught) {
  // Taught, a phrase of 4 bytes is indexed with its full chain only.
  Files files(Header());
  PhraseMemory memory(files.fs);
  TeachCommand(memory, "abcd", "wxyz");
  TeachCommand(memory, "next", "last");
  const auto taught = Nodes(files.Fc());
  memory.OpenArchive();
  memory.CreateIndex();
  memory.RebuildIndex(nullptr);
  memory.CloseIndex();
  const auto rebuilt = Nodes(files.Fc());
  // Four phrases indexed (header tail, abcd, wxyz, next): 4 full chains of 7
  // when taught, plus a shortened chain of 6 for each 4-byte phrase when
  // rebuilt, less the nodes that the chains share.
  EXPECT_EQ(rebuilt.size() - taught.size(), 3u * 6u);
}

TEST(RebuildIndex, EmptyPhraseIndexesWindowEndingInSeparator) {
  const std::string arx = Header() + "\x01" + "hello" + "\x01" + "\x01" + "after";
  const Rebuilt r = RebuildOf(arx);
  EXPECT_EQ(r.hooks, (std::vector<int32_t>{102, 108, 109}));
  // The window before the third separator ends with the second one.
  const auto nodes = Nodes(r.fc);
  const auto keys = KeysOf(arx.substr(109 - 29, 28));
  EXPECT_EQ(keys[1] & 0xFF, 0x01u);
  bool found = false;
  for (const auto& n : nodes) found |= n.Key == keys[1] && n.ReplyPos == 109;
  EXPECT_TRUE(found);
}

TEST(RebuildIndex, TwoRebuildsGiveIdenticalFilesAndRisingHooks) {
  std::string arx = Header();
  for (int i = 0; i < 200; ++i) arx += "\x01phrase number " + std::to_string(i * 7919 % 1000);
  const Rebuilt a = RebuildOf(arx);
  const Rebuilt b = RebuildOf(arx);
  EXPECT_EQ(a.fc, b.fc);
  ASSERT_EQ(a.hooks.size(), 200u);
  for (size_t i = 0; i < a.hooks.size(); ++i) {
    EXPECT_EQ(arx[a.hooks[i] - 1], '\x01');
    if (i > 0) {
      EXPECT_GT(a.hooks[i], a.hooks[i - 1]);
    }
  }
  EXPECT_LE(a.hooks.back(), static_cast<int32_t>(arx.size()));
}

TEST(RebuildIndex, MatchesWhatTeachingBuiltApartFromLastPhrase) {
  // Phrases of 6+ bytes get the same chains either way; a rebuild after the
  // last exchange indexes every phrase but the last, as teaching does.
  Files files(Header());
  PhraseMemory memory(files.fs);
  TeachCommand(memory, W("Первая фраза"), W("Вторая фраза"));
  TeachCommand(memory, W("Третья фраза"), W("Четвёртая фраза"));
  const std::string taught = files.Fc();
  memory.OpenArchive();
  memory.CreateIndex();
  memory.RebuildIndex(nullptr);
  memory.CloseIndex();
  EXPECT_EQ(files.Fc(), taught);
}

}  // namespace
}  // namespace zhuvi::test
