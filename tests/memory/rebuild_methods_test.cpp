// The rebuild in memory against the rebuild record by record, the reference:
// on every archive both write the same index, byte for byte, call the
// progress hook at the same positions with the same state, and leave the
// same EngineState and archive position, or fail with the same error.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

using Method = PhraseMemory::RebuildMethod;

// The state a rebuild sets, as text, so that a difference shows which field.
std::string StateOf(const PhraseMemory& memory) {
  const EngineState& s = memory.State();
  std::ostringstream out;
  out << "keys";
  for (int i = 1; i <= 7; ++i) out << ' ' << s.Keys[i];
  const IndexNode& n = s.CurrentNode;
  out << " chain " << int{s.ChainLength} << '/' << int{s.ChainLevel} << " byte "
      << int{s.CurrentByte} << " node " << n.Key << ',' << n.Left << ',' << n.Right << ',' << n.Down
      << ',' << n.ReplyPos << " length " << s.PhraseLength << " reply " << s.ReplyStart;
  return out.str();
}

struct Result {
  std::string error;
  std::string fc;
  std::vector<std::string> hooks;  // the state at each call of the hook
  std::string state;
  int64_t position = -1;
};

// A rebuild of arx by one method, on an index as CreateIndex makes it, or on
// the given index bytes.
Result Rebuild(Method method, const std::string& arx, const std::string* fc = nullptr) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, arx);
  if (fc != nullptr) fs.SetContents(kIndexFileName, *fc);
  PhraseMemory memory(fs);
  memory.SetRebuildMethod(method);
  Result r;
  r.error = ErrorOf([&] {
    memory.OpenArchive();
    if (fc == nullptr) {
      memory.CreateIndex();
    } else {
      memory.OpenIndex();
    }
    memory.RebuildIndex([&](int32_t replyStart) {
      r.hooks.push_back(std::to_string(replyStart) + " " + StateOf(memory));
    });
    r.position = memory.Archive().Position();
    memory.CloseIndex();
  });
  r.fc = fs.Contents(kIndexFileName);
  r.state = StateOf(memory);
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx);  // never written
  return r;
}

// Both methods on arx; returns the index they wrote.
std::string ExpectSameRebuild(const std::string& arx, const std::string& where,
                              const std::string* fc = nullptr) {
  const Result reference = Rebuild(Method::kRecordByRecord, arx, fc);
  const Result rebuilt = Rebuild(Method::kInMemory, arx, fc);
  EXPECT_EQ(rebuilt.error, reference.error) << where;
  EXPECT_TRUE(rebuilt.fc == reference.fc) << where << ": the indexes differ (" << rebuilt.fc.size()
                                          << " and " << reference.fc.size() << " bytes)";
  EXPECT_EQ(rebuilt.hooks.size(), reference.hooks.size()) << where;
  if (rebuilt.hooks != reference.hooks) {
    const auto diff = std::mismatch(rebuilt.hooks.begin(), rebuilt.hooks.end(),
                                    reference.hooks.begin(), reference.hooks.end());
    ADD_FAILURE() << where << ": hook " << (diff.first - rebuilt.hooks.begin())
                  << " differs: " << (diff.first != rebuilt.hooks.end() ? *diff.first : "none")
                  << " against " << (diff.second != reference.hooks.end() ? *diff.second : "none");
  }
  EXPECT_EQ(rebuilt.state, reference.state) << where;
  EXPECT_EQ(rebuilt.position, reference.position) << where;
  return rebuilt.fc;
}

// An archive of the given phrases, as stored.
std::string ArchiveOf(const std::vector<std::string>& phrases, const std::string& header = "") {
  std::string arx = Header(header);
  for (const std::string& p : phrases) arx += '\x01' + p;
  return arx;
}

