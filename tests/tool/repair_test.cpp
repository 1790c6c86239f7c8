#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "testing/crash_file_system.h"
#include "testing/fault_injecting_file_system.h"
#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

const std::vector<std::pair<std::string, std::string>> kDialogue = {
    {W("Привет, как дела?"), W("Хорошо, а у тебя?")},
    {W("Тоже"), W("Что нового?")},
    {W("Ничего особенного."), W("Ясно.")},
};
const std::string kProgramLine = W("Расскажи мне что-нибудь о себе, пожалуйста");
const std::string kHumanLine = W("Не сейчас");

// The index a rebuild makes of this archive.
std::string RebuiltIndex(const std::string& archive) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, archive);
  PhraseMemory memory(fs);
  zhuvi::test::RebuildCommand(memory);
  return fs.Contents(kIndexFileName);
}

// Runs a program's file steps on fs as one command of its own, committed,
// as a program that was then killed would have left them.
void Steps(MemoryFileSystem& fs, const std::function<void(PhraseMemory&)>& steps) {
  PhraseMemory memory(fs);
  const auto lock = memory.LockMemory(LockMode::kExclusive);
  FilesScope files(memory);
  memory.OpenArchive();
  memory.OpenIndex();
  steps(memory);
  memory.CloseArchive();
  memory.CloseIndex();
  memory.Commit();
}

// The first `count` file steps of Esc with both memos filled.
void InterruptedTeach(MemoryFileSystem& fs, int count) {
  Steps(fs, [count](PhraseMemory& m) {
    const std::function<void()> esc[] = {
        [&] { m.IndexArchiveEnd(); },
        [&] { m.WriteSeparator(); },
        [&] {
          m.State().WorkText = kProgramLine;
          m.WritePhraseText();
        },
        [&] { m.IndexArchiveEnd(); },
        [&] { m.WriteSeparator(); },
        [&] {
          m.State().WorkText = kHumanLine;
          m.WritePhraseText();
        },
    };
    for (int i = 0; i < count; ++i) esc[i]();
  });
}

// F1 stopped after its text was written and before it was cut off again.
void InterruptedProbe(MemoryFileSystem& fs) {
  Steps(fs, [](PhraseMemory& m) {
    m.WriteSeparator();
    m.State().WorkText = kProgramLine;
    m.WritePhraseText();
  });
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class RepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSession(fs_, kDialogue);
    arx_ = fs_.Contents(kArchiveFileName);
    fc_ = fs_.Contents(kIndexFileName);
  }
  MemoryFileSystem fs_;
  std::string arx_, fc_;  // three whole exchanges and the index the window made
};

TEST_F(RepairTest, SoundMemoryIsLeftAsItIs) {
  struct Memory {
    const char* name;
    std::string arx, fc;
  };
  std::vector<Memory> memories = {
      {"taught", arx_, fc_},
      {"rebuilt", arx_, RebuiltIndex(arx_)},
      {"new", NewFiles().Contents(kArchiveFileName), NewFiles().Contents(kIndexFileName)},
  };
  for (const std::string name : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    memories.push_back({"golden", zhuvi::test::ReadDataFile("vectors/" + name + ".arx.pas"),
                        zhuvi::test::ReadDataFile("vectors/" + name + ".fc.pas")});
  }
  for (const Memory& m : memories) {
    SCOPED_TRACE(m.name);
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, m.arx);
    fs.SetContents(kIndexFileName, m.fc);
    const Result r = Tool(fs, {"repair"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "nothing to repair: arx.pas and fc.pas are sound\n");
    EXPECT_EQ(fs.Contents(kArchiveFileName), m.arx);
    EXPECT_EQ(fs.Contents(kIndexFileName), m.fc);
  }
}

