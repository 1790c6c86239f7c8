// The window's commands for one tool run, on a screen of plain texts in place
// of the window.
//
// One Session keeps one PhraseMemory for the whole run, so that the shared
// counters (PhraseLength above all) carry over from one command to the next
// exactly as in a window session. Each command is the window's own sequence
// (WindowCommands); a failed one throws its error here, as the tool reports
// errors by exit status.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "commands/window_commands.h"
#include "memory/phrase_memory.h"
#include "storage/file_system.h"
#include "tool/progress_bar.h"

namespace zhuvi::tool {

// The window's gauge as a progress bar on a terminal.
class ToolScreen : public ScreenModel {
 public:
  ToolScreen(std::ostream& err, bool errTerminal) : err_(err), errTerminal_(errTerminal) {}
  void SetGaugeProgress(int32_t progress) override;
  // Said as a warning on err, as it comes: what a lock did with a journal.
  void ReportNotice(const std::string& message) override;
  void SetGaugeVisible(bool visible) override;
  // Clears the bar of a rebuild that failed (the window's gauge stays shown).
  void DropBar() { bar_.reset(); }

 private:
  std::ostream& err_;
  bool errTerminal_;
  std::unique_ptr<ProgressBar> bar_;
};

class Session {
 public:
  // A rebuild draws its progress on err when errTerminal.
  Session(FileSystem& fs, std::ostream& err, bool errTerminal)
      : memory_(fs), screen_(err, errTerminal), commands_(memory_, screen_) {}

  PhraseMemory& Memory() { return memory_; }
  // Locks the memory for a command of the tool's own and says what the lock
  // did with a journal it found, as the window's commands do.
  std::unique_ptr<MemoryLock> Lock(LockMode mode);
  const EngineState& State() const { return memory_.State(); }
  const ScreenModel& Screen() const { return screen_; }

  // Start-up: creates the index, then the archive, whichever is missing.
  void StartUp();
  // The show handler.
  ShowOutcome Show();
  // A key release with the memos' texts (Esc teaches, F1 probes); the answer
  // is in Screen()'s Memo2 after Esc, in its Memo3 after F1.
  KeyOutcome Key(uint16_t key, const std::string& memo2, const std::string& memo3 = "");
  // The rewrite command.
  RewriteOutcome Rewrite();
  // The records of fc.pas now.
  int32_t IndexRecords();

 private:
  template <typename Outcome>
  static Outcome Checked(Outcome outcome) {
    outcome.Rethrow();
    return outcome;
  }

  PhraseMemory memory_;
  ToolScreen screen_;
  WindowCommands commands_;
};

}  // namespace zhuvi::tool
