// The window's handlers, as far as the engine sees them, for one tool run.
//
// One Session keeps one PhraseMemory for the whole run, so that the shared
// counters (PhraseLength above all) carry over from one command to the next
// exactly as in a window session. Each call opens the files it needs and
// closes them before it returns, failure or not.
#pragma once

#include <cstdint>
#include <string>

#include "file_system.h"
#include "phrase_memory.h"

namespace zhuvi::tool {

class Session {
 public:
  explicit Session(FileSystem& fs) : memory_(fs) {}

  PhraseMemory& Memory() { return memory_; }
  const EngineState& State() const { return memory_.State(); }

  // Start-up: creates the index, then the archive, whichever is missing.
  void StartUp() { memory_.CreateMissingFiles(); }

  struct ShowResult {
    bool dialogue = false;  // the index had enough records to answer
    bool tail = false;      // ReadTail ran: LastPhrase and PreviousPhrase are set
  };
  // The show handler: with IndexRecordsForDialogue records or more, the
  // program's answer to the archive's last phrase goes into WorkText;
  // otherwise nothing happens.
  ShowResult ShowHandler();

  // Esc with both memos filled; the answer is left in WorkText. Returns false,
  // storing nothing, when the archive has reached the size limit.
  bool TeachKey(const std::string& program, const std::string& human);
  // F1 with Memo2 filled; the answer is left in WorkText and nothing is
  // stored. Returns false when the archive has reached the size limit.
  bool ProbeKey(const std::string& program);

  // The archive's size now (for progress bars).
  int32_t ArchiveBytes();

  // The archive's size as the last refused key found it.
  int32_t RefusedArchiveSize() const { return refusedSize_; }

  // The rewrite command; the hook is called once per indexed phrase with
  // ReplyStart. The answer is left in WorkText. Returns the index's records.
  int32_t RewriteCommand(const PhraseMemory::ProgressHook& hook);

 private:
  // The dialogue keys' first step: opens the archive and refuses at the limit.
  bool OpenBelowLimit();

  PhraseMemory memory_;
  int32_t refusedSize_ = 0;
};

}  // namespace zhuvi::tool
