// The index: case folding, key chains and the trie insertion and lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "memory/index_soundness.h"
#include "support/test_support.h"

namespace zhuvi::test {
namespace {

// Runs single steps of PhraseMemory on in-memory files: a test puts file contents in place, opens
// the archive or index, sets the fields of State() that the step reads, calls it, and checks what
// it left. The steps are tied together by that shared state, mainly Keys[1..7], ChainLength,
// ChainLevel and the reply positions, so a test has to fill them before each call. Insertion is
// judged by the records of the index, read after CloseIndex, and lookup starts from records
// written by hand. The parameterised suites keep their inputs and expected results in tables. The
// last test needs no files and checks KeyRange alone.
TEST(FoldCase, FoldsExactlyTheThirtyFiveUpperCaseLetters) {
  // These four capitals lie outside the block 0xC0 to 0xDF and do not fold by its distance of
  // 0x20: three move by 0x10 and 0xB2 moves by 1.
  std::map<int, int> folds = {{0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}};
  for (int b = 0xC0; b <= 0xDF; ++b) {
    // The block has 32 codes; leaving out 0xDA gives 31, and the four above make 35. A byte
    // missing from the map is expected to come back unchanged, so 0xDA is checked for staying as
    // it is.
    if (b != 0xDA) folds[b] = b + 0x20;
  }
  ASSERT_EQ(folds.size(), 35u);
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  for (int b = 0; b < 256; ++b) {
    memory.State().CurrentByte = static_cast<uint8_t>(b);
    memory.FoldCase();
    // The count comes first because operator[] would insert a zero for a missing byte.
    const int expected = folds.count(b) ? folds[b] : b;
    EXPECT_EQ(memory.State().CurrentByte, expected) << "byte " << b;
  }
}

TEST(FoldCase, KeepsHardSignGheAndLatinApart) {
  // The 24 bytes of padding and the four letters make up the 28 bytes of a chain, so key 1 holds
  // the letters alone and shows only their folding.
  EXPECT_EQ(KeysOf(std::string(24, 'x') + W("ПРИВ"))[1],
            KeysOf(std::string(24, 'x') + W("прив"))[1]);
  // The element type is deduced from the first pair, which is why it is spelled out; the bare
  // braces after it are converted to that type.
  for (const auto& [upper, lower] : {std::pair{"Ъ", "ъ"}, {"Ґ", "ґ"}, {"A", "a"}, {"Ў", "ў"}}) {
    MemoryFileSystem fs;
    PhraseMemory memory(fs);
    memory.State().CurrentByte = static_cast<uint8_t>(W(upper)[0]);
    memory.FoldCase();
    EXPECT_NE(memory.State().CurrentByte, static_cast<uint8_t>(W(lower)[0])) << upper;
  }
}

// Reads the key chain of the 28 bytes that end the archive.
std::vector<uint32_t> ChainAtEnd(const std::string& arx) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, arx);
  PhraseMemory memory(fs);
  memory.OpenArchive();
  // A chain is seven keys of four bytes, hence 28. The archive must be at least that long, or the
  // position would be negative.
  memory.Archive().Seek(static_cast<int64_t>(arx.size()) - 28);
  memory.ReadKeyChain();
  EXPECT_EQ(memory.Archive().Position(), static_cast<int64_t>(arx.size()));
  // The whole array is returned, element 0 included, so that callers number the keys from 1 as the
  // engine does.
  return {std::begin(memory.State().Keys), std::end(memory.State().Keys)};
}

TEST(ReadKeyChain, PacksFoldedBytesEarliestMostSignificantLastFourIntoKeyOne) {
  const std::string arx = Header() + "\x01" + "ABCDEFGHIJKLMNOPQRSTUVWX" + W("ПрИв");
  const auto keys = ChainAtEnd(arx);
  EXPECT_EQ(keys[1], 0xEFF0E8E2u);  // "прив"
  EXPECT_EQ(keys[2], 0x55565758u);  // "UVWX": Latin capitals do not fold
  // The earliest four bytes, "ABCD", end up in the highest key, with 'A' (0x41) in its top byte.
  EXPECT_EQ(keys[7], 0x41424344u);
  EXPECT_EQ(keys, KeysOf(arx.substr(arx.size() - 28)));
}

// With a last phrase of three bytes, key 1 is the separator 0x01 followed by "abc", the same in
// both archives. Key 2 then comes from the end of the phrase before, "here" in one and "nger" in
// the other, so the chains part at the second key.
TEST(ReadKeyChain, ShortPhraseTakesSeparatorAndPredecessor) {
  const std::string a = Header() + "\x01" + "first phrase here" + "\x01" + "abc";
  const std::string b = Header() + "\x01" + "another one, longer" + "\x01" + "abc";
  const auto ka = ChainAtEnd(a);
  const auto kb = ChainAtEnd(b);
  EXPECT_EQ(ka[1], 0x01616263u);
  EXPECT_EQ(ka[1], kb[1]);
  EXPECT_NE(ka[2], kb[2]);
}

