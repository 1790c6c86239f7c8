/*
 * Builds a small taught archive once, and checks what a rewrite makes of files that met a failure.
 * The check is a comparison: the same rewrite, teaching and probe run on the files under test and
 * on new files that start with only the same archive bytes. Reference results are cached by those
 * bytes, so failure points that leave the same archive share one reference run.
 */
#include "robustness_support.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zhuvi::test {

const TaughtFiles& SmallArchive() {
  static const TaughtFiles files = [] {
    MemoryFileSystem fs;
    PhraseMemory memory(fs);
    StartUpCommand(memory);
    const auto& lines = CorpusLines();
    for (int i = 0; i < kSmallArchiveExchanges; ++i) {
      TeachCommand(memory, lines[2 * i], lines[2 * i + 1]);
    }
    return TaughtFiles{fs.Contents(kArchiveFileName), fs.Contents(kIndexFileName)};
  }();
  return files;
}

bool IsClearMessage(const std::string& message) {
  for (const std::string file :
       {"arx.pas: ", "fc.pas: ", "fc.pas.new: ", "zhuvi.journal: ", "forgotten.txt: "}) {
    if (message.rfind(file, 0) != 0) continue;
    // "<file>: <operation>: <reason>", neither part empty.
    const size_t colon = message.find(": ", file.size());
    // In "fc.pas: close: x" the prefix is 8 long, the next colon is at 13 and the reason starts at
    // 15 of 16. "fc.pas: : x" fails, its colon being at 8.
    return colon != std::string::npos && colon > file.size() && colon + 2 < message.size();
  }
  return false;
}

// Stored phrases, so that teaching and probing find replies.
std::string RecoveryProgramLine() {
  return CorpusLines()[3];
}
std::string RecoveryHumanLine() {
  return CorpusLines()[9];
}

namespace {

// Rewrite, Esc, F1 on memory; results into out.
void RewriteTeachProbe(PhraseMemory& memory, MemoryFileSystem& files, AfterRewrite& out) {
  // The rewrite goes first, since the index may be missing or damaged, and its result is copied
  // before teaching can change it.
  out.rewriteError = ErrorOf([&] { out.answer = RebuildCommand(memory); });
  out.fc = files.Contents(kIndexFileName);
  out.teachError = ErrorOf(
      [&] { out.teachAnswer = TeachCommand(memory, RecoveryProgramLine(), RecoveryHumanLine()); });
  out.arxAfterTeach = files.Contents(kArchiveFileName);
  out.fcAfterTeach = files.Contents(kIndexFileName);
  out.probeError = ErrorOf([&] { out.probeAnswer = ProbeCommand(memory, RecoveryProgramLine()); });
}

}  // namespace

const AfterRewrite& ReferenceAfterRewrite(const std::string& arx) {
  static std::map<std::string, AfterRewrite> cache;
  const auto it = cache.find(arx);
  if (it != cache.end()) return it->second;
  MemoryFileSystem files;
  files.SetContents(kArchiveFileName, arx);
  PhraseMemory memory(files);
  // A map reference stays valid when later archives are added.
  AfterRewrite& out = cache[arx];
  RewriteTeachProbe(memory, files, out);
  return out;
}

void ExpectRewriteRestores(PhraseMemory& memory, MemoryFileSystem& files,
                           const std::string& where) {
  const std::string arx = files.Contents(kArchiveFileName);
  const AfterRewrite& want = ReferenceAfterRewrite(arx);
  ASSERT_EQ(want.rewriteError, "") << where;
  AfterRewrite got;
  RewriteTeachProbe(memory, files, got);
  EXPECT_EQ(got.rewriteError, "") << where;
  EXPECT_EQ(got.fc, want.fc) << where << ": the rewrite did not restore the index";
  EXPECT_EQ(got.answer, want.answer) << where;
  EXPECT_EQ(got.teachError, "") << where;
  EXPECT_EQ(got.teachAnswer, want.teachAnswer) << where;
  EXPECT_EQ(got.arxAfterTeach, want.arxAfterTeach) << where;
  EXPECT_EQ(got.fcAfterTeach, want.fcAfterTeach) << where;
  EXPECT_EQ(got.probeError, "") << where;
  EXPECT_EQ(got.probeAnswer, want.probeAnswer) << where;
  // Read again after the probe, unlike got.arxAfterTeach, which was copied before it.
  EXPECT_EQ(files.Contents(kArchiveFileName), want.arxAfterTeach) << where << ": F1 kept its probe";
}

}  // namespace zhuvi::test
