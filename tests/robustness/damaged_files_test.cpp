// Damaged or hostile arx.pas and fc.pas, through every command: each gives a
// clear IoError or a sensible answer, never a crash or a hang, and never
// costs a stored byte. Once the archive holds at least its header, the
// rewrite command makes the files usable again, whatever the index held.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "robustness_support.h"
#include "support/test_support.h"
#include "testing/fault_injecting_file_system.h"

namespace zhuvi::test {
namespace {

// More file calls than any command makes on these files by far; a command
// that gets there would never have ended.
constexpr int64_t kEndlessCalls = 20'000'000;

const std::string& GoodArx() {
  return SmallArchive().arx;
}
const std::string& GoodFc() {
  return SmallArchive().fc;
}
std::string NewIndex() {
  return std::string(2 * kIndexNodeSize, '\0');
}
std::string HeaderBytes() {
  return PhraseMemory::CreditText().substr(0, kArchiveHeaderLength);
}

// The good index with every record but record 0 changed by f(node, number).
std::string EveryNode(const std::function<void(IndexNode&, int32_t)>& f) {
  std::vector<IndexNode> nodes = Nodes(GoodFc());
  for (size_t i = 1; i < nodes.size(); ++i) f(nodes[i], static_cast<int32_t>(i));
  return NodesBytes(nodes);
}

int32_t GoodRecords() {
  return static_cast<int32_t>(GoodFc().size() / kIndexNodeSize);
}

// The good archive cut just after its n-th separator from the end.
std::string CutAfterSeparator(int fromEnd) {
  size_t at = GoodArx().size();
  for (int i = 0; i < fromEnd; ++i) at = GoodArx().rfind('\x01', at - 1);
  return GoodArx().substr(0, at + 1);
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Random nodes whose links stay inside the file: every shape of tree, loop
// and shared subtree that a damaged index can take.
std::string RandomIndexWithinBounds(int32_t records, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<IndexNode> nodes(records);
  const auto link = [&] { return static_cast<int32_t>(random() % records); };
  for (int32_t i = 1; i < records; ++i) {
    // Few distinct keys, so that walks match and go down as well as sideways.
    nodes[i] = IndexNode{static_cast<uint32_t>(random() % 4) * 0x40404040u, link(), link(), link(),
                         static_cast<int32_t>(random() % 4000)};
  }
  return NodesBytes(nodes);
}

// "" when the command completes; otherwise pieces of its message, separated
// by '|', that must all be there.
struct Expected {
  std::string show, esc;
};

struct DamageCase {
  const char* name;
  std::function<std::string()> arx;
  std::function<std::string()> fc;
  Expected expected;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

const char kDamaged[] = "fc.pas: walk: the index is damaged";
const std::string kShort = "arx.pas: read the header: the file holds ";
const std::string kShortEnd = "|fewer than its 101-byte header: it is not a memory of this program";

const DamageCase kCases[] = {
    // Archives shorter than their header: refused before any step that would
    // seek before the file's start or write where the header belongs.
    {"EmptyArchive",
     [] { return std::string(); },
     GoodFc,
     {kShort + "0 bytes" + kShortEnd, kShort + "0 bytes" + kShortEnd}},
    {"ArchiveOf1Byte",
     [] { return std::string("x"); },
     GoodFc,
     {kShort + "1 byte," + kShortEnd, kShort + "1 byte," + kShortEnd}},
    {"ArchiveOf27Bytes",
     [] { return HeaderBytes().substr(0, 27); },
     GoodFc,
     {kShort + "27 bytes" + kShortEnd, kShort + "27 bytes" + kShortEnd}},
    {"ArchiveOf41Bytes",
     [] { return HeaderBytes().substr(0, 41); },
     GoodFc,
     {kShort + "41 bytes" + kShortEnd, kShort + "41 bytes" + kShortEnd}},
    {"ArchiveOf100Bytes",
     [] { return HeaderBytes().substr(0, 100); },
     GoodFc,
     {kShort + "100 bytes" + kShortEnd, kShort + "100 bytes" + kShortEnd}},
    // Archives that hold no phrase, or no separator.
    {"HeaderOnlyNewIndex", HeaderBytes, NewIndex, {"", ""}},
    {"HeaderOnlyFullIndex", HeaderBytes, GoodFc, {"", ""}},
    {"NoSeparators",
     [] {
       std::string text = GoodArx();
       for (char& c : text) c = c == '\x01' ? ' ' : c;
       return text;
     },
     GoodFc,
     {"", ""}},
    // Archives cut short, so the index points beyond their end.
    {"CutInMidPhrase", [] { return GoodArx().substr(0, GoodArx().size() - 17); }, GoodFc, {"", ""}},
    {"CutAfterASeparator", [] { return CutAfterSeparator(1); }, GoodFc, {"", ""}},
    {"HalfAnArchiveFullIndex", [] { return CutAfterSeparator(30); }, GoodFc, {"", ""}},
    // Archives of one byte value.
    {"AllSeparators", [] { return std::string(600, '\x01'); }, GoodFc, {"", ""}},
    {"AllZeros", [] { return std::string(600, '\0'); }, GoodFc, {"", ""}},
    {"ZerosAfterTheHeader",
     [] { return HeaderBytes() + '\x01' + std::string(700, '\0'); },
     GoodFc,
     {"", ""}},
    {"RandomArchive", [] { return RandomBytes(3000, 7); }, GoodFc, {"", ""}},
    // Indexes of the wrong size.
    // Too short for any walk: said so, for a rebuild to mend.
    {"EmptyIndex",
     GoodArx,
     [] { return std::string(); },
     {"", "fc.pas: walk: the file holds 0 records, too few for an index"}},
    {"IndexOf19Bytes",
     GoodArx,
     [] { return std::string(19, '\0'); },
     {"", "fc.pas: walk: the file holds 0 records, too few for an index"}},
    {"IndexOfOneRecord",
     GoodArx,
     [] { return std::string(20, '\0'); },
     {"", "fc.pas: walk: the file holds 1 record, too few for an index"}},
    {"IndexWithTrailingBytes",
     GoodArx,
     [] { return GoodFc() + "\x07\x07\x07\x07\x07\x07\x07"; },
     {"", ""}},
    {"IndexCutInARecord",
     GoodArx,
     [] { return GoodFc().substr(0, GoodFc().size() - 13); },
     {"", ""}},
    // Links that loop, lead nowhere or lead out of the file.
    {"RootLinksToItself",
     GoodArx,
     [] {
       return EveryNode([](IndexNode& node, int32_t i) {
         if (i == 1) node.Left = node.Right = 1;
       });
     },
     {kDamaged, kDamaged}},
    {"SideLinksBackToTheRoot",
     GoodArx,
     [] { return EveryNode([](IndexNode& node, int32_t) { node.Left = node.Right = 1; }); },
     {kDamaged, kDamaged}},
    {"DownLinksToItself",
     GoodArx,
     [] { return EveryNode([](IndexNode& node, int32_t i) { node.Down = i; }); },
     {"", ""}},
    {"AllLinksToRecordZero",
     GoodArx,
     [] {
       return EveryNode([](IndexNode& node, int32_t) { node.Left = node.Right = node.Down = 0; });
     },
     {"", ""}},
    {"RecordZeroDamaged",
     GoodArx,
     [] { return std::string(20, '\xEE') + GoodFc().substr(20); },
     {"", ""}},
    {"LinksBeyondTheEnd",
     GoodArx,
     [] {
       return EveryNode([](IndexNode& node, int32_t) {
         node.Left = node.Right = node.Down = GoodRecords() + 1000;
       });
     },
     {"fc.pas: | to record ", "fc.pas: | to record "}},
    {"NegativeLinks",
     GoodArx,
     [] {
       return EveryNode([](IndexNode& node, int32_t) { node.Left = node.Right = node.Down = -1; });
     },
     {"fc.pas: | to record -1", "fc.pas: | to record -1"}},
    // Reply positions outside the archive.
    {"ReplyPosBeyondTheArchive",
     GoodArx,
     [] {
       return EveryNode([](IndexNode& node, int32_t) {
         node.ReplyPos = static_cast<int32_t>(GoodArx().size()) + 50;
       });
     },
     {"", ""}},
    {"ReplyPosAtTheArchiveEnd",
     GoodArx,
     [] {
       return EveryNode([](IndexNode& node, int32_t) {
         node.ReplyPos = static_cast<int32_t>(GoodArx().size());
       });
     },
     {"", ""}},
    {"NegativeReplyPos",
     GoodArx,
     [] { return EveryNode([](IndexNode& node, int32_t) { node.ReplyPos = -7; }); },
     {"", ""}},
    {"ReplyPosInTheHeader",
     GoodArx,
     [] { return EveryNode([](IndexNode& node, int32_t) { node.ReplyPos = 5; }); },
     {"", ""}},
    {"ReplyPosZero",
     GoodArx,
     [] { return EveryNode([](IndexNode& node, int32_t) { node.ReplyPos = 0; }); },
     {"", ""}},
    // Whole records of rubbish.
    {"IndexAllOnes",
     GoodArx,
     [] { return std::string(GoodFc().size(), '\xFF'); },
     {"fc.pas: | to record -1", "fc.pas: | to record -1"}},
    {"RandomIndex",
     GoodArx,
     [] { return RandomBytes(60 * kIndexNodeSize, 11); },
     {"fc.pas: | to record -", "fc.pas: | to record -"}},
    {"RandomLinksWithinTheFile1",
     GoodArx,
     [] { return RandomIndexWithinBounds(80, 1); },
     {kDamaged, kDamaged}},
    {"RandomLinksWithinTheFile2",
     GoodArx,
     [] { return RandomIndexWithinBounds(80, 2); },
     {kDamaged, kDamaged}},
    {"RandomLinksWithinTheFile3",
     GoodArx,
     [] { return RandomIndexWithinBounds(300, 3); },
     {kDamaged, kDamaged}},
    {"BothRandom",
     [] { return RandomBytes(2000, 5); },
     [] { return RandomIndexWithinBounds(90, 4); },
     {kDamaged, kDamaged}},
};

enum class Kind { kShow, kKey, kEsc, kF1, kRewrite };
const std::pair<Kind, const char*> kKinds[] = {
    {Kind::kShow, "show"}, {Kind::kKey, "key"},         {Kind::kEsc, "Esc"},
    {Kind::kF1, "F1"},     {Kind::kRewrite, "rewrite"},
};

class DamagedFiles : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedFiles, ClearErrorOrSensibleAnswerThroughEveryCommand) {
  const DamageCase& c = GetParam();
  const std::string arx0 = c.arx();
  const std::string fc0 = c.fc();
  for (const auto& [kind, name] : kKinds) {
    SCOPED_TRACE(name);
    MemoryFileSystem files;
    files.SetContents(kArchiveFileName, arx0);
    files.SetContents(kIndexFileName, fc0);
    // The bound turns a command that would never end into a failure here.
    FaultInjectingFileSystem disk(files);
    disk.FailAt(kEndlessCalls, FaultInjectingFileSystem::Mode::kPersistent);
    PhraseMemory memory(disk);
    std::string answer;
    bool dialogue = false;
    const std::string error = ErrorOf([&] {
      switch (kind) {
        case Kind::kShow:
          dialogue = ShowCommand(memory, answer);
          break;
        case Kind::kKey:
          OrdinaryKeyCommand(memory);
          break;
        case Kind::kEsc:
          answer = TeachCommand(memory, CorpusLines()[100], CorpusLines()[101]);
          break;
        case Kind::kF1:
          answer = ProbeCommand(memory, CorpusLines()[1]);
          break;
        case Kind::kRewrite:
          answer = RebuildCommand(memory);
          break;
      }
    });
    ASSERT_EQ(disk.Failures(), 0) << "the command did not end";
    if (!error.empty()) {
      EXPECT_TRUE(IsClearMessage(error)) << error;
    }
    if (kind == Kind::kShow || kind == Kind::kEsc) {
      const std::string& want = kind == Kind::kShow ? c.expected.show : c.expected.esc;
      if (want.empty()) {
        EXPECT_EQ(error, "");
      } else {
        for (size_t at = 0; at <= want.size();) {
          const size_t bar = std::min(want.find('|', at), want.size());
          EXPECT_NE(error.find(want.substr(at, bar - at)), std::string::npos)
              << "want \"" << want << "\", got \"" << error << "\"";
          at = bar + 1;
        }
      }
    }
    if (kind == Kind::kShow && error.empty() && !dialogue) {
      EXPECT_TRUE(answer.empty());
    }

    // Only Esc writes the archive, and only after what it held; only Esc and
    // the rewrite write the index.
    const std::string arx = files.Contents(kArchiveFileName);
    if (kind == Kind::kEsc) {
      EXPECT_EQ(arx.substr(0, arx0.size()), arx0);
    } else {
      EXPECT_EQ(arx, arx0);
    }
    if (kind != Kind::kEsc && kind != Kind::kRewrite) {
      EXPECT_EQ(files.Contents(kIndexFileName), fc0);
    }

    // The reply is stored text: it never holds a separator.
    EXPECT_EQ(answer.find('\x01'), std::string::npos);

    // From a header on, the rewrite command mends whatever the index held.
    disk.Heal();
    if (arx.size() >= static_cast<size_t>(kArchiveHeaderLength)) {
      ExpectRewriteRestores(memory, files, std::string(c.name) + " after " + name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedFiles, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged archive is read by the same rules as a sound one: the answer
// found through a reply position inside the header is the header's text up
// to the first separator.
TEST(DamagedFilesAnswers, ReplyInsideTheHeaderReadsToTheFirstSeparator) {
  MemoryFileSystem files;
  files.SetContents(kArchiveFileName, GoodArx());
  files.SetContents(kIndexFileName, EveryNode([](IndexNode& node, int32_t) { node.ReplyPos = 5; }));
  PhraseMemory memory(files);
  EXPECT_EQ(ProbeCommand(memory, CorpusLines()[20]), HeaderBytes().substr(5));
}

// A reply position past the archive's end, as after the archive was cut
// short, is passed over: the answer is empty, not a read past the end.
TEST(DamagedFilesAnswers, IndexOfALongerArchiveAnswersFromWhatRemains) {
  MemoryFileSystem files;
  const std::string half = CutAfterSeparator(30);
  files.SetContents(kArchiveFileName, half);
  files.SetContents(kIndexFileName, GoodFc());
  PhraseMemory memory(files);
  // The second phrase is stored in both halves; its reply, the third, too.
  const size_t second = half.find('\x01', kArchiveHeaderLength + 1) + 1;
  const size_t third = half.find('\x01', second) + 1;
  const std::string secondPhrase = half.substr(second, third - 1 - second);
  const std::string thirdPhrase = half.substr(third, half.find('\x01', third) - third);
  EXPECT_EQ(ProbeCommand(memory, secondPhrase), thirdPhrase);
  EXPECT_EQ(files.Contents(kArchiveFileName), half);
}

}  // namespace
}  // namespace zhuvi::test