// Random phrases over a few bytes, so that endings repeat and trees fill:
// letters in both cases (folded alike or not), blanks, marks, the
// separator's neighbours; lengths from empty up.
std::vector<std::string> RandomPhrases(std::mt19937& random, int count, int longest) {
  static const std::string alphabet =
      "ab \x2C\xC0\xE0\xDA\xFA\xA8\xB8"
      "09";
  std::vector<std::string> phrases;
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(random() % static_cast<uint32_t>(longest + 1));
    std::string p;
    for (int j = 0; j < length; ++j) p += alphabet[random() % alphabet.size()];
    phrases.push_back(StoredPhrase(p));
  }
  return phrases;
}

TEST(RebuildMethods, RandomArchives) {
  std::mt19937 random(20250301u);
  for (int round = 0; round < 60; ++round) {
    const int count = 1 + static_cast<int>(random() % 400);
    const int longest = round % 3 == 0 ? 6 : 40;
    const std::string arx = ArchiveOf(RandomPhrases(random, count, longest));
    ExpectSameRebuild(arx, "round " + std::to_string(round));
  }
}

// Endings in increasing and decreasing order make the trees chains, far past
// the walk's limit; numbered lines, dates and logs do that.
TEST(RebuildMethods, SortedAndReverseSortedEndings) {
  for (const bool increasing : {true, false}) {
    std::vector<std::string> phrases;
    for (int i = 0; i < 3000; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%05d", increasing ? i : 99999 - i);
      phrases.push_back("line " + std::string(number));
    }
    const std::string fc =
        ExpectSameRebuild(ArchiveOf(phrases), increasing ? "increasing" : "decreasing");
    EXPECT_GT(fc.size(), 3000u * kIndexNodeSize);
  }
  // Ordered keys in a deeper tree: the same ending, then numbers.
  std::vector<std::string> phrases;
  for (int i = 0; i < 2000; ++i) phrases.push_back(std::to_string(100000 + 7 * i) + " same end");
  ExpectSameRebuild(ArchiveOf(phrases), "ordered in the second level");

  // A tree made long by a run in order, then filled in random order, with
  // endings met again: every place found in its map afterwards, beside
  // and between the keys of the run.
  std::mt19937 random(31);
  for (const bool increasing : {true, false}) {
    phrases.clear();
    for (int i = 0; i < 60; ++i) {
      phrases.push_back("run " + std::to_string(increasing ? 1000 + 2 * i : 1200 - 2 * i));
    }
    for (int i = 0; i < 3000; ++i) {
      std::string ending;
      for (int j = 0; j < 4; ++j) ending += static_cast<char>('0' + random() % 3 * 4 + j % 2);
      phrases.push_back(random() % 4 == 0 ? phrases[random() % phrases.size()] : "then " + ending);
    }
    ExpectSameRebuild(ArchiveOf(phrases),
                      increasing ? "run up, then random" : "run down, then random");
  }
}

TEST(RebuildMethods, RepeatedPhrases) {
  const std::vector<std::vector<std::string>> cases = {
      std::vector<std::string>(500, "the same phrase every time"),
      std::vector<std::string>(300, "abc"),
      std::vector<std::string>(300, ""),
      {"one", "two", "one", "two", "one", "two", "three", "one", "two"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ExpectSameRebuild(ArchiveOf(cases[i]), "case " + std::to_string(i));
  }
  std::mt19937 random(7);
  std::vector<std::string> few = RandomPhrases(random, 5, 30);
  std::vector<std::string> phrases;
  for (int i = 0; i < 1000; ++i) phrases.push_back(few[random() % few.size()]);
  ExpectSameRebuild(ArchiveOf(phrases), "five phrases in random order");
}

// Around the header and the scan's start: archives too short to scan, a
// separator inside the header's last bytes, an archive that ends in one.
TEST(RebuildMethods, ArchiveEdges) {
  const std::string header = Header();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"shorter than the scan's start", header.substr(0, 98)},
      {"the scan's start", header.substr(0, 99)},
      {"header only", header},
      {"one separator", header + "\x01"},
      {"ends in a separator", header + "\x01one\x01two\x01"},
      {"separators in a row", header + "\x01\x01\x01\x01"},
      {"separator at byte 99", header.substr(0, 99) + "\x01" + "x\x01yz\x01last"},
      {"separator at byte 100", header.substr(0, 100) + "\x01" + "\x01yz\x01last"},
      {"no phrase after the header's bytes", header.substr(0, 100)},
  };
  for (const auto& [name, arx] : cases) ExpectSameRebuild(arx, name);
  EXPECT_NE(Rebuild(Method::kInMemory, header.substr(0, 98)).error, "");
}

