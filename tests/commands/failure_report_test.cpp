// What a failed command tells the person: first what could not be done, by
// the command, and what to do about it, by what mends the failure; then, as
// the detail, the file, the operation and the reason, which is also all that
// a report of the files' side alone (the tool's) sees.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "i18n/messages.h"
#include "support/test_support.h"

namespace zhuvi::test {
namespace {

using Call = FaultInjectingFileSystem::Call;

// A memory of one exchange.
struct Memory {
  MemoryFileSystem files;
  Memory() {
    PhraseMemory memory(files);
    StartUpCommand(memory);
    TeachCommand(memory, W("Как дела?"), W("Хорошо"));
  }
};

struct Command {
  const char* name;
  Task task;
  std::function<CommandOutcome(PhraseMemory&, ScreenModel&)> run;
  const char* headline;
  // The start-up runs on no files.
  bool fresh;
  // The call on arx.pas that fails: the start-up creates it, typing looks at
  // it, every other command opens it.
  Call failing;
};

const Command kCommands[] = {
    {"start-up", Task::kStartUp,
     [](PhraseMemory& m, ScreenModel& s) { return PrepareDataFiles(m, s); },
     "The memory could not be opened at start-up.", true, Call::kCreate},
    {"show", Task::kShow,
     [](PhraseMemory& m, ScreenModel& s) { return WindowCommands(m, s).Show(); },
     "The memory could not be read to go on with the conversation.", false, Call::kOpen},
    {"Esc", Task::kTeach,
     [](PhraseMemory& m, ScreenModel& s) {
       return WindowCommands(m, s).KeyRelease(kVkEscape, W("Что нового?"), W("Ничего"));
     },
     "The exchange could not be stored.", false, Call::kOpen},
    {"F1", Task::kProbe,
     [](PhraseMemory& m, ScreenModel& s) {
       return WindowCommands(m, s).KeyRelease(kVkF1, W("Что нового?"), "");
     },
     "The answer could not be looked up.", false, Call::kOpen},
    {"rewrite", Task::kRewrite,
     [](PhraseMemory& m, ScreenModel& s) { return WindowCommands(m, s).Rewrite(); },
     "The index could not be rebuilt.", false, Call::kOpen},
    {"typing", Task::kKey,
     [](PhraseMemory& m, ScreenModel& s) { return WindowCommands(m, s).KeyRelease('A', "", ""); },
     "The memory could not be read.", false, Call::kLook},
};

struct Cause {
  const char* name;
  const char* reason;
  Remedy remedy;
  const char* advice;         // in the window
  const char* startUpAdvice;  // before it, where a failure ends the program
};

const Cause kCauses[] = {
    {"a failing disk", "Input/output error", Remedy::kNone,
     "Check the disk that holds the memory, then try again.",
     "Check the disk that holds the memory, then start the program again."},
    {"a full disk", "No space left on device", Remedy::kFreeSpace,
     "Free some space on the disk, then try again.",
     "Free some space on the disk, then start the program again."},
    {"a refused right", "Permission denied", Remedy::kGrantAccess,
     "Make sure that arx.pas, fc.pas and their folder may be read and written, then try again.",
     "Make sure that arx.pas, fc.pas and their folder may be read and written, then start the "
     "program again."},
    {"a file another program holds", "The file is in use", Remedy::kWaitForOther,
     "Another program is using the memory: let it finish, then try again.",
     "Another program is using the memory: let it finish, then start this program again."},
};

TEST(FailureReport, EachCommandSaysWhatFailedAndEachRemedyWhatToDo) {
  for (const Command& command : kCommands) {
    for (const Cause& cause : kCauses) {
      SCOPED_TRACE(std::string(command.name) + " on " + cause.name);
      Memory memory;
      MemoryFileSystem fresh;
      FaultInjectingFileSystem disk(command.fresh ? fresh : memory.files);
      disk.SetFailure(cause.reason, cause.remedy);
      disk.FailEvery(kArchiveFileName, command.failing);
      PhraseMemory phrases(disk);
      ScreenModel screen;
      const CommandOutcome outcome = command.run(phrases, screen);
      ASSERT_TRUE(outcome.Failed());
      ASSERT_EQ(screen.Failures().size(), 1u);
      const Failure& failure = screen.Failures()[0];
      EXPECT_EQ(failure.task, command.task);
      EXPECT_EQ(failure.remedy, cause.remedy);
      EXPECT_EQ(failure.headline, command.headline);
      EXPECT_EQ(failure.advice, command.fresh ? cause.startUpAdvice : cause.advice);
      EXPECT_EQ(failure.Sentence(), failure.headline + " " + failure.advice);
      EXPECT_EQ(failure.detail, outcome.message);
      EXPECT_TRUE(failure.detail.starts_with("arx.pas: ")) << failure.detail;
      EXPECT_NE(failure.detail.find(cause.reason), std::string::npos) << failure.detail;
      // The files' side alone, as the tool and the tests' traces see it.
      EXPECT_EQ(screen.Errors(), std::vector<std::string>{failure.detail});
    }
  }
}

// Found by the commands themselves rather than by the disk: the memory held
// by another program, a missing index, a program's fault.
TEST(FailureReport, WhatTheMemoryFindsSaysWhatMendsIt) {
  const std::string wait = "Another program is using the memory: let it finish, then try again.";
  const std::string rebuild = "Press ПЕРЕЗАПИСЬ to make the index fc.pas anew from the archive.";
  for (const Command& command : kCommands) {
    SCOPED_TRACE(command.name);
    Memory memory;
    PhraseMemory phrases(memory.files);
    ScreenModel screen;
    {
      const auto held = memory.files.HoldAsAnotherProgram(LockMode::kExclusive);
      ASSERT_TRUE(command.run(phrases, screen).Failed());
    }
    ASSERT_EQ(screen.Failures().size(), 1u);
    EXPECT_EQ(screen.Failures()[0].headline, command.headline);
    EXPECT_EQ(screen.Failures()[0].remedy, Remedy::kWaitForOther);
    EXPECT_EQ(screen.Failures()[0].advice,
              command.task == Task::kStartUp
                  ? "Another program is using the memory: let it finish, then start this "
                    "program again."
                  : wait);
    EXPECT_NE(screen.Failures()[0].detail.find("in use by another program"), std::string::npos);

    // A rebuild makes the index it lacks; the start-up makes a new one.
    if (command.task == Task::kStartUp || command.task == Task::kRewrite) continue;
    memory.files.Remove(kIndexFileName);
    ASSERT_TRUE(command.run(phrases, screen).Failed());
    ASSERT_EQ(screen.Failures().size(), 2u);
    EXPECT_EQ(screen.Failures()[1].remedy, Remedy::kRebuildIndex);
    EXPECT_EQ(screen.Failures()[1].Sentence(), std::string(command.headline) + " " + rebuild);
    EXPECT_TRUE(screen.Failures()[1].detail.starts_with("fc.pas: open: "))
        << screen.Failures()[1].detail;
  }

  // A failure that is no file's: the program's own fault.
  class Broken : public MemoryFileSystem {
   public:
    std::unique_ptr<RecordFile> Open(const std::string&, int) override {
      throw std::logic_error("a fault of the program");
    }
  };
  Broken broken;
  broken.SetContents(kArchiveFileName, Header());
  broken.SetContents(kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
  PhraseMemory phrases(broken);
  ScreenModel screen;
  ASSERT_TRUE(WindowCommands(phrases, screen).KeyRelease(kVkEscape, "a", "b").Failed());
  ASSERT_EQ(screen.Failures().size(), 1u);
  EXPECT_FALSE(screen.Failures()[0].ioError);
  EXPECT_EQ(screen.Failures()[0].Sentence(),
            "The exchange could not be stored. Try again; if it fails again, close the program and "
            "start it anew.");
  EXPECT_EQ(screen.Failures()[0].detail, "a fault of the program");
}

// In every language of the messages each report reads as sentences: its
// own words (none left in English), each part starting with a capital and
// ending with a full stop.
TEST(FailureReport, EveryReportReadsAsSentencesInEachLanguage) {
  const Task tasks[] = {Task::kStartUp, Task::kShow,    Task::kTeach,
                        Task::kProbe,   Task::kRewrite, Task::kKey};
  const Remedy remedies[] = {Remedy::kNone,        Remedy::kRebuildIndex, Remedy::kRestoreArchive,
                             Remedy::kShorterText, Remedy::kFreeSpace,    Remedy::kGrantAccess,
                             Remedy::kWaitForOther};
  auto sentence = [](const std::string& text) {
    const auto first = static_cast<unsigned char>(text.empty() ? 'x' : text[0]);
    // Cyrillic capitals are D0 80..AF and the Ukrainian Є І Ї Ґ (D0 84, 86, 87; D2 90).
    const bool capital =
        std::isupper(first) ||
        (text.size() > 1 && ((first == 0xD0 && static_cast<unsigned char>(text[1]) < 0xB0) ||
                             (first == 0xD2 && static_cast<unsigned char>(text[1]) == 0x90)));
    return capital && text.ends_with(".");
  };
  for (const bool ioError : {true, false}) {
    for (const Task task : tasks) {
      for (const Remedy remedy : remedies) {
        const Failure english = DescribeFailure(task, remedy, ioError, "detail");
        for (const char* language : {"en", "ru", "uk"}) {
          SCOPED_TRACE(std::string(language) + ": " + english.Sentence());
          const ScopedLanguage in(language);
          const Failure failure = DescribeFailure(task, remedy, ioError, "detail");
          EXPECT_TRUE(sentence(failure.headline)) << failure.headline;
          EXPECT_TRUE(sentence(failure.advice)) << failure.advice;
          EXPECT_EQ(failure.detail, "detail");
          if (std::string(language) != "en") {
            EXPECT_NE(failure.headline, english.headline);
            EXPECT_NE(failure.advice, english.advice);
          }
        }
      }
    }
  }
  const ScopedLanguage russian("ru");
  EXPECT_EQ(DescribeFailure(Task::kTeach, Remedy::kFreeSpace, true, "").Sentence(),
            "Не удалось сохранить фразы. Освободите место на диске и попробуйте ещё раз.");
  const ScopedLanguage ukrainian("uk");
  EXPECT_EQ(DescribeFailure(Task::kRewrite, Remedy::kGrantAccess, true, "").Sentence(),
            "Не вдалося перебудувати індекс. Переконайтеся, що arx.pas, fc.pas і їхню теку можна "
            "читати й змінювати, і спробуйте ще раз.");
}

}  // namespace
}  // namespace zhuvi::test