// Every moment at which an Esc or an F1 can stop: repair keeps every whole
// exchange, cuts back only the phrase that has no reply, rebuilds the index
// only when it does not fit the archive it leaves, and check then finds
// nothing.
TEST_F(RepairTest, AfterAnInterruptedKeyNoWholeExchangeIsLost) {
  const int32_t end = static_cast<int32_t>(arx_.size());
  const std::string cutLine = "cut back the unfinished exchange: removed " +
                              std::to_string(1 + kProgramLine.size()) + " bytes from position " +
                              std::to_string(end) + " on, the phrase \"" +
                              U(kProgramLine.substr(0, 30)) + "\"... that had no reply";
  const std::string emptyCutLine =
      "cut back the unfinished exchange: removed 1 byte from position " + std::to_string(end) +
      " on, the phrase \"\" that had no reply";
  const std::string withEmptyReply = arx_ + "\x01" + kProgramLine + "\x01";
  struct Stop {
    const char* name;
    std::function<void(MemoryFileSystem&)> stop;
    int checkCode;      // before the repair
    std::string cut;    // the cut's line, or empty when nothing is cut
    bool rebuilt;       // the index is made anew
    std::string after;  // the archive after the repair
  };
  const Stop stops[] = {
      {"Esc: index entry written, reply not yet", [](auto& fs) { InterruptedTeach(fs, 1); }, 1, "",
       true, arx_},
      {"Esc: program's separator", [](auto& fs) { InterruptedTeach(fs, 2); }, 1, emptyCutLine, true,
       arx_},
      {"Esc: program's phrase", [](auto& fs) { InterruptedTeach(fs, 3); }, 1, cutLine, true, arx_},
      {"Esc: its index entry", [](auto& fs) { InterruptedTeach(fs, 4); }, 1, cutLine, true, arx_},
      // Two separators: a whole exchange whose reply is empty, which stays.
      {"Esc: human's separator", [](auto& fs) { InterruptedTeach(fs, 5); }, 0, "", false,
       withEmptyReply},
      {"Esc: whole", [](auto& fs) { InterruptedTeach(fs, 6); }, 0, "", false,
       arx_ + "\x01" + kProgramLine + "\x01" + kHumanLine},
      {"F1: probe not yet cut off", [](auto& fs) { InterruptedProbe(fs); }, 1, cutLine, false,
       arx_},
  };
  for (const Stop& s : stops) {
    SCOPED_TRACE(s.name);
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, arx_);
    fs.SetContents(kIndexFileName, fc_);
    s.stop(fs);
    const std::string fcBefore = fs.Contents(kIndexFileName);
    EXPECT_EQ(Tool(fs, {"check"}).code, s.checkCode);

    const Result r = Tool(fs, {"repair"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(fs.Contents(kArchiveFileName), s.after);
    EXPECT_EQ(!s.cut.empty(), Has(r.out, "cut back")) << r.out;
    if (!s.cut.empty()) {
      EXPECT_EQ(lines[0], s.cut);
    }
    EXPECT_EQ(s.rebuilt, Has(r.out, "\nrebuilt fc.pas from arx.pas: ")) << r.out;
    EXPECT_EQ(fs.Contents(kIndexFileName), s.rebuilt ? RebuiltIndex(s.after) : fcBefore);
    EXPECT_EQ(lines.back(), s.cut.empty() && !s.rebuilt
                                ? "nothing to repair: arx.pas and fc.pas are sound"
                                : "arx.pas and fc.pas are sound now");
    const Result check = Tool(fs, {"check"});
    EXPECT_EQ(check.code, 0) << check.out;
  }
}

TEST_F(RepairTest, RebuildsAnIndexThatDoesNotFit) {
  MemoryFileSystem two;
  WindowSession(two, {kDialogue[0], kDialogue[1]});
  const std::string stale = two.Contents(kIndexFileName);
  auto looped = Nodes(fc_);
  looped[7].Down = 1;
  auto unreached = Nodes(fc_);
  unreached.push_back(EmptyNode);
  struct Index {
    const char* name;
    std::function<void(MemoryFileSystem&)> make;
    std::string first;  // the first line of the repair
  };
  const Index indexes[] = {
      {"from before the last exchange", [&](auto& fs) { fs.SetContents(kIndexFileName, stale); },
       "fc.pas had 1 fault: fc.pas lacks 2 phrases of arx.pas whose endings a rebuild would "
       "index"},
      {"links in a loop", [&](auto& fs) { fs.SetContents(kIndexFileName, NodesBytes(looped)); },
       "fc.pas had 2 faults, the first: record 7: Down link to record 1 leads below level 7"},
      {"a record no link reaches",
       [&](auto& fs) { fs.SetContents(kIndexFileName, NodesBytes(unreached)); },
       "fc.pas had 1 fault: record " + std::to_string(unreached.size() - 1) +
           " is reached by no link from record 1"},
      {"a partial record", [&](auto& fs) { fs.SetContents(kIndexFileName, fc_ + "xyz"); },
       "fc.pas had 1 fault: fc.pas ends with a partial record of 3 bytes"},
      {"empty", [&](auto& fs) { fs.SetContents(kIndexFileName, ""); },
       "fc.pas had 1 fault: fc.pas holds 0 records"},
      {"missing", [&](auto& fs) { fs.Remove(kIndexFileName); }, "fc.pas was missing"},
  };
  const std::string rebuilt = RebuiltIndex(arx_);
  for (const Index& i : indexes) {
    SCOPED_TRACE(i.name);
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, arx_);
    i.make(fs);
    const Result r = Tool(fs, {"repair"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind(i.first, 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "rebuilt fc.pas from arx.pas: 6 phrases indexed, " +
                            std::to_string(rebuilt.size() / kIndexNodeSize) + " records");
    EXPECT_EQ(lines[2], "arx.pas and fc.pas are sound now");
    EXPECT_EQ(fs.Contents(kArchiveFileName), arx_);
    EXPECT_EQ(fs.Contents(kIndexFileName), rebuilt);
  }
}

TEST_F(RepairTest, CutsAndRebuildsAStaleIndexTogether) {
  MemoryFileSystem two;
  WindowSession(two, {kDialogue[0], kDialogue[1]});
  fs_.SetContents(kIndexFileName, two.Contents(kIndexFileName));
  fs_.SetContents(kArchiveFileName, arx_ + "\x01" + W("Ну?"));
  const Result r = Tool(fs_, {"repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[0], "cut back the unfinished exchange: removed 4 bytes from position " +
                          std::to_string(arx_.size()) +
                          " on, the phrase \"Ну?\" that had no reply");
  // Judged against the archive as the cut left it: two phrases are missing.
  EXPECT_NE(lines[1].find("fc.pas lacks 2 phrases of arx.pas"), std::string::npos) << lines[1];
  EXPECT_EQ(fs_.Contents(kArchiveFileName), arx_);
  EXPECT_EQ(fs_.Contents(kIndexFileName), RebuiltIndex(arx_));
}

TEST(RepairDamagedStartTest, IsReportedAndLeftAlone) {
  using zhuvi::test::Header;
  struct Start {
    const char* name;
    std::string arx;
    const char* damage;
  };
  const Start starts[] = {
      {"short", std::string(50, 'x'),
       "arx.pas: read the header: the file holds 50 bytes, fewer than its 101-byte header: it "
       "is not a memory of this program, or it was cut short"},
      {"separator at the header's end", Header("\x01") + "\x01" + "one\x01two\x01three",
       "arx.pas: position 100, in its header, holds a separator byte"},
      {"bytes before the first phrase", Header() + "stray\x01one\x01two\x01three",
       "arx.pas: the 5 bytes after the header (position 101 to 105) stand before the first "
       "separator and belong to no phrase"},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.name);
    // The index is faulty too and the archive's phrases are odd: nothing of
    // that is touched while the start is damaged.
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, s.arx);
    const std::string fc = NodesBytes({EmptyNode, EmptyNode, EmptyNode});
    fs.SetContents(kIndexFileName, fc);

    const Result check = Tool(fs, {"check"});
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(Lines(check.out)[0].rfind(s.damage, 0), 0u) << check.out;
    EXPECT_TRUE(Has(Lines(check.out)[0], "; no command mends this: put back a copy of arx.pas"));

    const Result r = Tool(fs, {"repair"});
    EXPECT_EQ(r.code, 1);
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    EXPECT_EQ(r.out.rfind(s.damage, 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "; repair leaves arx.pas and fc.pas as they are: put back a copy"));
    EXPECT_EQ(fs.Contents(kArchiveFileName), s.arx);
    EXPECT_EQ(fs.Contents(kIndexFileName), fc);

    // Without an index, none is made either.
    fs.Remove(kIndexFileName);
    EXPECT_EQ(Tool(fs, {"repair"}).code, 1);
    EXPECT_FALSE(fs.Exists(kIndexFileName));
    EXPECT_EQ(fs.Contents(kArchiveFileName), s.arx);
  }
}

// The cut reaches the archive only while the tool holds the memory alone.
TEST_F(RepairTest, CutsWhileItHoldsTheMemoryAlone) {
  fs_.SetContents(kArchiveFileName, arx_ + "\x01" + kProgramLine);
  FaultInjectingFileSystem disk(fs_);
  int changes = 0;
  bool alone = true;
  disk.SetTrace([&](const std::string& file, FaultInjectingFileSystem::Call call) {
    using Call = FaultInjectingFileSystem::Call;
    if (file != kArchiveFileName || (call != Call::kTruncate && call != Call::kWrite)) return;
    ++changes;
    try {
      fs_.HoldAsAnotherProgram(LockMode::kShared);
      alone = false;
    } catch (const IoError&) {
    }
  });
  const Result r = Tool(disk, {"repair"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_GT(changes, 0);
  EXPECT_TRUE(alone);
  EXPECT_EQ(fs_.Contents(kArchiveFileName), arx_);
}

// The memory's two files as they stand; a missing one is left out.
std::map<std::string, std::string> MemoryOf(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> memory;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    if (const auto it = files.find(name); it != files.end()) memory[name] = it->second;
  }
  return memory;
}

// Memories that repair mends in each of its ways.
struct Broken {
  const char* name;
  std::map<std::string, std::string> files;
};
std::vector<Broken> BrokenMemories(const std::string& arx, const std::string& fc) {
  MemoryFileSystem two;
  WindowSession(two, {kDialogue[0], kDialogue[1]});
  auto looped = Nodes(fc);
  looped[7].Down = 1;
  return {
      {"an unfinished exchange and a stale index: cut and rebuild",
       {{kArchiveFileName, arx + "\x01" + W("Ну?")},
        {kIndexFileName, two.Contents(kIndexFileName)}}},
      {"an unfinished exchange: cut",
       {{kArchiveFileName, arx + "\x01" + kProgramLine}, {kIndexFileName, fc}}},
      {"links in a loop: rebuild", {{kArchiveFileName, arx}, {kIndexFileName, NodesBytes(looped)}}},
      {"no index: rebuild", {{kArchiveFileName, arx + "\x01" + kProgramLine}}},
  };
}

// The memory as the next command finds it, once it has played back whatever
// journal was left.
std::map<std::string, std::string> Recovered(MemoryFileSystem& fs) {
  {
    PhraseMemory memory(fs);
    memory.LockMemory(LockMode::kShared);
  }
  std::map<std::string, std::string> now;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    if (fs.Exists(name)) now[name] = fs.Contents(name);
  }
  return now;
}

// Repair is one commit: the power may go at any of its calls, with any of
// its unsynced writes reaching the disk, and once the next command has
// played back what was left, the memory is the one repair found or the one
// it made, never the cut archive with the old index or the new index with
// the uncut archive.
TEST_F(RepairTest, APowerCutAtAnyMomentLeavesTheMemoryFoundOrTheOneRepaired) {
  for (const Broken& m : BrokenMemories(arx_, fc_)) {
    SCOPED_TRACE(m.name);
    auto put = [&](zhuvi::test::CrashingFileSystem& disk) {
      for (const auto& [name, bytes] : m.files) disk.SetContents(name, bytes);
    };
    std::map<std::string, std::string> repaired;
    int64_t calls = 0;
    {
      zhuvi::test::CrashingFileSystem disk;
      put(disk);
      const Result r = Tool(disk, {"repair"});
      ASSERT_EQ(r.code, 0) << r.out << r.err;
      ASSERT_TRUE(Has(r.out, "sound now")) << r.out;
      calls = disk.Calls();
      repaired = MemoryOf(disk.AfterCrash([](int64_t) { return false; }));
      ASSERT_NE(repaired, m.files);
    }
    for (int64_t n = 1; n <= calls + 1; ++n) {
      zhuvi::test::CrashingFileSystem disk;
      put(disk);
      disk.CrashAt(n);
      Tool(disk, {"repair"});
      for (const auto& [how, survives] : disk.WaysToSurvive(static_cast<uint32_t>(n))) {
        const std::string where = "power gone at call " + std::to_string(n) + ", " + how;
        MemoryFileSystem restarted;
        for (const auto& [name, bytes] : disk.AfterCrash(survives)) {
          restarted.SetContents(name, bytes);
        }
        const std::map<std::string, std::string> now = Recovered(restarted);
        if (n > calls) {
          ASSERT_EQ(now, repaired) << where << ": a finished repair was lost";
        } else {
          ASSERT_TRUE(now == m.files || now == repaired)
              << where << ": neither the memory found nor the one repaired";
        }
      }
    }
  }
}

// The same when a call fails instead: what the repair says it did is on the
// disk, and when it says nothing, the memory is the one it found.
TEST_F(RepairTest, AFailureAtAnyCallLeavesTheMemoryFoundOrTheOneItSays) {
  for (const Broken& m : BrokenMemories(arx_, fc_)) {
    SCOPED_TRACE(m.name);
    auto files = [&] {
      MemoryFileSystem fs;
      for (const auto& [name, bytes] : m.files) fs.SetContents(name, bytes);
      return fs;
    };
    int64_t calls = 0;
    std::map<std::string, std::string> repaired;
    {
      MemoryFileSystem fs = files();
      FaultInjectingFileSystem disk(fs);
      ASSERT_EQ(Tool(disk, {"repair"}).code, 0);
      calls = disk.Calls();
      repaired = Recovered(fs);
    }
    int failed = 0;
    for (int64_t n = 1; n <= calls; ++n) {
      MemoryFileSystem fs = files();
      FaultInjectingFileSystem disk(fs);
      disk.FailAt(n, FaultInjectingFileSystem::Mode::kOnce);
      const Result r = Tool(disk, {"repair"});
      if (r.code == 0) {
        EXPECT_EQ(Recovered(fs), repaired) << "call " << n;
        continue;  // a call whose failure the repair does not meet
      }
      ++failed;
      EXPECT_EQ(r.code, 2) << "call " << n << ": " << r.err;
      EXPECT_EQ(Recovered(fs), r.out.empty() ? m.files : repaired)
          << "call " << n << ": " << r.out << r.err;
    }
    EXPECT_GT(failed, 0);
  }
}

TEST_F(RepairTest, ChangesNothingWhenItCannotCut) {
  const std::string unfinished = arx_ + "\x01" + kProgramLine;
  fs_.SetContents(kArchiveFileName, unfinished);
  fs_.SetContents(kIndexFileName, "");
  {
    // Another program holds the memory: repair gives up before it reads.
    const auto held = fs_.HoldAsAnotherProgram(LockMode::kShared);
    const Result r = Tool(fs_, {"repair"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Has(r.err, "is in use by another program")) << r.err;
  }
  FaultInjectingFileSystem disk(fs_);
  disk.FailEvery(kArchiveFileName, FaultInjectingFileSystem::Call::kTruncate);
  const Result r = Tool(disk, {"repair"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(Has(r.err, "zhuvi-tool: arx.pas: ")) << r.err;
  EXPECT_FALSE(Has(r.out, "cut back")) << r.out;
  // The faulty index is not rebuilt after the failed cut either.
  EXPECT_EQ(fs_.Contents(kArchiveFileName), unfinished);
  EXPECT_EQ(fs_.Contents(kIndexFileName), "");
}

}  // namespace
}  // namespace zhuvi::tool::test
