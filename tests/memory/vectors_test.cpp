// Replays the golden dialogues on memory files and compares them byte for byte.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

class GoldenDialogue : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenDialogue, ReplaysToTheExactFiles) {
  Files files(DialogueHeader(GetParam()));
  ReplayDialogue(GetParam(), files.fs, [&](const char* name) { return files.fs.Contents(name); });
}

INSTANTIATE_TEST_SUITE_P(Vectors, GoldenDialogue,
                         ::testing::Values("dialogue-a", "dialogue-b", "dialogue-c"));

}  // namespace
}  // namespace zhuvi::test