TEST(RebuildMethods, GoldenDialogues) {
  for (const char* name : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    ExpectSameRebuild(ReadDataFile(std::string("vectors/") + name + ".arx.pas"), name);
  }
}

// The corpus as teaching stores it, to the size limit: the archive that the
// benchmarks rebuild.
TEST(RebuildMethods, FullCorpus) {
  std::string arx = PhraseMemory::CreditText().substr(0, kArchiveHeaderLength);
  for (const std::string& line : CorpusLines()) {
    if (arx.size() >= static_cast<size_t>(ArchiveSizeLimit)) break;
    arx += '\x01' + StoredPhrase(line);
  }
  ASSERT_GE(arx.size(), static_cast<size_t>(ArchiveSizeLimit));
  const std::string fc = ExpectSameRebuild(arx, "corpus");
  EXPECT_GT(fc.size(), 100000u * kIndexNodeSize);
}

// On an index that is not new, the rebuild extends it as InsertChain would:
// in memory when its trees are sound, by the walk on the file otherwise, so
// that even a damaged index ends as the reference leaves it.
TEST(RebuildMethods, IndexThatIsNotNew) {
  std::mt19937 random(99);
  const std::string arx = ArchiveOf(RandomPhrases(random, 200, 30));
  const std::string taught =
      Rebuild(Method::kRecordByRecord, ArchiveOf({"a first phrase", "x"})).fc;
  ExpectSameRebuild(arx, "on a sound index", &taught);

  std::vector<IndexNode> nodes = Nodes(taught);
  ASSERT_GT(nodes.size(), 8u);
  struct Damage {
    const char* name;
    std::function<void(std::vector<IndexNode>&)> apply;
  };
  const std::vector<Damage> damages = {
      {"a link out of the file", [](auto& n) { n[3].Down = 5000; }},
      {"a loop", [](auto& n) { n[4].Down = 2; }},
      {"a record no insertion reached", [](auto& n) { n[5].ReplyPos = 0; }},
      {"keys out of order", [](auto& n) { std::swap(n[1].Key, n[2].Key); }},
      {"a shared record", [](auto& n) { n[1].Left = n[1].Down; }},
      {"record 1 new in a longer file", [](auto& n) { n[1] = EmptyNode; }},
  };
  for (const Damage& d : damages) {
    std::vector<IndexNode> damaged = nodes;
    d.apply(damaged);
    const std::string fc = NodesBytes(damaged);
    ExpectSameRebuild(arx, d.name, &fc);
  }
}

// The window's rewrite command shows the same steps and leaves the same
// index either way.
TEST(RebuildMethods, RewriteCommandShowsTheSame) {
  std::mt19937 random(5);
  const std::string arx = ArchiveOf(RandomPhrases(random, 300, 40));
  std::vector<std::string> steps[2];
  std::string fc[2];
  for (const Method method : {Method::kRecordByRecord, Method::kInMemory}) {
    const int i = method == Method::kInMemory;
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, arx);
    fs.SetContents(kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
    PhraseMemory memory(fs);
    memory.SetRebuildMethod(method);
    RecordingView view;
    ASSERT_FALSE(WindowCommands(memory, view).Rewrite().Failed());
    steps[i] = view.Steps();
    fc[i] = fs.Contents(kIndexFileName);
  }
  EXPECT_EQ(steps[1], steps[0]);
  EXPECT_TRUE(fc[1] == fc[0]);
}

}  // namespace
}  // namespace zhuvi::test
