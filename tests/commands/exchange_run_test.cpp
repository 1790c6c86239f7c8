// A run of exchanges against the key releases it stands for: after every
// exchange taught either way, the same files once stored, the same path and
// the same PhraseLength; and the index in memory rolling back an exchange.
#include "commands/exchange_run.h"

#include <gtest/gtest.h>

#include <random>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

using Exchange = std::pair<std::string, std::string>;

struct Taught {
  std::string arx, fc;
  std::vector<std::string> steps;  // path, archive size and PhraseLength of each exchange
};

std::string Step(const KeyOutcome& key, const PhraseMemory& memory) {
  return std::to_string(static_cast<int>(key.path)) + " " + std::to_string(key.archiveBytes) + " " +
         std::to_string(memory.State().PhraseLength);
}

// The files started as the window starts (start-up, show), then the
// exchanges, by key releases or in one run.
Taught Teach(const std::string& arx, const std::string& fc, const std::vector<Exchange>& exchanges,
             bool run) {
  MemoryFileSystem fs;
  if (!arx.empty()) fs.SetContents(kArchiveFileName, arx);
  if (!fc.empty()) fs.SetContents(kIndexFileName, fc);
  PhraseMemory memory(fs);
  Taught t;
  {
    const auto lock = memory.LockMemory(LockMode::kExclusive);
    ScreenModel screen;
    PrepareDataFiles(memory, screen).Rethrow();
    WindowCommands commands(memory, screen);
    commands.Show().Rethrow();
    ExchangeRun exchangeRun(memory);
    for (const auto& [program, human] : exchanges) {
      KeyOutcome key;
      if (run) {
        // The size the next Teach tests is the one the run tells.
        const int64_t size = exchangeRun.ArchiveBytes();
        key = exchangeRun.Teach(program, human);
        EXPECT_EQ(key.archiveBytes, size);
      } else {
        key = commands.KeyRelease(kVkEscape, program, human);
        key.Rethrow();
      }
      t.steps.push_back(Step(key, memory));
    }
    exchangeRun.Store();
    memory.Commit();
    if (run) {
      EXPECT_EQ(exchangeRun.ArchiveBytes(),
                static_cast<int64_t>(fs.Contents(kArchiveFileName).size()));
    }
  }
  t.arx = fs.Contents(kArchiveFileName);
  t.fc = fs.Contents(kIndexFileName);
  return t;
}

void ExpectSameAsKeyReleases(const std::string& arx, const std::string& fc,
                             const std::vector<Exchange>& exchanges, const std::string& where) {
  const Taught keys = Teach(arx, fc, exchanges, false);
  const Taught run = Teach(arx, fc, exchanges, true);
  EXPECT_EQ(run.steps, keys.steps) << where;
  EXPECT_TRUE(run.arx == keys.arx) << where << ": the archives differ";
  EXPECT_TRUE(run.fc == keys.fc) << where << ": the indexes differ (" << run.fc.size() << " and "
                                 << keys.fc.size() << " bytes)";
}

// Texts that teaching squeezes and cuts: runs of blanks and marks, the
// separator inside a text, both cases, short and empty ones.
std::string RandomText(std::mt19937& random, int longest) {
  static const std::string alphabet =
      "ab  ,,.\x01\xC0\xE0\xDA\xFA"
      "0";
  const int length = static_cast<int>(random() % static_cast<uint32_t>(longest + 1));
  std::string text;
  for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
  return text;
}

TEST(ExchangeRun, RandomExchangesStoreWhatKeyReleasesStore) {
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    std::vector<Exchange> exchanges;
    const int count = 1 + static_cast<int>(random() % 300);
    for (int i = 0; i < count; ++i) {
      const int longest = round % 2 == 0 ? 8 : 40;
      exchanges.emplace_back(RandomText(random, longest), RandomText(random, longest));
    }
    ExpectSameAsKeyReleases("", "", exchanges, "round " + std::to_string(round));
  }
}

TEST(ExchangeRun, EndingsInOrderAndRepeated) {
  std::vector<Exchange> up, down, same;
  for (int i = 0; i < 1500; ++i) {
    up.emplace_back("question " + std::to_string(10000 + i), "answer " + std::to_string(20000 + i));
    down.emplace_back("question " + std::to_string(90000 - i),
                      "answer " + std::to_string(80000 - i));
    same.emplace_back("the same question", "the same answer");
  }
  ExpectSameAsKeyReleases("", "", up, "increasing");
  ExpectSameAsKeyReleases("", "", down, "decreasing");
  ExpectSameAsKeyReleases("", "", same, "repeated");
}

