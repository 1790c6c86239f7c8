// A failing disk must never cost a stored byte, nor store half a command.
// For every command of the window, run through the very sequence that the
// window runs, and for n = 1, 2, ... until the command completes, the n-th
// file call fails, once alone and once together with every later call. After
// each failure: the command reported that very failure, an IoError that names
// its file, and showed exactly the display steps that come before the
// failing call and none after it; once the disk works again and the next
// command has taken the memory, the files hold exactly what they held
// before (the rewrite: the old index or the whole new one; forgetting: both
// files as before and no copy kept, or both files without the exchange and
// its copy kept); a command that
// reported success did all of its work; and the rewrite command restores the
// index that a rebuild from scratch makes, and teaching and answering work as
// on files that never failed.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "robustness_support.h"
#include "support/test_support.h"
#include "testing/fault_injecting_file_system.h"

namespace zhuvi::test {
namespace {

using Mode = FaultInjectingFileSystem::Mode;

enum class Kind { kStartUp, kShow, kKey, kTeach, kProbe, kRewrite, kForget };

struct Command {
  const char* name;
  Kind kind;
};

void PrintTo(const Command& c, std::ostream* os) {
  *os << c.name;
}

const Command kCommands[] = {
    {"StartUp", Kind::kStartUp}, {"Show", Kind::kShow}, {"OrdinaryKey", Kind::kKey},
    {"Esc", Kind::kTeach},       {"F1", Kind::kProbe},  {"Rewrite", Kind::kRewrite},
    {"Forget", Kind::kForget},
};

std::string EscProgramLine() {
  return CorpusLines()[2 * kSmallArchiveExchanges];
}
std::string EscHumanLine() {
  return CorpusLines()[2 * kSmallArchiveExchanges + 1];
}
// A phrase the archive holds, so that the probe finds and reads a reply.
std::string F1Line() {
  return CorpusLines()[5];
}

// Runs the command through the window's own sequence.
CommandOutcome RunCommand(Kind kind, PhraseMemory& memory, RecordingView& view) {
  WindowCommands commands(memory, view);
  switch (kind) {
    case Kind::kStartUp:
      return PrepareDataFiles(memory, view);
    case Kind::kShow:
      return commands.Show();
    case Kind::kKey:
      return commands.KeyRelease('A', "", "");
    case Kind::kTeach:
      return commands.KeyRelease(kVkEscape, EscProgramLine(), EscHumanLine());
    case Kind::kProbe:
      return commands.KeyRelease(kVkF1, F1Line(), "");
    case Kind::kForget: {
      // As the window forgets: the exchange found, then forgotten.
      ForgetFindOutcome found = commands.FindLastExchange();
      if (found.Failed() || !found.plan) return found;
      return commands.Forget(*found.plan);
    }
    case Kind::kRewrite:
      break;
  }
  return commands.Rewrite();
}

bool IsFileCall(const std::string& entry) {
  return entry.rfind("arx.pas: ", 0) == 0 || entry.rfind("fc.pas: ", 0) == 0 ||
         entry.rfind("fc.pas.new: ", 0) == 0 || entry.rfind("zhuvi.journal: ", 0) == 0 ||
         entry.rfind(std::string(kForgottenFileName) + ": ", 0) == 0;
}

// The display steps of a trace that come before its n-th file call.
std::vector<std::string> StepsBeforeCall(const std::vector<std::string>& trace, int64_t n) {
  std::vector<std::string> steps;
  int64_t calls = 0;
  for (const std::string& entry : trace) {
    if (IsFileCall(entry)) {
      if (++calls == n) break;
    } else {
      steps.push_back(entry);
    }
  }
  return steps;
}

// The call a message of the failing disk names; 0 for none.
int64_t ReportedCall(const std::string& message) {
  const std::string mark = "injected at call ";
  const size_t at = message.rfind(mark);
  return at == std::string::npos ? 0 : std::stoll(message.substr(at + mark.size()));
}

// Whether the file calls from the first-th up to, not including, the last-th
// are all closes.
bool OnlyClosesBetween(const std::vector<std::string>& trace, int64_t first, int64_t last) {
  int64_t calls = 0;
  for (const std::string& entry : trace) {
    if (!IsFileCall(entry)) continue;
    ++calls;
    if (calls >= last) break;
    const std::string_view close = ": close";
    if (calls >= first && !std::string_view(entry).ends_with(close)) return false;
  }
  return true;
}

void PutFiles(Kind kind, MemoryFileSystem& files) {
  if (kind == Kind::kStartUp) return;  // start-up on a directory without the files
  files.SetContents(kArchiveFileName, SmallArchive().arx);
  files.SetContents(kIndexFileName, SmallArchive().fc);
}

// The shape of a message without its numbers, to list the kinds seen.
std::string Shape(const std::string& message) {
  std::string shape;
  for (const char c : message) {
    if (c < '0' || c > '9') {
      shape += c;
    } else if (shape.empty() || shape.back() != 'N') {
      shape += 'N';
    }
  }
  return shape;
}

class FaultInjection : public ::testing::TestWithParam<Command> {
 protected:
  struct Clean {
    int64_t calls = 0;
    std::string arx, fc, kept;
    std::vector<std::string> trace;  // file calls and display steps, in order
    std::vector<std::string> steps;  // the display steps alone
  };

