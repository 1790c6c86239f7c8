#include "commands/window_commands.h"

#include <chrono>

#include "i18n/messages.h"
#include "text/cp1251.h"

namespace zhuvi {
namespace {

constexpr std::string_view kTwoLineBreaks = "\r\n\r\n";

// The log's form of an exchange: both speakers' lines and their phrases.
std::string Exchange(std::string_view program, std::string_view human) {
  std::string text;
  text += ProgramSpeakerLine();
  text += program;
  text += HumanSpeakerLine();
  text += human;
  return text;
}

// How each command holds the memory. Only Esc of the keys writes: F1's probe
// is cut back before any commit, so it never reaches the disk, and every
// other key only reads, beside other readers.
LockMode LockModeOf(Task task) {
  switch (task) {
    case Task::kStartUp:
    case Task::kTeach:
    case Task::kRewrite:
    case Task::kForget:
      return LockMode::kExclusive;
    case Task::kShow:
    case Task::kProbe:
    case Task::kKey:
    case Task::kForgetFind:
      break;
  }
  return LockMode::kShared;
}

// Runs a command's steps, holding the memory against other programs
// throughout. Whatever they opened is closed before the failure is reported,
// so that no file stays open behind the report.
template <typename Outcome, typename Steps>
Outcome Run(PhraseMemory& memory, ErrorReport& report, Task task, Steps&& steps) {
  Outcome outcome;
  Remedy remedy = Remedy::kNone;
  try {
    const std::unique_ptr<MemoryLock> lock = memory.LockMemory(LockModeOf(task));
    for (const std::string& notice : memory.TakeNotices()) report.ReportNotice(notice);
    FilesScope files(memory);
    steps(outcome);
  } catch (const MemoryInUse& error) {
    outcome.error = std::current_exception();
    outcome.message = error.what();
    outcome.ioError = true;
    outcome.memoryInUse = true;
    outcome.holder = error.holder();
    remedy = error.remedy();
  } catch (const IoError& error) {
    outcome.error = std::current_exception();
    outcome.message = error.what();
    outcome.ioError = true;
    remedy = error.remedy();
  } catch (const std::exception& error) {
    outcome.error = std::current_exception();
    outcome.message = error.what();
  } catch (...) {
    outcome.error = std::current_exception();
    outcome.message = Tr("unknown error");
  }
  if (outcome.Failed()) {
    const Failure failure = DescribeFailure(task, remedy, outcome.ioError, outcome.message);
    if (outcome.memoryInUse) {
      report.ReportMemoryInUse(failure, outcome.holder);
    } else {
      report.ReportFailure(failure);
    }
  }
  return outcome;
}

// A start-up that failed while it wrote the header leaves arx.pas shorter
// than a header and holding only the first bytes of ours. Such a file holds
// no phrase; taken for an archive, it would put phrases where the header
// belongs and make every rebuild fail. Returns how many header bytes it
// holds, or -1 for any other file. An archive that cannot be read here is left
// for the commands to report, as any other existing archive.
int64_t CutHeaderLength(PhraseMemory& memory) {
  const std::string& credit = PhraseMemory::CreditText();
  try {
    memory.OpenArchive();
    RecordFile& arx = memory.Archive();
    const int64_t size = arx.Size();
    bool cut = size < kArchiveHeaderLength;
    for (int64_t i = 0; cut && i < size; ++i) {
      char byte;
      arx.Read(&byte);
      cut = byte == credit[i];
    }
    memory.CloseArchive();
    return cut ? size : -1;
  } catch (const IoError&) {
    memory.DropFiles();
    return -1;
  }
}

}  // namespace

CommandOutcome PrepareDataFiles(PhraseMemory& memory, ErrorReport& report) {
  return Run<CommandOutcome>(memory, report, Task::kStartUp, [&](CommandOutcome&) {
    if (!memory.IndexExists()) {
      memory.CreateIndex();
      memory.CloseIndex();
    }
    if (!memory.ArchiveExists()) {
      memory.CreateArchive();
      memory.Commit();
      return;
    }
    const int64_t held = CutHeaderLength(memory);
    if (held < 0) {
      memory.Commit();
      return;
    }
    // Completed in place, so that even a failure now loses none of its bytes.
    const std::string& credit = PhraseMemory::CreditText();
    memory.OpenArchive();
    memory.Archive().Seek(held);
    for (int64_t i = held; i < kArchiveHeaderLength; ++i) memory.Archive().Write(&credit[i]);
    memory.CloseArchive();
    memory.Commit();
  });
}

ShowOutcome WindowCommands::Show() {
  return Run<ShowOutcome>(memory_, view_, Task::kShow, [&](ShowOutcome& outcome) {
    ShowDialogue(outcome, false);
    view_.ShowStartPortrait();
    view_.FocusMemo(Memo::Memo2);
  });
}

void WindowCommands::ShowDialogue(ShowOutcome& outcome, bool typed) {
  EngineState& state = memory_.State();
  memory_.OpenArchive();
  // Said at once, before the log shows anything: no command can work on it.
  memory_.RequireArchiveHeader();
  memory_.OpenIndex();
  // Each step sets the log's whole text: what it held, and one part more.
  std::string log;
  if (memory_.IndexRecords() >= kIndexRecordsForDialogue) {
    outcome.dialogue = true;
    log = GreetingText();
    view_.SetMemoText(Memo::Memo1, log);
    log += kTwoLineBreaks;
    view_.SetMemoText(Memo::Memo1, log);
    if (memory_.ArchiveBytes() > TailWindow) {
      memory_.ReadTail();
      outcome.tail = true;
      log += Exchange(state.PreviousPhrase, state.LastPhrase);
      view_.SetMemoText(Memo::Memo1, log);
    }
    state.PhraseLength = static_cast<int32_t>(state.LastPhrase.size());
    memory_.SelectAnswer();
    if (typed) {
      view_.ReplaceTypedText(Memo::Memo2, state.WorkText);
      view_.ReplaceTypedText(Memo::Memo3, "");
    } else {
      view_.SetMemoText(Memo::Memo2, state.WorkText);
      view_.SetMemoText(Memo::Memo3, "");
    }
  } else {
    log = FirstRunText();
    view_.SetMemoText(Memo::Memo1, log);
    log += PressRewriteText();
    log += kTwoLineBreaks;
    view_.SetMemoText(Memo::Memo1, log);
  }
  memory_.CloseArchive();
  memory_.CloseIndex();
}

ForgetFindOutcome WindowCommands::FindLastExchange() {
  return Run<ForgetFindOutcome>(memory_, view_, Task::kForgetFind, [&](ForgetFindOutcome& outcome) {
    try {
      outcome.plan = PlanForget(memory_, ForgetSelection::Last(1));
    } catch (const ForgetRefused& refused) {
      outcome.refusal = refused.what();
    }
  });
}

ForgetOutcome WindowCommands::Forget(const ForgetPlan& plan) {
  return Run<ForgetOutcome>(memory_, view_, Task::kForget, [&](ForgetOutcome& outcome) {
    // A forget of a few milliseconds shows no gauge; a long one shows it as
    // the rewrite command does, and the window's events go on throughout.
    const auto start = std::chrono::steady_clock::now();
    bool gauge = false;
    view_.SetGaugeMaximum(plan.archiveBytes - kRewriteGaugeShortfall);
    try {
      outcome.result = ForgetExchanges(memory_, plan, [&](int32_t replyStart) {
        if (!gauge && std::chrono::steady_clock::now() - start >= kForgetGaugeDelay) {
          gauge = true;
          view_.SetGaugeVisible(true);
        }
        if (gauge) view_.SetGaugeProgress(replyStart);
        view_.ProcessPendingEvents();
      });
    } catch (const ForgetRefused&) {
      if (gauge) view_.SetGaugeVisible(false);
      outcome.changed = true;
      return;
    }
    if (gauge) view_.SetGaugeVisible(false);
    ShowDialogue(outcome, true);
    view_.FocusMemo(Memo::Memo2);
  });
}

KeyOutcome WindowCommands::KeyRelease(uint16_t key, const std::string& memo2,
                                      const std::string& memo3) {
  const Task task = key == kVkEscape ? Task::kTeach : key == kVkF1 ? Task::kProbe : Task::kKey;
  return Run<KeyOutcome>(memory_, view_, task, [&](KeyOutcome& outcome) {
    // Any other key reads and writes nothing: the files are looked at, which
    // fails where opening them would, and costs a fraction of an open.
    const bool reads = task != Task::kKey;
    if (reads) memory_.OpenArchive();
    outcome.archiveBytes = reads ? memory_.ArchiveBytes() : memory_.LookAtArchive();
    if (outcome.archiveBytes >= ArchiveSizeLimit) {
      outcome.path = KeyPath::kSizeLimit;
      view_.SetMemoText(Memo::Memo1, SizeLimitText());
      memory_.CloseArchive();
      return;
    }
    if (!reads) {
      memory_.LookAtIndex();
      return;
    }
    memory_.OpenIndex();
    if (key == kVkEscape) {
      EscPath(outcome, memo2, memo3);
    } else if (key == kVkF1) {
      F1Path(outcome, memo2);
    }
    memory_.CloseArchive();
    memory_.CloseIndex();
  });
}

void RefuseWhatDoesNotFit(int64_t size, const std::string& memo2, const std::string* memo3) {
  const int64_t second = memo3 ? static_cast<int64_t>(memo3->size()) : -1;
  if (PhrasesFit(size, static_cast<int64_t>(memo2.size()), second)) return;
  throw MakeIoError(kArchiveFileName, memo3 ? Tr("store the exchange") : Tr("probe"),
                    Tr("the text is too long: the archive would pass 2 GiB, the most its "
                       "positions can reach; nothing was stored"),
                    Remedy::kShorterText);
}

void WindowCommands::EscPath(KeyOutcome& outcome, const std::string& memo2,
                             const std::string& memo3) {
  if (memo2.empty() || memo3.empty()) {
    outcome.path = KeyPath::kFocusOnly;
    view_.FocusMemo(memo2.empty() ? Memo::Memo2 : Memo::Memo3);
    return;
  }
  memory_.RequireArchiveHeader();
  RefuseWhatDoesNotFit(memory_.ArchiveBytes(), memo2, &memo3);
  outcome.path = KeyPath::kTaught;
  EngineState& state = memory_.State();
  view_.AddLogLine(Exchange(memo2, memo3));
  memory_.IndexArchiveEnd();
  memory_.WriteSeparator();
  state.WorkText = memo2;
  memory_.WritePhraseText();
  memory_.IndexArchiveEnd();
  memory_.WriteSeparator();
  state.WorkText = memo3;
  memory_.WritePhraseText();
  memory_.SelectAnswer();
  // Stored for good before the memos say so: a failure here leaves them
  // holding the exchange, and the files as they were.
  memory_.Commit();
  view_.SetMemoText(Memo::Memo2, state.WorkText);
  view_.SetMemoText(Memo::Memo3, "");
  view_.FocusMemo(Memo::Memo2);
}

void WindowCommands::F1Path(KeyOutcome& outcome, const std::string& memo2) {
  if (memo2.empty()) {
    outcome.path = KeyPath::kFocusOnly;
    view_.FocusMemo(Memo::Memo2);
    return;
  }
  memory_.RequireArchiveHeader();
  RefuseWhatDoesNotFit(memory_.ArchiveBytes(), memo2);
  outcome.path = KeyPath::kProbed;
  EngineState& state = memory_.State();
  state.ReplyStart = memory_.ArchiveBytes();
  memory_.Archive().Seek(state.ReplyStart);
  auto cutBack = [&] {
    memory_.Archive().Seek(state.ReplyStart);
    memory_.Archive().Truncate();
  };
  try {
    memory_.WriteSeparator();
    state.WorkText = memo2;
    memory_.WritePhraseText();
    memory_.SelectAnswer();
    view_.ReplaceTypedText(Memo::Memo3, state.WorkText);
    cutBack();
  } catch (...) {
    // A probe is never stored: cut back even when a step after the write
    // failed, the cut itself included. The first error is the one reported.
    try {
      cutBack();
    } catch (const IoError&) {
    }
    throw;
  }
  view_.FocusMemo(Memo::Memo3);
}

RewriteOutcome WindowCommands::Rewrite() {
  return Run<RewriteOutcome>(memory_, view_, Task::kRewrite, [&](RewriteOutcome& outcome) {
    EngineState& state = memory_.State();
    memory_.OpenArchive();
    memory_.RequireArchiveHeader();
    view_.SetMemoText(Memo::Memo1, RewriteRunningText());
    view_.ReplaceTypedText(Memo::Memo2, "");
    view_.ReplaceTypedText(Memo::Memo3, "");
    // Built beside fc.pas, which stays as it was until the new index is
    // whole: a rebuild that fails or is killed leaves the index it found.
    struct Beside {
      PhraseMemory& memory;
      bool placed = false;
      ~Beside() {
        if (!placed) memory.DropNewIndex();
      }
    } beside{memory_};
    memory_.CreateNewIndex();
    view_.SetGaugeMaximum(memory_.ArchiveBytes() - kRewriteGaugeShortfall);
    view_.SetGaugeVisible(true);
    memory_.RebuildIndex([&](int32_t replyStart) {
      ++outcome.phrases;
      view_.SetGaugeProgress(replyStart);
      view_.ProcessPendingEvents();
    });
    // In place and on disk before the log says it is done.
    memory_.ReplaceIndex();
    beside.placed = true;
    memory_.OpenIndex();
    memory_.ReadTail();
    view_.SetMemoText(Memo::Memo1,
                      RewriteDoneText() + Exchange(state.PreviousPhrase, state.LastPhrase));
    state.PhraseLength = static_cast<int32_t>(state.LastPhrase.size());
    memory_.SelectAnswer();
    view_.ReplaceTypedText(Memo::Memo2, state.WorkText);
    memory_.CloseArchive();
    memory_.CloseIndex();
    view_.SetGaugeVisible(false);
    view_.FocusMemo(Memo::Memo2);
  });
}

}  // namespace zhuvi