// On a memory that holds a dialogue already: its index is extended in
// memory, and the show handler's PhraseLength decides the first exchange.
TEST(ExchangeRun, OnADialogueAndOnItsRebuiltIndex) {
  std::vector<Exchange> history, more;
  std::mt19937 random(77);
  for (int i = 0; i < 40; ++i) history.emplace_back(RandomText(random, 30), RandomText(random, 30));
  for (int i = 0; i < 40; ++i) more.emplace_back(RandomText(random, 30), RandomText(random, 30));
  const Taught before = Teach("", "", history, false);
  ExpectSameAsKeyReleases(before.arx, before.fc, more, "after a dialogue");
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, before.arx);
  fs.SetContents(kIndexFileName, before.fc);
  PhraseMemory memory(fs);
  RebuildCommand(memory);
  ExpectSameAsKeyReleases(before.arx, fs.Contents(kIndexFileName), more, "after a rebuild");
  for (const char* name : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    const std::string vectors = std::string("vectors/") + name;
    ExpectSameAsKeyReleases(ReadDataFile(vectors + ".arx.pas"), ReadDataFile(vectors + ".fc.pas"),
                            more, name);
  }
}

// The size check comes before each exchange, as the dialogue keys make it;
// empty texts store nothing.
TEST(ExchangeRun, SizeLimitAndEmptyTexts) {
  const std::string arx =
      Header() + "\x01" + std::string(static_cast<size_t>(ArchiveSizeLimit) - 120, 'a');
  std::vector<Exchange> exchanges = {{"", "x"}, {"x", ""}, {"short", "one"}};
  for (int i = 0; i < 4; ++i) exchanges.emplace_back("a longer program line", "and its answer");
  ExpectSameAsKeyReleases(arx, "", exchanges, "near the limit");
  const Taught t = Teach(arx, "", exchanges, true);
  EXPECT_EQ(t.steps.back().rfind(std::to_string(static_cast<int>(KeyPath::kSizeLimit)) + " ", 0),
            0u);
}

// A damaged index is taught key release by key release: the same files and
// the same failure as the window's.
TEST(ExchangeRun, DamagedIndexFailsAsTheKeyReleaseFails) {
  const Taught before = Teach("", "", {{"one phrase", "another"}, {"third", "fourth"}}, false);
  std::vector<IndexNode> nodes = Nodes(before.fc);
  for (IndexNode& node : nodes) {
    if (node.Down != 0) node.Down = 5000;
  }
  const std::string fc = NodesBytes(nodes);
  std::string errors[2];
  for (const bool run : {false, true}) {
    errors[run] = ErrorOf([&] { Teach(before.arx, fc, {{"one phrase", "another"}}, run); });
  }
  EXPECT_NE(errors[0], "");
  EXPECT_EQ(errors[1], errors[0]);
}

// What Savepoint and Rollback promise: after a rollback the model goes on as
// if the chains since the savepoint had never been inserted.
TEST(IndexModelRollback, GoesOnAsIfTheChainsHadNotBeenInserted) {
  std::mt19937 random(4321);
  std::vector<std::array<uint32_t, 8>> chains;
  for (int i = 0; i < 3000; ++i) {
    std::array<uint32_t, 8> keys{};
    // Few keys per level, some in order, so that trees grow long and are mapped.
    for (int level = 1; level <= 7; ++level) {
      keys[static_cast<size_t>(level)] = i % 3 == 0 ? static_cast<uint32_t>(i) : random() % 40;
    }
    chains.push_back(keys);
  }
  MemoryFileSystem fs;
  fs.SetContents(kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
  auto fresh = [&](IndexModel& model) {
    auto file = fs.Open(kIndexFileName, kIndexNodeSize);
    model.Load(*file);
    ASSERT_TRUE(model.Sound());
  };
  IndexModel kept, rolled;
  fresh(kept);
  fresh(rolled);
  int32_t reply = 102;
  for (size_t i = 0; i < chains.size(); ++i) {
    rolled.Savepoint();
    if (i % 5 == 4) {
      // Inserted, then taken back.
      for (int k = 0; k < 4; ++k) {
        const auto& other = chains[random() % chains.size()];
        rolled.InsertChain(other.data(), static_cast<uint8_t>(1 + k % 2), 7, 99999);
      }
      rolled.Rollback();
      rolled.Savepoint();
    }
    const uint8_t level = i % 2 == 0 ? 1 : 2;
    kept.InsertChain(chains[i].data(), level, 7, reply);
    rolled.InsertChain(chains[i].data(), level, 7, reply);
    reply += 3;
  }
  ASSERT_EQ(rolled.Records(), kept.Records());
  for (int32_t n = 0; n < kept.Records(); ++n) {
    ASSERT_EQ(rolled.Node(n), kept.Node(n)) << "record " << n;
  }
}

}  // namespace
}  // namespace zhuvi::test
