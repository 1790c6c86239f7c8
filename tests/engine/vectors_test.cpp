// Replays the golden dialogues and compares the files byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "test_support.h"

namespace zhuvi::test {
namespace {

class GoldenDialogue : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenDialogue, ReplaysToTheExactFiles) {
  const std::string name = GetParam();
  const auto script = nlohmann::json::parse(ReadDataFile("vectors/" + name + ".json"));
  const std::string header = W(script["header"].get<std::string>());
  // A header of another length would shift the offset of the bytes that follow it in the archive,
  // so the replay stops here rather than fail at each step.
  ASSERT_EQ(header.size(), 101u);

  Files files(header);
  // Declared before the memory, which works on files.fs, so that the files outlive it.
  auto memory = std::make_unique<PhraseMemory>(files.fs);
  int step = 0;
  for (const auto& s : script["steps"]) {
    SCOPED_TRACE("step " + std::to_string(step++) + ": " + s["op"].get<std::string>());
    const std::string op = s["op"];
    std::string answer;
    if (op == "start" || op == "restart") {
      // A restart builds a new PhraseMemory over the same files, so what the old one held in its
      // own members is lost and later answers must come from what was stored.
      if (op == "restart") memory = std::make_unique<PhraseMemory>(files.fs);
      const bool dialogue = ShowCommand(*memory, answer);
      // A null answer in the script means that no dialogue opens; there is then no text to
      // compare, and the step ends here.
      if (s["answer"].is_null()) {
        EXPECT_FALSE(dialogue);
        continue;
      }
      ASSERT_TRUE(dialogue);
    } else if (op == "teach") {
      answer = TeachCommand(*memory, W(s["memo2"]), W(s["memo3"]));
      EXPECT_EQ(memory->State().PhraseLength, s["phrase_length_after"].get<int>());
    } else if (op == "probe") {
      // A probe may answer but must leave the archive as it was. The index is not compared at this
      // point.
      const std::string before = files.Arx();
      answer = ProbeCommand(*memory, W(s["memo2"]));
      EXPECT_EQ(files.Arx(), before);
    } else if (op == "rebuild") {
      answer = RebuildCommand(*memory);
    } else {
      FAIL() << "unknown step " << op;
    }
    EXPECT_EQ(answer, W(s["answer"]));
  }
  EXPECT_EQ(files.Arx(), ReadDataFile("vectors/" + script["arx"].get<std::string>()));
  EXPECT_EQ(files.Fc(), ReadDataFile("vectors/" + script["fc"].get<std::string>()));
  // The script also states the sizes, the index's in records, so its byte count is that number
  // times IndexNodeSize.
  EXPECT_EQ(files.Arx().size(), script["arx_bytes"].get<size_t>());
  EXPECT_EQ(files.Fc().size(), script["fc_records"].get<size_t>() * IndexNodeSize);
}

INSTANTIATE_TEST_SUITE_P(Vectors, GoldenDialogue,
                         ::testing::Values("dialogue-a", "dialogue-b", "dialogue-c"));

}  // namespace
}  // namespace zhuvi::test
