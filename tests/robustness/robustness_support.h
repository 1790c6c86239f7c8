// Helpers of the robustness tests: a small archive taught from the corpus, and
// the checks that a failure was reported clearly and that the files can be
// brought back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "memory/phrase_memory.h"
#include "testing/memory_file_system.h"

namespace zhuvi::test {

// An archive and its index after teaching the corpus's first
// kSmallArchiveExchanges exchanges (lines 0 .. 2 * kSmallArchiveExchanges - 1)
// to new files.
struct TaughtFiles {
  std::string arx;
  std::string fc;
};
const TaughtFiles& SmallArchive();  // a few dozen exchanges
inline constexpr int kSmallArchiveExchanges = 30;

// A clear message: names one of the files first and says something about
// it: "arx.pas: <operation>: <reason>", "fc.pas: ...", "zhuvi.journal: ..."
// or, for the index that a rebuild makes beside the old one, "fc.pas.new: ...".
bool IsClearMessage(const std::string& message);

// What a rewrite command, then Esc and F1, give on files that have never
// failed: a fresh memory on the archive alone. Cached per archive. The
// errors are ErrorOf's: "" when the command threw none.
struct AfterRewrite {
  std::string rewriteError;
  std::string fc;      // the rebuilt index
  std::string answer;  // the rewrite command's answer
  std::string teachError;
  std::string teachAnswer, arxAfterTeach, fcAfterTeach;
  std::string probeError;
  std::string probeAnswer;
};
const AfterRewrite& ReferenceAfterRewrite(const std::string& arx);

// On a working file system, runs the rewrite command on memory, then Esc and
// F1, and checks (gtest expectations) that each gives exactly what it gives
// on ReferenceAfterRewrite of the same archive. `where` labels failures.
void ExpectRewriteRestores(PhraseMemory& memory, MemoryFileSystem& files, const std::string& where);

// The texts the recovery teaches and probes.
std::string RecoveryProgramLine();
std::string RecoveryHumanLine();

}  // namespace zhuvi::test
