/*
 * Runs the check command over sound, stale, damaged and random indexes and compares its exit
 * status and report lines: 0 for a sound memory, 1 for a fault found, 2 when a file cannot be
 * read. A typical test makes arx.pas and fc.pas in memory, decodes the index with Nodes, changes a
 * copy of the records, writes it back through NodesBytes and runs the tool on the result. Records
 * link by Left and Right within a level and by Down to the next, and ReplyPos is a position in
 * arx.pas, so an index can only be judged beside its own archive. The last tests hold the other
 * reading commands to the same care for missing and unwritable files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "testing/read_only_file_system.h"
#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

std::string Vector(const std::string& name) {
  return ReadFile(zhuvi::test::DataPath("vectors/" + name));
}

// Files made by teaching a few exchanges on new files. The first chain ever
// inserted (the header's ending) fills records 1 to 7, one per level, each
// linked Down to the next; record 8 is the second chain's level-1 node.
class CheckTest : public ::testing::Test {
 protected:
  // The tests below name records by number, so the assertions pin the layout they count on. If
  // teaching ever numbered records otherwise, the failure would show here and not as a puzzling
  // mismatch in a damage case.
  void SetUp() override {
    WindowSession(fs_, {{W("Привет, как дела?"), W("Хорошо, а у тебя?")},
                        {W("Тоже"), W("Что нового?")},
                        {W("Ничего особенного."), W("Ясно.")}});
    nodes_ = Nodes(fs_.Contents(kIndexFileName));
    // Record 9 is the highest one that the tests alter by a fixed number, hence at least ten
    // records.
    ASSERT_GT(nodes_.size(), 9u);
    ASSERT_EQ(nodes_[6].Down, 7);
    ASSERT_EQ(nodes_[7].Down, 0);
    // The side depends on how the two level-1 keys compare, so tests that touch this link must
    // first ask which side holds 8.
    ASSERT_TRUE(nodes_[1].Left == 8 || nodes_[1].Right == 8);
  }
  // Replaces the whole index and leaves the archive alone. The bytes of extra follow the last
  // record as they are, which is how a partial record is made.
  void Store(const std::vector<IndexNode>& nodes, const std::string& extra = "") {
    fs_.SetContents(kIndexFileName, NodesBytes(nodes) + extra);
  }
  // Also the position that the separator of the next appended phrase will take.
  int32_t ArchiveSize() { return static_cast<int32_t>(fs_.Contents(kArchiveFileName).size()); }

  MemoryFileSystem fs_;
  // The sound records as taught. Tests change copies of them, so that each case of a loop starts
  // from the same index.
  std::vector<IndexNode> nodes_;
};

TEST_F(CheckTest, TaughtIndexIsSound) {
  const Result r = Tool(fs_, {"check"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(Lines(r.out).size(), 1u) << r.out;
  // rfind with position 0 matches only at the start, so this fixes the beginning of the line and
  // leaves the rest of it open.
  EXPECT_EQ(r.out.rfind("fc.pas is sound: " + std::to_string(nodes_.size()) + " records", 0), 0u)
      << r.out;
}

TEST_F(CheckTest, RebuiltIndexIsSound) {
  ASSERT_EQ(Tool(fs_, {"rebuild"}).code, 0);
  // The rebuild gives the 4-byte "Тоже" its second chain, which teaching did not.
  EXPECT_GT(fs_.Contents(kIndexFileName).size(), NodesBytes(nodes_).size());
  // check has to accept both forms: the taught index with fewer records and the larger one from
  // the rebuild.
  EXPECT_EQ(Tool(fs_, {"check"}).code, 0);
}

TEST(CheckSoundTest, NewFilesAndGoldenDialogues) {
  MemoryFileSystem fresh = NewFiles();
  EXPECT_EQ(Tool(fresh, {"check"}).code, 0);  // as start-up makes them: an empty index is sound
  for (const std::string name : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, Vector(name + ".arx.pas"));
    fs.SetContents(kIndexFileName, Vector(name + ".fc.pas"));
    const Result r = Tool(fs, {"check"});
    EXPECT_EQ(r.code, 0) << name << "\n" << r.out;
  }
}

// Both kinds of index lead to the archive's last phrase: the window's,
// whichever of its commands came last, and the rebuild's.
TEST(CheckSoundTest, GoldenDialoguesRebuilt) {
  for (const std::string name : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    MemoryFileSystem fs;
    fs.SetContents(kArchiveFileName, Vector(name + ".arx.pas"));
    fs.SetContents(kIndexFileName, Vector(name + ".fc.pas"));
    // Stops here on failure, as check would otherwise be judging the index loaded above and not a
    // rebuilt one.
    ASSERT_EQ(Tool(fs, {"rebuild"}).code, 0);
    const Result r = Tool(fs, {"check"});
    EXPECT_EQ(r.code, 0) << name << "\n" << r.out;
  }
}

// Where each phrase's text begins, just after its separator.
std::vector<int32_t> PhraseStarts(const std::string& arx) {
  // The scan begins after the header, so a separator byte inside it would not count. With the
  // 101-byte header the first separator is at 101 and the first phrase starts at 102.
  std::vector<int32_t> starts;
  for (size_t at = kArchiveHeaderLength; at < arx.size(); ++at) {
    if (arx[at] == '\x01') starts.push_back(static_cast<int32_t>(at + 1));
  }
  return starts;
}

TEST_F(CheckTest, UnfinishedExchange) {
  // Taken before the append, so it is the position of the new separator. The phrase's text starts
  // one byte later, at the position PhraseStarts would give.
  const int32_t at = ArchiveSize();
  fs_.SetContents(kArchiveFileName, fs_.Contents(kArchiveFileName) + "\x01" + W("Незаконченная"));
  // The window's index leads to the phrase before it, the rebuild's to it:
  // either fits the archive.
  for (const bool rebuilt : {false, true}) {
    SCOPED_TRACE(rebuilt ? "rebuilt" : "taught");
    if (rebuilt) {
      ASSERT_EQ(Tool(fs_, {"rebuild"}).code, 0);
    }
    const Result r = Tool(fs_, {"check"});
    // The index is sound in both rounds; the unfinished archive alone makes the status 1.
    EXPECT_EQ(r.code, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], "arx.pas ends in an unfinished exchange: the phrase at position " +
                            std::to_string(at) +
                            " (its separator), \"Незаконченная\", has no reply after it; "
                            "zhuvi-tool repair cuts it back");
    EXPECT_EQ(lines[1].rfind("fc.pas is sound: ", 0), 0u) << r.out;
  }
}

TEST_F(CheckTest, IndexThatLacksTheLastExchanges) {
  const std::string arx = fs_.Contents(kArchiveFileName);
  const std::vector<int32_t> starts = PhraseStarts(arx);
  // Three exchanges of two phrases: starts[4] is \"Ничего особенного.\" and starts[5] is
  // \"Ясно.\".
  ASSERT_EQ(starts.size(), 6u);
  MemoryFileSystem one, two;
  WindowSession(one, {{W("Привет, как дела?"), W("Хорошо, а у тебя?")}});
  WindowSession(two,
                {{W("Привет, как дела?"), W("Хорошо, а у тебя?")}, {W("Тоже"), W("Что нового?")}});
  // The latest phrase the index should lead from is the one before the last.
  auto lacks = [](int n, const std::string& latest, int32_t at) {
    // The position here is where the phrase's text starts, unlike the unfinished-exchange line,
    // which gives the separator's.
    return "fc.pas lacks " + std::to_string(n) +
           " phrases of arx.pas whose endings a rebuild would index: it leads nowhere from them "
           "(the latest, \"" +
           latest + "\" at position " + std::to_string(at) +
           "), as an index made before they were stored";
  };
  struct Stale {
    const char* name;
    std::string fc, arx, fault;
  };
  // The counts include the header's ending, which leads to the first phrase. Six phrases thus give
  // six links from an ending to a reply: the header's and those of phrases 1 to 5. An empty index
  // lacks all 6, one made after the first exchange has 2 and lacks 4, and one made after the
  // second has 4 and lacks 2. Appending \"x\" gives phrase 6 a reply too, so the lack grows to 3
  // and the latest becomes \"Ясно.\".
  const Stale cases[] = {
      {"one exchange behind", two.Contents(kIndexFileName), arx,
       lacks(2, "Ничего особенного.", starts[4])},
      {"two exchanges behind", one.Contents(kIndexFileName), arx,
       lacks(4, "Ничего особенного.", starts[4])},
      {"empty", NewFiles().Contents(kIndexFileName), arx,
       lacks(6, "Ничего особенного.", starts[4])},
      {"behind, and the archive unfinished", two.Contents(kIndexFileName), arx + "\x01" + "x",
       lacks(3, "Ясно.", starts[5])},
  };
  for (const Stale& c : cases) {
    SCOPED_TRACE(c.name);
    fs_.SetContents(kArchiveFileName, c.arx);
    fs_.SetContents(kIndexFileName, c.fc);
    const Result r = Tool(fs_, {"check"});
    EXPECT_EQ(r.code, 1);
    auto lines = Lines(r.out);
    // Only the unfinished case changes the archive's length. Its extra first line is checked and
    // dropped, so that the same two lines can be compared for every case.
    if (c.arx.size() != arx.size()) {
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0].rfind("arx.pas ends in an unfinished exchange", 0), 0u) << r.out;
      lines.erase(lines.begin());
    }
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0], c.fault);
    // However many phrases are lacking, they count as one fault.
    EXPECT_EQ(lines[1], "fc.pas has 1 fault; zhuvi-tool rebuild makes it anew from arx.pas");
  }
}

TEST_F(CheckTest, UnreachedRecordsAreCountedOnOneLine) {
  const std::string n = std::to_string(nodes_.size());
  // Records are numbered from 0, so the first one added has the old count as its number and r(i)
  // is the one i places after it.
  auto r = [&](size_t i) { return std::to_string(nodes_.size() + i); };
  // Up to five numbers are written out and the rest only counted: of 8 added records, 5 are listed
  // and \"3 more\" follow, with the total in brackets.
  const std::pair<size_t, std::string> cases[] = {
      {1, "record " + n + " is reached by no link from record 1"},
      {3, "records " + n + ", " + r(1) + ", " + r(2) +
              " (3 records) are reached by no link from record 1"},
      {8, "records " + n + ", " + r(1) + ", " + r(2) + ", " + r(3) + ", " + r(4) +
              " and 3 more (8 records) are reached by no link from record 1"},
  };
  for (const auto& [extra, fault] : cases) {
    SCOPED_TRACE(extra);
    auto nodes = nodes_;
    nodes.resize(nodes.size() + extra, EmptyNode);
    Store(nodes);
    const Result result = Tool(fs_, {"check"});
    EXPECT_EQ(result.code, 1);
    EXPECT_EQ(result.out,
              fault + "\nfc.pas has 1 fault; zhuvi-tool rebuild makes it anew from arx.pas\n");
  }
  // A subtree cut off from its parent: all its records on one line.
  auto nodes = nodes_;
  (nodes[1].Left == 8 ? nodes[1].Left : nodes[1].Right) = 0;
  // With record 1's link to it cleared, record 8 and all below it are out of reach.
  Store(nodes);
  const Result result = Tool(fs_, {"check"});
  EXPECT_EQ(result.code, 1);
  int unreachedLines = 0;
  // Other faults may be reported as well, so the loop looks only at the lines about unreached
  // records and asks for exactly one.
  for (const auto& line : Lines(result.out)) {
    if (line.find("reached by no link") == std::string::npos) continue;
    ++unreachedLines;
    EXPECT_EQ(line.rfind("records 8, ", 0), 0u) << line;
    EXPECT_NE(line.find(" more ("), std::string::npos) << line;
  }
  EXPECT_EQ(unreachedLines, 1) << result.out;
}

struct Damage {
  const char* name;
  // Gets a fresh copy of the sound records to change in place. The archive's size is there for the
  // case that needs a position just past its end.
  std::function<void(std::vector<IndexNode>&, int32_t archiveSize)> apply;
  const char* fault;  // a part of the fault's line
};

TEST_F(CheckTest, EveryKindOfDamageIsFound) {
  // Each case makes one change to a sound index. For the key order, Left must hold smaller keys
  // and Right larger ones: when record 8 is on the Left, record 1's key plus 1 puts it on the
  // wrong side, and minus 1 does so on the Right. Record 7 pointing at 8 is a shared target and
  // not a loop, because 8 is not on the path from 1 down to 7.
  const Damage damages[] = {
      {"record 0", [](auto& n, int32_t) { n[0].Key = 5; }, "record 0 is not empty"},
      {"left beyond the end", [](auto& n, int32_t) { n[3].Left = 9999; },
       "record 3: Left link to record 9999 lies beyond the end of the index"},
      {"negative link", [](auto& n, int32_t) { n[4].Right = -4; },
       "record 4: Right link to record -4 lies beyond the end"},
      {"loop to the root", [](auto& n, int32_t) { n[7].Down = 1; },
       "record 7: Down link to record 1 leads back into its own path: a loop"},
      {"self loop", [](auto& n, int32_t) { n[5].Left = 5; },
       "record 5: Left link to record 5 leads back into its own path: a loop"},
      {"loop inside a chain", [](auto& n, int32_t) { n[6].Right = 3; },
       "record 6: Right link to record 3 leads back into its own path: a loop"},
      {"shared target", [](auto& n, int32_t) { n[7].Left = 8; },
       "record 7: Left link to record 8: that record is already the target of record 1's"},
      {"key order",
       [](auto& n, int32_t) { n[8].Key = n[1].Left == 8 ? n[1].Key + 1 : n[1].Key - 1; },
       "record 8: key 0x"},
      {"ReplyPos not after a separator", [](auto& n, int32_t) { n[9].ReplyPos += 1; },
       "is not a position just after a separator"},
      {"ReplyPos beyond the archive", [](auto& n, int32_t size) { n[2].ReplyPos = size + 1; },
       "lies beyond the end of the archive"},
      {"ReplyPos in the header", [](auto& n, int32_t) { n[2].ReplyPos = 60; },
       "record 2: ReplyPos 60 lies within the archive's header"},
      {"unreached records",
       [](auto& n, int32_t) {
         n.push_back(EmptyNode);
         n.push_back(EmptyNode);
       },
       "(2 records) are reached by no link from record 1"},
  };
  for (const auto& d : damages) {
    SCOPED_TRACE(d.name);
    auto nodes = nodes_;
    d.apply(nodes, ArchiveSize());
    Store(nodes);
    const Result r = Tool(fs_, {"check"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.out.find(d.fault), std::string::npos) << r.out;
    // The advice to rebuild must close the report whatever the fault was.
    EXPECT_NE(Lines(r.out).back().find("rebuild makes it anew"), std::string::npos) << r.out;
  }
}

TEST_F(CheckTest, DeeperThanSevenAndPartialRecord) {
  auto nodes = nodes_;
  IndexNode eighth = nodes[7];
  // Without this the copy would keep whatever Down link record 7 had; cleared, the new record ends
  // the chain and adds no fault but its depth.
  eighth.Down = 0;
  nodes.push_back(eighth);
  // Must follow the push_back: the new record's number is the grown size less one.
  nodes[7].Down = static_cast<int32_t>(nodes.size() - 1);
  Store(nodes, std::string(7, 'x'));
  const Result r = Tool(fs_, {"check"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("record 7: Down link to record " + std::to_string(nodes.size() - 1) +
                       " leads below level 7: a path deeper than 7"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fc.pas ends with a partial record of 7 bytes"), std::string::npos);
  // The depth and the 7 trailing bytes, each counted once.
  EXPECT_NE(r.out.find("fc.pas has 2 faults"), std::string::npos) << r.out;
}

TEST_F(CheckTest, ListsAllFaults) {
  auto nodes = nodes_;
  // Counts only as a record 0 that is not empty. Were the link followed, record 3 would be
  // reported as a shared target too, and the total below would not be 3.
  nodes[0].Down = 3;
  nodes[3].Left = 500;
  nodes[9].ReplyPos = ArchiveSize() + 5;
  Store(nodes);
  const Result r = Tool(fs_, {"check"});
  EXPECT_EQ(r.code, 1);
  const auto lines = Lines(r.out);
  // Three faults and the closing line: finding one does not end the search for the others.
  ASSERT_EQ(lines.size(), 4u) << r.out;
  EXPECT_EQ(lines[3], "fc.pas has 3 faults; zhuvi-tool rebuild makes it anew from arx.pas");
}

TEST_F(CheckTest, TooFewRecords) {
  // A record is five 4-byte fields, so these are no record, record 0 alone, and record 0 with half
  // of record 1.
  for (const std::string& fc : {std::string(), std::string(20, '\0'), std::string(30, '\0')}) {
    fs_.SetContents(kIndexFileName, fc);
    const Result r = Tool(fs_, {"check"});
    EXPECT_EQ(r.code, 1) << fc.size();
    EXPECT_NE(r.out.find("even an empty index holds records 0 and 1"), std::string::npos) << r.out;
  }
}

// A hostile index must be read to its end without a crash or a hang: random
// records, and chains far longer than any recursion could follow.
TEST(CheckHostileTest, RandomRecords) {
  // A fixed seed gives the same records on every run, so a failing round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 20; ++round) {
    MemoryFileSystem fs = NewFiles();
    // From 2 to 3001 records, so that the report about too few records never cuts a round short.
    const int32_t records = 2 + static_cast<int32_t>(random() % 3000);
    std::vector<IndexNode> nodes(records);
    for (auto& n : nodes) {
      // Mostly links inside the file, so that the walk goes far.
      auto link = [&] {
        // A quarter of the links are empty, a quarter are any 32-bit value, negative ones
        // included, and half stay inside the file.
        const unsigned pick = random() % 4;
        return pick == 0   ? 0
               : pick == 1 ? static_cast<int32_t>(random())
                           : static_cast<int32_t>(random() % records);
      };
      n = {static_cast<uint32_t>(random()), link(), link(), link(),
           static_cast<int32_t>(random() % 300)};
    }
    fs.SetContents(kIndexFileName, NodesBytes(nodes));
    const Result r = Tool(fs, {"check"});
    // Record 0 is filled at random as well, which is already a fault, so no round can come out
    // sound.
    EXPECT_EQ(r.code, 1);
    // Damage is a finding, told on standard output; standard error stays empty.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Tool(fs, {"stats"}).code, 0);
  }
}

TEST(CheckHostileTest, LongChains) {
  const int32_t n = 200000;
  // The header fills 0 to 100, the separators are at 101 and 110, and \"reply\" starts at 111, the
  // ReplyPos given to the records below.
  std::string archive = std::string(101, 'h') + "\x01" + "question" + "\x01" + "reply";
  // A Down chain as deep as the file, then the same records as one long,
  // ordered Left chain: the first is one fault, the second is sound as a file.
  std::vector<IndexNode> down(n), left(n);
  // Starts at 1 so that record 0 stays empty; the last record links to 0, which ends the chain.
  for (int32_t i = 1; i < n; ++i) {
    down[i] = {1, 0, 0, i + 1 < n ? i + 1 : 0, 111};
    // Keys fall from 199999 to 1 along the chain, so each Left link leads to a smaller key, as the
    // order demands.
    left[i] = {static_cast<uint32_t>(n - i), i + 1 < n ? i + 1 : 0, 0, 0, 111};
  }
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, archive);
  fs.SetContents(kIndexFileName, NodesBytes(down));
  Result r = Tool(fs, {"check"});
  EXPECT_EQ(r.code, 1);
  // The fault and the closing line: the records below level 7 are not reported one by one.
  EXPECT_EQ(Lines(r.out).size(), 2u) << r.out.substr(0, 500);
  EXPECT_NE(r.out.find("record 7: Down link to record 8 leads below level 7"), std::string::npos);

  // Sound as a file, but not what the archive gives: compared to its end too.
  fs.SetContents(kIndexFileName, NodesBytes(left));
  r = Tool(fs, {"check"});
  EXPECT_EQ(r.code, 1) << r.out.substr(0, 500);
  // Two faults and the closing line. The 2 phrases lacking are the header's ending, which leads to
  // \"question\", and \"question\", which leads to \"reply\".
  EXPECT_EQ(Lines(r.out).size(), 3u) << r.out.substr(0, 500);
  EXPECT_NE(r.out.find("fc.pas lacks 2 phrases of arx.pas"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::to_string(n - 1) + " records of fc.pas lead to replies that no phrase"),
            std::string::npos)
      << r.out;
  r = Tool(fs, {"stats"});
  EXPECT_NE(r.out.find("deepest search tree: " + std::to_string(n - 1) + " nodes deep (level 1)"),
            std::string::npos)
      << r.out;
}

TEST(CheckErrorTest, UnreadableIndexIsAnInputOutputError) {
  // A directory where fc.pas should be: it cannot be read.
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}).code, 0);  // makes the memory
  std::filesystem::remove(dir / "fc.pas");
  std::filesystem::create_directory(dir / "fc.pas");
  const Program r = RunProgram({"-C", dir.Path(), "check"});
  // Status 2 and a single line, not the 1 of a fault found: nothing can be said about an index
  // that was not read.
  EXPECT_EQ(r.code, 2) << r.output;
  EXPECT_EQ(Lines(r.output).size(), 1u) << r.output;
  EXPECT_EQ(r.output.rfind("zhuvi-tool: fc.pas: ", 0), 0u) << r.output;
}

// The commands that only read make nothing: without a memory they say so,
// and a missing index is left for a rebuild.
TEST(CheckErrorTest, ReadingCommandsMakeNothing) {
  for (const char* command : {"check", "stats", "export", "ask"}) {
    SCOPED_TRACE(command);
    MemoryFileSystem none;
    std::vector<std::string> args{command};
    // Without a text, ask would be refused as a wrong call with status 2 before it looked for the
    // memory.
    if (std::string(command) == "ask") args.push_back("Привет");
    Result r = Tool(none, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err,
              "zhuvi-tool: there is no memory in this directory: arx.pas is missing (the window "
              "or a command that stores makes it)\n");
    EXPECT_FALSE(none.Exists(kArchiveFileName));
    EXPECT_FALSE(none.Exists(kIndexFileName));

    MemoryFileSystem noIndex = NewFiles();
    noIndex.Remove(kIndexFileName);
    r = Tool(noIndex, args);
    // stats tells what the archive holds, and that the index is missing.
    const bool reports = std::string(command) == "export" || std::string(command) == "stats";
    // export needs the archive alone, so it succeeds and is not asked to mention the index.
    EXPECT_EQ(r.code, reports ? 0 : 1) << r.out << r.err;
    if (std::string(command) != "export") {
      EXPECT_NE((r.out + r.err).find("fc.pas is missing"), std::string::npos) << r.out << r.err;
    }
    EXPECT_FALSE(noIndex.Exists(kIndexFileName));
  }
}

// The commands that only read work on a memory that may not be written
// (another user's files, a read-only mount); one that stores says why it
// cannot.
TEST(CheckErrorTest, ReadingCommandsWorkOnAMemoryThatMayNotBeWritten) {
  MemoryFileSystem files;
  // Taught through the writable file system first, since nothing can be stored through the
  // wrapper.
  WindowSession(files, {{W("раз"), W("привет")}, {W("пока"), W("раз")}});
  ReadOnlyFileSystem readOnly(files);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"check"}, {"stats"}, {"export"}, {"ask", "привет"}}) {
    const Result r = Tool(readOnly, args);
    EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
  }
  // The archive holds раз, привет, пока, раз in this order, so the reply to привет is the phrase
  // after it, пока.
  EXPECT_EQ(Tool(readOnly, {"ask", "привет"}).out, "пока\n");
  // Two lines make one whole exchange, so the import gets as far as writing and fails there with
  // the system's reason.
  const Result taught = Tool(readOnly, {"import", "-"}, "a\nb\n");
  EXPECT_EQ(taught.code, 2);
  EXPECT_NE(taught.err.find("Read-only file system"), std::string::npos) << taught.err;
}

}  // namespace
}  // namespace zhuvi::tool::test
