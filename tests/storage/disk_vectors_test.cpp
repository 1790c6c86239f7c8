// The golden dialogues replayed on disk, buffered and literal: the files must
// come out byte for byte as on memory.
#include <gtest/gtest.h>

#include "backends.h"
#include "support/test_support.h"

namespace zhuvi::test {
namespace {

// Builds every pairing of a dialogue with a set of disk options and runs one parameterized test on
// each. A run seeds a fresh temporary folder with an archive header and a zeroed index, then
// replays the dialogue through a disk file system over that folder. The seeding must come first.
struct Replay {
  std::string dialogue;
  std::string mode;
  DiskOptions options;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Replay.
void PrintTo(const Replay& replay, std::ostream* out) {
  *out << replay.dialogue << " " << replay.mode;
}

class DiskDialogue : public ::testing::TestWithParam<Replay> {};

TEST_P(DiskDialogue, ReplaysToTheExactFiles) {
  const Replay& replay = GetParam();
  TempDir dir;
  WriteFileBytes(dir / kArchiveFileName, DialogueHeader(replay.dialogue));
  WriteFileBytes(dir / kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
  DiskFileSystem disk(dir.Path(), replay.options);
  // The callback reads by path, not through disk, so it sees only what has reached the folder.
  ReplayDialogue(replay.dialogue, disk,
                 [&](const char* name) { return ReadFileBytes(dir / name); });
}

std::vector<Replay> Replays() {
  std::vector<Replay> all;
  for (const char* dialogue : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    Replay buffered{dialogue, "Buffered", {}};
    Replay tight{dialogue, "BufferedTwoPagesNoMapping", {}};
    tight.options.pageLimit = 2;
    tight.options.mapping = false;
    Replay literal{dialogue, "Literal", {}};
    literal.options.mode = DiskMode::kLiteral;
    all.insert(all.end(), {buffered, tight, literal});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Vectors, DiskDialogue, ::testing::ValuesIn(Replays()),
                         [](const auto& info) {
                           std::string name = info.param.dialogue + "_" + info.param.mode;
                           // GoogleTest allows no hyphen in a parameter name: dialogue-a with
                           // Literal becomes dialogue_a_Literal.
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zhuvi::test