  static Clean CleanRun(Kind kind) {
    MemoryFileSystem files;
    PutFiles(kind, files);
    FaultInjectingFileSystem counting(files);
    PhraseMemory memory(counting);
    Clean clean;
    TraceCalls(counting, clean.trace, {}, JournalCalls::kTraced);
    RecordingView view(&clean.trace);
    const CommandOutcome outcome = RunCommand(kind, memory, view);
    EXPECT_FALSE(outcome.Failed()) << outcome.message;
    counting.SetTrace(nullptr);
    clean.calls = counting.Calls();
    clean.steps = view.Steps();
    clean.arx = files.Contents(kArchiveFileName);
    clean.fc = files.Contents(kIndexFileName);
    if (files.Exists(kForgottenFileName)) clean.kept = files.Contents(kForgottenFileName);
    return clean;
  }

  // The files after the failure, once the disk works again and the next
  // command has locked the memory (playing back any journal the failure
  // left): a command is all or nothing. gtest expectations.
  void CheckFiles(Kind kind, Mode mode, const Clean& clean, MemoryFileSystem& files,
                  FaultInjectingFileSystem& disk, const std::string& where) {
    const std::string& arx0 = SmallArchive().arx;
    const std::string& fc0 = SmallArchive().fc;
    if (mode == Mode::kOnce && kind != Kind::kRewrite) {
      // One failure leaves a working disk to put the files back at once.
      EXPECT_FALSE(JournaledFileSystem::JournalPending(files)) << where;
    }
    disk.Heal();
    {
      PhraseMemory next(disk);
      const auto lock = next.LockMemory(LockMode::kShared);
    }
    EXPECT_FALSE(JournaledFileSystem::JournalPending(files)) << where;
    const std::string arx = files.Contents(kArchiveFileName);
    const std::string fc = files.Contents(kIndexFileName);
    switch (kind) {
      case Kind::kStartUp:
        EXPECT_FALSE(files.Exists(kArchiveFileName)) << where;
        EXPECT_FALSE(files.Exists(kIndexFileName)) << where;
        break;
      case Kind::kShow:
      case Kind::kKey:
      case Kind::kTeach:
      case Kind::kProbe:
        EXPECT_EQ(arx, arx0) << where;
        EXPECT_EQ(fc, fc0) << where;
        break;
      case Kind::kRewrite:
        EXPECT_EQ(arx, arx0) << where;
        // The index it found, or the whole new one once that was in place.
        EXPECT_TRUE(fc == fc0 || fc == clean.fc) << where << ": the index was left half made";
        if (mode == Mode::kOnce) {
          EXPECT_FALSE(files.Exists(kNewIndexFileName)) << where << ": the new index was left";
        }
        break;
      case Kind::kForget: {
        const bool before = arx == arx0 && fc == fc0;
        const bool after = arx == clean.arx && fc == clean.fc;
        EXPECT_TRUE(before || after) << where << ": neither the memory before nor after";
        const bool kept = files.Exists(kForgottenFileName);
        // Forgotten: its copy is kept. Not forgotten: a disk that works
        // again for the cut-back takes the copy away.
        if (after) {
          EXPECT_TRUE(kept && files.Contents(kForgottenFileName) == clean.kept) << where;
        } else if (mode == Mode::kOnce) {
          EXPECT_FALSE(kept) << where << ": a copy kept of an exchange still stored";
        }
        break;
      }
    }
  }
};

TEST_P(FaultInjection, EveryFailurePointIsReportedAndRecoverable) {
  const Command command = GetParam();
  const Clean clean = CleanRun(command.kind);
  ASSERT_GT(clean.calls, 0);
  std::set<std::string> shapesBeforeRewrite;
  int64_t tried = 0;
  int64_t unharmed = 0;  // failures after the commit that cost nothing

  for (const Mode mode : {Mode::kOnce, Mode::kPersistent}) {
    const char* modeName = mode == Mode::kOnce ? "once" : "persistent";
    for (int64_t n = 1;; ++n) {
      const std::string where =
          std::string(command.name) + ", call " + std::to_string(n) + " failing " + modeName;
      MemoryFileSystem files;
      PutFiles(command.kind, files);
      FaultInjectingFileSystem disk(files);
      auto memory = std::make_unique<PhraseMemory>(disk);
      disk.FailAt(n, mode);
      RecordingView view;
      const CommandOutcome outcome = RunCommand(command.kind, *memory, view);
      if (!outcome.Failed()) {
        // No failure is taken for success: a command that says it succeeded
        // did all of it. Only a close after the commit, of a file synced
        // already, may fail without harm.
        EXPECT_EQ(view.Steps(), clean.steps) << where;
        EXPECT_EQ(files.Contents(kArchiveFileName), clean.arx) << where;
        EXPECT_EQ(files.Contents(kIndexFileName), clean.fc) << where;
        if (!clean.kept.empty()) {
          EXPECT_EQ(files.Contents(kForgottenFileName), clean.kept) << where;
        }
        EXPECT_FALSE(JournaledFileSystem::JournalPending(files)) << where;
        if (n > clean.calls) break;
        ++unharmed;
        continue;
      }
      ASSERT_LE(n, clean.calls) << where;
      ++tried;
      // The failure reported is the one injected, named after its file.
      EXPECT_TRUE(outcome.ioError) << where << ": " << outcome.message;
      EXPECT_TRUE(IsClearMessage(outcome.message)) << where << ": " << outcome.message;
      // A close after the commit fails without harm, so a failing disk may
      // first be met by a later call.
      const int64_t reported = ReportedCall(outcome.message);
      EXPECT_TRUE(reported == n || (reported > n && OnlyClosesBetween(clean.trace, n, reported)))
          << where << ": " << outcome.message;
      // On screen: what came before the failing call, then the report.
      std::vector<std::string> shown = StepsBeforeCall(clean.trace, reported);
      shown.push_back("report: " + outcome.message);
      EXPECT_EQ(view.Steps(), shown) << where;
      CheckFiles(command.kind, mode, clean, files, disk, where);
      if (::testing::Test::HasFailure()) return;  // one report is enough

      if (command.kind == Kind::kStartUp) {
        // The program ended; it is started again on a working disk.
        memory = std::make_unique<PhraseMemory>(disk);
        ASSERT_EQ(ErrorOf([&] { StartUpCommand(*memory); }), "") << where;
        std::string unused;
        bool dialogue = true;
        EXPECT_EQ(ErrorOf([&] { dialogue = ShowCommand(*memory, unused); }), "") << where;
        EXPECT_FALSE(dialogue) << where << ": a new index must ask for the rewrite";
        // A header cut short by the failure is made whole again.
        EXPECT_EQ(files.Contents(kArchiveFileName), clean.arx) << where;
      } else {
        // Before the rewrite the index may be damaged (a link to a node
        // never written): F1 then reports it, or answers; it stores nothing.
        const std::string arx = files.Contents(kArchiveFileName);
        const std::string probe = ErrorOf([&] { ProbeCommand(*memory, F1Line()); });
        if (!probe.empty()) {
          EXPECT_TRUE(IsClearMessage(probe)) << where << ": " << probe;
          shapesBeforeRewrite.insert(Shape(probe));
        }
        EXPECT_EQ(files.Contents(kArchiveFileName), arx) << where;
      }
      ExpectRewriteRestores(*memory, files, where);
      if (::testing::Test::HasFailure()) return;
    }
  }

  std::cout << "[ failures ] " << command.name << ": " << clean.calls << " file calls, "
            << tried + unharmed << " failure points tried (" << clean.calls << " once, "
            << clean.calls << " persistent), " << unharmed
            << " of them after the commit and harmless\n";
  for (const auto& shape : shapesBeforeRewrite) {
    std::cout << "[ failures ]   F1 before the rewrite: " << shape << "\n";
  }
  RecordProperty("file_calls", static_cast<int>(clean.calls));
  RecordProperty("failure_points", static_cast<int>(tried + unharmed));
  EXPECT_EQ(tried + unharmed, 2 * clean.calls);
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultInjection, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// The commands are not trivial: every failure point above is a real step.
TEST(FaultInjectionFixture, CommandsDoRealWork) {
  const TaughtFiles& small = SmallArchive();
  EXPECT_GE(Nodes(small.fc).size(), static_cast<size_t>(kIndexRecordsForDialogue));
  EXPECT_GT(small.arx.size(), static_cast<size_t>(TailWindow));
  const AfterRewrite& ref = ReferenceAfterRewrite(small.arx);
  EXPECT_FALSE(ref.probeAnswer.empty());
  EXPECT_FALSE(ref.teachAnswer.empty());
  MemoryFileSystem files;
  files.SetContents(kArchiveFileName, small.arx);
  files.SetContents(kIndexFileName, small.fc);
  PhraseMemory memory(files);
  EXPECT_FALSE(ProbeCommand(memory, F1Line()).empty());
}

// F1 cuts the archive back even when a step after its write fails, and tries
// the cut again when the one failure was the cut-back's own seek or truncate.
TEST(FaultInjectionProbe, ProbeCutBackIsRetriedAfterOneFailure) {
  for (int64_t n = 1;; ++n) {
    MemoryFileSystem files;
    PutFiles(Kind::kProbe, files);
    FaultInjectingFileSystem disk(files);
    PhraseMemory memory(disk);
    disk.FailAt(n, Mode::kOnce);
    const std::string error = ErrorOf([&] { ProbeCommand(memory, F1Line()); });
    EXPECT_EQ(files.Contents(kArchiveFileName), SmallArchive().arx) << "call " << n;
    if (error.empty()) break;
  }
}

// A start-up that fails while it writes the header leaves a short arx.pas.
// Taken for an archive, it would make the rewrite command fail for good and
// teaching store phrases where the header belongs; since nothing but our own
// header's first bytes is in it, the next start-up completes it.
TEST(FaultInjectionStartUp, ShortHeaderLeftByStartUpIsCompleted) {
  for (const Mode mode : {Mode::kOnce, Mode::kPersistent}) {
    for (int64_t n = 1;; ++n) {
      MemoryFileSystem files;
      FaultInjectingFileSystem disk(files);
      disk.FailAt(n, mode);
      {
        PhraseMemory memory(disk);
        if (ErrorOf([&] { StartUpCommand(memory); }).empty()) break;
      }
      disk.Heal();
      PhraseMemory memory(disk);
      StartUpCommand(memory);
      EXPECT_EQ(files.Contents(kArchiveFileName),
                PhraseMemory::CreditText().substr(0, kArchiveHeaderLength))
          << "call " << n;
      EXPECT_EQ(ErrorOf([&] { RebuildCommand(memory); }), "") << "call " << n;
    }
  }
}

}  // namespace
}  // namespace zhuvi::test
