// Exchanges taught one after another in one command, each as Esc teaches it:
// what an import does.
//
// Each Teach stores exactly what WindowCommands::KeyRelease(kVkEscape, ...)
// with both memos filled stores, after the same size check, and leaves
// PhraseLength as that Esc leaves it; it skips what nobody sees in a run of
// exchanges: the log, the memos, the focus and the answer. Both files stay
// open for the whole run, the index in memory (IndexModel) and the archive's
// new bytes after its old ones; Store writes them, and the caller's commit
// makes them durable in one step. An index that the model cannot extend as
// InsertChain would (IndexModel::Sound) is taught by the key releases
// themselves, one after another, as it always was. An archive shorter than
// its header is refused at the first Teach (ShortArchiveError).
#pragma once

#include <cstdint>
#include <string>

#include "commands/window_commands.h"
#include "memory/index_model.h"
#include "memory/phrase_memory.h"

namespace zhuvi {

class ExchangeRun {
 public:
  // The caller holds the memory's lock for writing from the first Teach to
  // its commit after Store, and has started as the window starts
  // (PrepareDataFiles, then the show handler), so that PhraseLength is what
  // the first Esc would find. memory must outlive the run.
  explicit ExchangeRun(PhraseMemory& memory);
  ~ExchangeRun();
  ExchangeRun(const ExchangeRun&) = delete;
  ExchangeRun& operator=(const ExchangeRun&) = delete;

  // One Esc with program in Memo2 and human in Memo3: KeyPath::kSizeLimit
  // when the archive has reached ArchiveSizeLimit (archiveBytes tells its
  // size), KeyPath::kFocusOnly when a text is empty, both storing nothing, and
  // KeyPath::kTaught. A failure throws, having stored nothing of this
  // exchange: IoError (Remedy::kShorterText) for texts that would take the
  // archive past kArchivePositionLimit, or as the key release fails.
  KeyOutcome Teach(const std::string& program, const std::string& human);

  // The archive's size as the exchanges taught so far leave it: what the next
  // Teach tests against ArchiveSizeLimit and kArchivePositionLimit.
  int64_t ArchiveBytes();

  // Writes what the exchanges taught so far stored and closes the files; the
  // caller's PhraseMemory::Commit then makes it the memory's. Teach may go
  // on afterwards.
  void Store();

 private:
  void Begin();
  // As IndexArchiveEnd before a reply is appended to the archive as it now
  // stands.
  void IndexArchiveEnd(int64_t archiveBytes);

  PhraseMemory& memory_;
  bool begun_ = false;
  bool inMemory_ = false;  // otherwise each Teach is a key release
  ScreenModel screen_;     // the key releases' screen, which nobody sees
  IndexModel model_;
  int64_t storedBytes_ = 0;  // the archive's size on disk
  std::string tail_;         // its last kKeyChainBytes bytes there
  std::string appended_;     // the bytes the exchanges add after them
};

}  // namespace zhuvi
