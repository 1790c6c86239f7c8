// The window's commands without the window: for each one, its whole
// sequence from the first open of a data file to the last close, with the
// size check, the empty-memo checks, the phrase memory's steps and the
// display steps (through a WindowView) in their fixed order.
//
// The window, zhuvi-tool, the tests, the fuzzer and the benchmarks all run
// these, so that what is tested is what runs. No other code opens or closes
// the data files for these commands.
//
// A command is carried out to its end or to its first failing step. A failure
// closes what the command opened, goes to the view's ReportFailure (what could
// not be done, what to do, and the message as the detail) and ends the
// command; it does not escape. What the command showed before the failing
// step stays shown, and nothing after it is shown.
//
// Each command holds the memory against other programs from its first step to
// its last: Esc and the rewrite command as writers, the show handler, F1 (it
// stores nothing) and every other key as readers. A command that finds the
// memory held longer than the file system waits fails at once, having changed
// nothing, and says so through ReportMemoryInUse.
//
// The commands that read or write the archive's phrases (the show handler,
// Esc and F1 with their memos filled, the rewrite command) refuse an archive
// shorter than its header before they show anything (ShortArchiveError);
// other keys stay silent, so that typing does not report it at every key.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "commands/forget.h"
#include "commands/window_texts.h"
#include "commands/window_view.h"
#include "memory/phrase_memory.h"

namespace zhuvi {

// Virtual-key codes of the dialogue keys.
inline constexpr uint16_t kVkEscape = 27;
inline constexpr uint16_t kVkF1 = 112;

// The rewrite command's gauge runs to the archive's size less this many
// bytes. (It happens to equal kIndexRecordsForDialogue; the two are unrelated.)
inline constexpr int32_t kRewriteGaugeShortfall = 53;

// How a command ended.
struct CommandOutcome {
  // Set when the command ended at a failing step.
  std::exception_ptr error;
  std::string message;   // the detail reported: the file, the operation and the reason
  bool ioError = false;  // the failure was the files' (IoError), not a fault of the program
  // Another program held the memory: the command did nothing, and the same
  // call once the memory is free runs it (ErrorReport::ReportMemoryInUse).
  bool memoryInUse = false;
  std::string holder;  // that program, as far as the system tells, or empty

  bool Failed() const { return error != nullptr; }
  // Throws the failure again, if there was one.
  void Rethrow() const {
    if (error) std::rethrow_exception(error);
  }
};

struct ShowOutcome : CommandOutcome {
  bool dialogue = false;  // the index had enough records: greeting and answer
  bool tail = false;      // the last exchange was read from the archive's end
};

enum class KeyPath {
  kSizeLimit,  // the archive is full: the log says so, nothing else happens
  kOtherKey,   // neither Esc nor F1
  kFocusOnly,  // Esc or F1 with a memo empty: the focus moves to it
  kTaught,     // Esc: the exchange stored, the answer in Memo2
  kProbed,     // F1: the answer in Memo3, nothing stored
};

struct KeyOutcome : CommandOutcome {
  KeyPath path = KeyPath::kOtherKey;  // the path the key took, up to a failure
  int32_t archiveBytes = 0;           // the archive's size that the size check found
};

struct RewriteOutcome : CommandOutcome {
  int64_t phrases = 0;  // phrases indexed
};

// The last exchange, for the window to ask whether to forget it.
struct ForgetFindOutcome : CommandOutcome {
  std::optional<ForgetPlan> plan;  // when the archive holds a whole exchange
  std::string refusal;             // else why nothing can be forgotten (UTF-8)
};

struct ForgetOutcome : ShowOutcome {
  // The memory changed after the exchange was found: nothing was done, and
  // the window asks again about the exchange that is last now.
  bool changed = false;
  ForgetResult result;
};

// How long a forget runs before its gauge is shown.
inline constexpr std::chrono::milliseconds kForgetGaugeDelay{300};

// IoError (Remedy::kShorterText), before anything is shown or written, for
// memo texts that would take an archive of archiveBytes past
// kArchivePositionLimit (memo3: none for a probe).
void RefuseWhatDoesNotFit(int64_t archiveBytes, const std::string& memo2,
                          const std::string* memo3 = nullptr);

// Start-up: creates fc.pas, then arx.pas, whichever is missing (each test
// made just before its creation), and completes an archive header that an
// earlier start-up left short. A failure is reported and the program is not
// to go on.
CommandOutcome PrepareDataFiles(PhraseMemory& memory, ErrorReport& report);

class WindowCommands {
 public:
  // Both must outlive this object.
  WindowCommands(PhraseMemory& memory, WindowView& view) : memory_(memory), view_(view) {}

  // The show handler: the greeting, the last exchange and the answer to it,
  // or, on an index of fewer than kIndexRecordsForDialogue records, the
  // first-run text; then the start portrait and the focus in Memo2.
  ShowOutcome Show();

  // A key release, with the memos' texts as they stand. Every key first meets
  // the size limit; Esc teaches memo2 and memo3, F1 probes memo2.
  KeyOutcome KeyRelease(uint16_t key, const std::string& memo2, const std::string& memo3);

  // The rewrite command: fc.pas made anew from arx.pas with the gauge's
  // progress and the view's events after each phrase, then the last exchange
  // and the answer to it.
  RewriteOutcome Rewrite();

  // Taking the last exchange back, in two commands so that the person can be
  // asked in between, with the memory free: FindLastExchange reads which
  // exchange it is; Forget forgets it (ForgetExchanges: the archive without
  // it, the index made anew, its copy kept beside the memory), the view's
  // events processed after each phrase indexed and the gauge shown once it
  // takes kForgetGaugeDelay, and then shows the log and the memos as the
  // show handler does, the texts the person typed replaced as typed text,
  // the focus in Memo2.
  ForgetFindOutcome FindLastExchange();
  ForgetOutcome Forget(const ForgetPlan& plan);

 private:
  // The show handler's steps from the first open to the last close: the
  // greeting, the last exchange and the answer, or the first-run text.
  void ShowDialogue(ShowOutcome& outcome, bool typed);
  void EscPath(KeyOutcome& outcome, const std::string& memo2, const std::string& memo3);
  void F1Path(KeyOutcome& outcome, const std::string& memo2);

  PhraseMemory& memory_;
  WindowView& view_;
};

}  // namespace zhuvi
