// The golden dialogues replayed on disk, buffered and literal: the files must
// come out byte for byte as on memory.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backends.h"
#include "test_support.h"

namespace zhuvi::test {
namespace {

struct Replay {
  std::string dialogue;
  std::string mode;
  DiskOptions options;
};

// GoogleTest finds this overload by the argument's namespace and prints a failing parameter as,
// say, "dialogue-a Literal" instead of its raw bytes.
void PrintTo(const Replay& replay, std::ostream* out) {
  *out << replay.dialogue << " " << replay.mode;
}

class DiskDialogue : public ::testing::TestWithParam<Replay> {};

// Runs the script's steps as commands on real files, checking the answer after a step and the
// stored bytes at the end. The directory is declared before the file system and the memory, so it
// is removed after both are gone.
TEST_P(DiskDialogue, ReplaysToTheExactFiles) {
  const Replay& replay = GetParam();
  const auto script = nlohmann::json::parse(ReadDataFile("vectors/" + replay.dialogue + ".json"));
  TempDir dir;
  WriteFileBytes(dir.Path() / ArchiveFileName, W(script["header"].get<std::string>()));
  // The index starts as two nodes of zero bytes, written before the file system is made.
  WriteFileBytes(dir.Path() / IndexFileName, std::string(2 * IndexNodeSize, '\0'));
  // Reads the archive from the directory at each call, past the DiskFileSystem, so it shows what
  // has really reached the file and not what a buffer holds.
  auto arx = [&] { return ReadFileBytes(dir.Path() / ArchiveFileName); };

  DiskFileSystem disk(dir.Path().string(), replay.options);
  auto memory = std::make_unique<PhraseMemory>(disk);
  int step = 0;
  for (const auto& s : script["steps"]) {
    SCOPED_TRACE("step " + std::to_string(step++) + ": " + s["op"].get<std::string>());
    const std::string op = s["op"];
    std::string answer;
    if (op == "start" || op == "restart") {
      // The new memory shares the DiskFileSystem with the old one, so a restart here renews the
      // phrase memory but not the file system's own state.
      if (op == "restart") memory = std::make_unique<PhraseMemory>(disk);
      const bool dialogue = ShowCommand(*memory, answer);
      if (s["answer"].is_null()) {
        EXPECT_FALSE(dialogue);
        continue;
      }
      ASSERT_TRUE(dialogue);
    } else if (op == "teach") {
      answer = TeachCommand(*memory, W(s["memo2"]), W(s["memo3"]));
      EXPECT_EQ(memory->State().PhraseLength, s["phrase_length_after"].get<int>());
    } else if (op == "probe") {
      // Compares the stored bytes around the probe, which must not write to the archive.
      const std::string before = arx();
      answer = ProbeCommand(*memory, W(s["memo2"]));
      EXPECT_EQ(arx(), before);
    } else if (op == "rebuild") {
      answer = RebuildCommand(*memory);
    } else {
      FAIL() << "unknown step " << op;
    }
    EXPECT_EQ(answer, W(s["answer"]));
  }
  EXPECT_EQ(arx(), ReadDataFile("vectors/" + script["arx"].get<std::string>()));
  EXPECT_EQ(ReadFileBytes(dir.Path() / IndexFileName),
            ReadDataFile("vectors/" + script["fc"].get<std::string>()));
}

// Three dialogues in three modes make nine replays. The mode string is just a label for test names
// and messages; the options decide how the disk is used, so the two must be kept in step.
std::vector<Replay> Replays() {
  std::vector<Replay> all;
  for (const char* dialogue : {"dialogue-a", "dialogue-b", "dialogue-c"}) {
    Replay buffered{dialogue, "Buffered", {}};
    Replay tight{dialogue, "BufferedTwoPagesNoMapping", {}};
    tight.options.pageLimit = 2;
    tight.options.mapping = false;
    Replay literal{dialogue, "Literal", {}};
    literal.options.mode = DiskMode::Literal;
    all.insert(all.end(), {buffered, tight, literal});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Vectors, DiskDialogue, ::testing::ValuesIn(Replays()),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in a parameter's
                           // name, so "dialogue-a" in mode Buffered becomes "dialogue_a_Buffered".
                           // The names must also differ, which the pair of dialogue and mode
                           // ensures.
                           std::string name = info.param.dialogue + "_" + info.param.mode;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace zhuvi::test