// Chains of seven keys, each from level 1 with its reply position, inserted in
// turn into a new index; then the records it holds.
struct Chain {
  // Counted from 0 here: keys[0] goes to Keys[1] of the state.
  std::array<uint32_t, 7> keys;
  int32_t replyStart;
};

// Gives seven evenly spaced keys; Keys(1001, 1) is 1001 to 1007.
std::array<uint32_t, 7> Keys(uint32_t first, uint32_t step) {
  std::array<uint32_t, 7> keys{};
  for (uint32_t i = 0; i < 7; ++i) keys[i] = first + step * i;
  return keys;
}

struct InsertCase {
  const char* name;
  std::vector<Chain> chains;
  // Counts the empty record 0 too, so one full chain in a new index makes 8.
  size_t records;
  std::function<void(const std::vector<IndexNode>& nodes)> check;
};

// GoogleTest finds this overload through the namespace of the type and then prints the case by
// name instead of dumping its bytes.
void PrintTo(const InsertCase& c, std::ostream* os) {
  *os << c.name;
}

class InsertChain : public ::testing::TestWithParam<InsertCase> {};

// The index stays open over all chains of a case, so each chain after the first meets the trees
// that the earlier ones left.
TEST_P(InsertChain, StoresTheChains) {
  const InsertCase& c = GetParam();
  Files files(Header());
  PhraseMemory memory(files.fs);
  memory.OpenIndex();
  auto& s = memory.State();
  for (const Chain& chain : c.chains) {
    std::copy(chain.keys.begin(), chain.keys.end(), s.Keys + 1);
    // The level has to be set back for every chain, because InsertChain leaves it at 7.
    s.ReplyStart = chain.replyStart, s.ChainLength = 7, s.ChainLevel = 1;
    memory.InsertChain();
    // Every chain ends at level 7, found or made.
    EXPECT_EQ(s.ChainLevel, 7);
  }
  memory.CloseIndex();
  const auto nodes = Nodes(files.Fc());
  // Fatal on a mismatch, since the checks index the records by fixed numbers.
  ASSERT_EQ(nodes.size(), c.records);
  // No node is stored in record 0, which lets a link of 0 mean that there is none.
  EXPECT_EQ(nodes[0], EmptyNode);
  c.check(nodes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InsertChain,
    ::testing::Values(
        InsertCase{
            "FirstFullChainFillsRecordsOneToSeven",
            {{Keys(0x10101010u, 0x10101010u), 345}},
            8,
            [](const auto& nodes) {
              for (int r = 1; r <= 7; ++r) {
                // The fields are Key, Left, Right, Down and ReplyPos. Record 1 holds 0x10101010
                // and leads down to 2; record 7 holds 0x70707070 and ends the chain with Down 0.
                EXPECT_EQ(nodes[r], (IndexNode{0x10101010u * r, 0, 0, r < 7 ? r + 1 : 0, 345}))
                    << r;
              }
            }},
        InsertCase{"ChainAlreadyPresentOnlyRenewsReplyPositions",
                   {{Keys(1001, 1), 300}, {Keys(1001, 1), 400}},
                   8,
                   [](const auto& nodes) {
                     // The second chain matches at every level, so it adds no record and turns 300
                     // into 400 in all seven.
                     for (int r = 1; r <= 7; ++r) EXPECT_EQ(nodes[r].ReplyPos, 400) << r;
                   }},
        InsertCase{"SharedPrefixBranchesAndKeepsPassedNodes",
                   {{{50, 60, 70, 80, 90, 100, 110}, 300}, {{50, 60, 65, 80, 90, 100, 110}, 500}},
                   13,  // levels 3..7 of the second chain are new
                   [](const auto& n) {
                     // Keys 50 and 60 are found, so records 1 and 2 take the newer position 500.
                     // At level 3, 65 is less than 70 and becomes record 8, to the left of record
                     // 3.
                     EXPECT_EQ(n[1].ReplyPos, 500);
                     EXPECT_EQ(n[2].ReplyPos, 500);
                     EXPECT_EQ(n[3], (IndexNode{70, 8, 0, 4, 300}));  // passed: only a Left link
                     EXPECT_EQ(n[8], (IndexNode{65, 0, 0, 9, 500}));
                     EXPECT_EQ(n[12], (IndexNode{110, 0, 0, 0, 500}));
                     // Key 80 occurs in both chains, but the second one looks for it in the tree
                     // below 65, not below 70. It gets its own record 9, and record 4 keeps 300.
                     EXPECT_EQ(n[4].ReplyPos, 300);
                   }},
        // Keys compare unsigned: 0xE0.. sorts above 0x41.., so a chain of
        // "A..." after one of "а..." goes to the left.
        InsertCase{"KeysCompareUnsigned",
                   {{Keys(0xE0000001u, 1), 200}, {Keys(0x41000001u, 1), 200}},
                   15,
                   [](const auto& nodes) {
                     // Compared as signed numbers, 0xE0000001 would be negative and the second
                     // chain would hang on the Right link. The two chains share no key, so the
                     // second starts at record 8 and the file has 1 + 7 + 7 = 15 records.
                     EXPECT_EQ(nodes[1].Left, 8);
                     EXPECT_EQ(nodes[1].Right, 0);
                     EXPECT_EQ(nodes[8].Key, 0x41000001u);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChainCountCase {
  int32_t phraseLength;
  size_t records;  // after indexing one phrase into a new index
};

void PrintTo(const ChainCountCase& c, std::ostream* os) {
  *os << c.phraseLength;
}

class IndexPhraseChains : public ::testing::TestWithParam<ChainCountCase> {};

// The phrase on file has 36 bytes in every case, more than the 28 of a chain; only the
// PhraseLength set by hand varies, and it alone decides the number of chains. One chain gives 1 +
// 7 = 8 records, and the shortened one adds 6 to make 14.
TEST_P(IndexPhraseChains, OneChainUpToFourBytesTwoFromFive) {
  const std::string arx = Header() + "\x01" + "abcdefghijklmnopqrstuvwxyz0123456789";
  Files files(arx);
  PhraseMemory memory(files.fs);
  memory.OpenArchive();
  memory.OpenIndex();
  memory.State().PhraseLength = GetParam().phraseLength;
  memory.IndexArchiveEnd();
  EXPECT_EQ(memory.Archive().Position(), static_cast<int64_t>(arx.size()));
  memory.CloseIndex();
  const auto nodes = Nodes(files.Fc());
  ASSERT_EQ(nodes.size(), GetParam().records);
  const auto keys = KeysOf(arx.substr(arx.size() - 28));
  EXPECT_EQ(nodes[1].Key, keys[1]);
  // A reply added next would have its separator at offset arx.size() and its first byte one
  // further on, and that is the position stored.
  EXPECT_EQ(nodes[1].ReplyPos, static_cast<int32_t>(arx.size()) + 1);
  if (nodes.size() == 14) {
    // The shortened chain: Keys[2] in the level-1 tree, six levels deep.
    EXPECT_EQ(nodes[8].Key, keys[2]);
    // Records 8 to 13 hold keys 2 to 7 in order, so the last of them has key 7 and nothing below
    // it.
    EXPECT_EQ(nodes[13].Key, keys[7]);
    EXPECT_EQ(nodes[13].Down, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ByPhraseLength, IndexPhraseChains,
                         ::testing::Values(ChainCountCase{-1, 8}, ChainCountCase{0, 8},
                                           ChainCountCase{4, 8}, ChainCountCase{5, 14},
                                           ChainCountCase{100, 14}),
                         [](const auto& info) {
                           const int32_t n = info.param.phraseLength;
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so -1 is written as "Minus1Bytes".
                           return (n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n)) +
                                  "Bytes";
                         });

// LookupChain on an index holding one chain of keys 1..7, each at its reply
// position, and an archive of 1000 bytes; the best node found before it, and
// a key changed, as the case says.
struct LookupCase {
  const char* name;
  // Element r - 1 belongs to record r, the node at depth r.
  std::array<int32_t, 7> replies;
  int changedLevel;  // 0: the keys are 1..7
  uint32_t changedKey;
  int bestLevelBefore;
  int32_t bestReplyPosBefore;
  int bestLevel;
  int32_t bestReplyPos;
};

void PrintTo(const LookupCase& c, std::ostream* os) {
  *os << c.name;
}

class LookupChain : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupChain, FindsTheBestReply) {
  const LookupCase& c = GetParam();
  MemoryFileSystem fs;
  PhraseMemory memory{fs};
  std::vector<IndexNode> nodes(8);
  for (int r = 1; r <= 7; ++r) {
    // The nodes form one straight line without side links, so a key that differs at some depth has
    // nowhere else to be found.
    nodes[r] = IndexNode{static_cast<uint32_t>(r), 0, 0, r < 7 ? r + 1 : 0, c.replies[r - 1]};
  }
  fs.SetContents(kIndexFileName, NodesBytes(nodes));
  memory.OpenIndex();
  auto& s = memory.State();
  for (int i = 1; i <= 7; ++i) s.Keys[i] = static_cast<uint32_t>(i);
  if (c.changedLevel) s.Keys[c.changedLevel] = c.changedKey;
  s.ChainLength = 7;
  // No archive is opened; the size is set by hand, and it is the bound that a reply position must
  // stay below.
  s.ArchiveSize = 1000;
  s.BestLevel = static_cast<uint8_t>(c.bestLevelBefore);
  s.BestReplyPos = c.bestReplyPosBefore;
  memory.LookupChain();
  EXPECT_EQ(int{s.BestLevel}, c.bestLevel);
  EXPECT_EQ(s.BestReplyPos, c.bestReplyPos);
}

// An unacceptable reply, at 1000 or negative, does not end the walk: in the second case depths 2
// and 3 are passed over and depth 4 still gives 300. A missing key does end it: with key 5 changed
// to 99, depth 4 is the last one reached, and it replaces the earlier best of level 3 with
// position 777. With key 1 missing, the earlier best stays as it was.
INSTANTIATE_TEST_SUITE_P(Table, LookupChain,
                         ::testing::Values(LookupCase{"TakesTheDeepestAcceptableNode",
                                                      {200, 200, 200, 200, 200, 200, 200},
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      7,
                                                      200},
                                           LookupCase{
                                               "PassesOverReplyAtArchiveEndButTakesOlderBelow",
                                               {150, 1000, 1000, 300, 1000, 1000, 1000},
                                               0,
                                               0,
                                               0,
                                               0,
                                               4,
                                               300},
                                           LookupCase{"NegativeReplyPositionIsNotTaken",
                                                      {150, -5, 1000, 1000, 1000, 1000, 1000},
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      1,
                                                      150},
                                           // The walk stops after depth 4.
                                           LookupCase{"GoesOnBelowTheBestLevelAlreadyReached",
                                                      {110, 120, 130, 140, 150, 160, 170},
                                                      5,
                                                      99,
                                                      3,
                                                      777,
                                                      4,
                                                      140},
                                           LookupCase{"MissingFirstKeyChangesNothing",
                                                      {110, 120, 130, 140, 150, 160, 170},
                                                      1,
                                                      42,
                                                      0,
                                                      101,
                                                      0,
                                                      101}),
                         [](const auto& info) { return std::string(info.param.name); });

// The keys a place in a search tree allows, down a path from the root, with
// the bounds that zhuvi-tool's check names: the ends of the key space are
// no bounds, and a Right of the greatest key allows nothing.
TEST(KeyRange, PlacesDownAPath) {
  struct Case {
    const char* path;
    KeyRange keys;
    std::vector<uint32_t> held, refused;
    bool hasFloor, hasCeiling;
    // Compared only when the matching flag is set; otherwise the 0 in the table is a filler.
    uint32_t floor, ceiling;
  };
  const KeyRange root;
  // Bounds are exclusive: right of 0x10 the floor is 0x10 itself and 0x11 is the lowest key held.
  // Right of 0 there is a floor whose value is 0, so its presence cannot be told from the value.
  // Right of 0xFFFFFFFF nothing may be held, although adding one to that key in 32 bits would wrap
  // round to 0.
  const Case cases[] = {
      {"root", root, {0, 0x41, 0xFFFFFFFF}, {}, false, false, 0, 0},
      {"right of 0x10", root.RightOf(0x10), {0x11, 0xFFFFFFFF}, {0, 0x10}, true, false, 0x10, 0},
      {"left of 0x20", root.LeftOf(0x20), {0, 0x1F}, {0x20, 0xFFFFFFFF}, false, true, 0, 0x20},
      {"right of 0x10, left of 0x20",
       root.RightOf(0x10).LeftOf(0x20),
       {0x11, 0x1F},
       {0x10, 0x20},
       true,
       true,
       0x10,
       0x20},
      {"right of 0", root.RightOf(0), {1}, {0}, true, false, 0, 0},
      {"left of 0", root.LeftOf(0), {}, {0, 1}, false, true, 0, 0},
      {"right of the greatest key",
       root.RightOf(0xFFFFFFFF),
       {},
       {0, 0xFFFFFFFF},
       true,
       false,
       0xFFFFFFFF,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    for (const uint32_t key : c.held) EXPECT_TRUE(c.keys.Holds(key)) << key;
    for (const uint32_t key : c.refused) EXPECT_FALSE(c.keys.Holds(key)) << key;
    EXPECT_EQ(c.keys.HasFloor(), c.hasFloor);
    EXPECT_EQ(c.keys.HasCeiling(), c.hasCeiling);
    if (c.hasFloor) {
      EXPECT_EQ(c.keys.Floor(), c.floor);
    }
    if (c.hasCeiling) {
      EXPECT_EQ(c.keys.Ceiling(), c.ceiling);
    }
  }
}

}  // namespace
}  // namespace zhuvi::test
