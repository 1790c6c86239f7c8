// Each command of the window opens, shows and closes in its fixed order: the
// files' opens, creations, cuts, syncs and closes and the display steps,
// interleaved as they happen. A sync is where a command's writes become the
// memory's: it comes before any display step that says they did.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "text/cp1251.h"

namespace zhuvi::test {
namespace {

using Call = FaultInjectingFileSystem::Call;
using Steps = std::vector<std::string>;

// Files that hold a dialogue: more than TailWindow bytes and an index of
// kIndexRecordsForDialogue records or more.
struct Dialogue {
  MemoryFileSystem files;
  Dialogue() {
    PhraseMemory memory(files);
    StartUpCommand(memory);
    for (int i = 0; i < 10; ++i) {
      TeachCommand(memory, W("Программа говорит фразу номер " + std::to_string(i)),
                   W("Человек отвечает на фразу номер " + std::to_string(i)));
    }
    TeachCommand(memory, W("Как дела?"), W("Хорошо"));
  }
};

// Runs a command on files, tracing opens, looks, creations, cuts, syncs and closes
// with the display steps in between.
class Order : public ::testing::Test {
 protected:
  Order() : disk(files.files), view(&trace) {
    TraceCalls(disk, trace,
               {Call::kCreate, Call::kOpen, Call::kLook, Call::kReplace, Call::kTruncate,
                Call::kSync, Call::kWriteAndSync, Call::kClose});
  }
  WindowCommands Commands() { return WindowCommands(memory, view); }
  std::string Answer() const { return "Memo2 := " + Cp1251ToUtf8(memory.State().WorkText); }

  Dialogue files;
  FaultInjectingFileSystem disk;
  PhraseMemory memory{disk};
  Steps trace;
  RecordingView view;
};

TEST_F(Order, ShowWithADialogue) {
  ASSERT_FALSE(Commands().Show().Failed());
  const std::string greeting =
      "Memo1 := Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\".";
  EXPECT_EQ(trace, (Steps{"arx.pas: open", "fc.pas: open", greeting, greeting + "\r\n\r\n",
                          greeting + "\r\n\r\nЖУВИ:\r\nКак дела?\r\nЧЕЛОВЕК:\r\nХорошо", Answer(),
                          "Memo3 := ", "arx.pas: close", "fc.pas: close", "start portrait",
                          "focus Memo2"}));
}

TEST_F(Order, ShowOnANewIndex) {
  files.files.SetContents(kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
  ASSERT_FALSE(Commands().Show().Failed());
  const std::string firstRun = "Memo1 := При первом запуске программы нужно перезаписать файл FC.";
  EXPECT_EQ(trace, (Steps{"arx.pas: open", "fc.pas: open", firstRun,
                          firstRun + "Нажмите кнопку \"Перезапись\".\r\n\r\n", "arx.pas: close",
                          "fc.pas: close", "start portrait", "focus Memo2"}));
}

// A key that reads nothing looks at both files, the archive first, and
// holds neither open.
TEST_F(Order, OtherKeyLooksAtBothFiles) {
  ASSERT_FALSE(Commands().KeyRelease('A', W("a"), W("b")).Failed());
  EXPECT_EQ(trace, (Steps{"arx.pas: look", "fc.pas: look"}));
}

struct KeyCase {
  const char* name;
  uint16_t key;
  const char* memo2;
  const char* memo3;
  Steps between;  // the steps between the two opens and the two closes
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyOrder : public Order, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyOrder, OpensBothShowsClosesArchiveFirst) {
  const KeyCase& c = GetParam();
  ASSERT_FALSE(Commands().KeyRelease(c.key, W(c.memo2), W(c.memo3)).Failed());
  Steps want{"arx.pas: open", "fc.pas: open"};
  for (const std::string& step : c.between) want.push_back(step == "ANSWER" ? Answer() : step);
  want.insert(want.end(), {"arx.pas: close", "fc.pas: close"});
  EXPECT_EQ(trace, want);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KeyOrder,
    ::testing::Values(KeyCase{"EscWithMemo2Empty", kVkEscape, "", "b", {"focus Memo2"}},
                      KeyCase{"EscWithMemo3Empty", kVkEscape, "a", "", {"focus Memo3"}},
                      KeyCase{"Esc",
                              kVkEscape,
                              "Как дела?",
                              "Неплохо",
                              // Read through handles for reading, written at the
                              // commit through handles for writing, both opened before
                              // the journal is written; the index synced once both are
                              // written, then the archive's last record written and
                              // synced in the one step that ends the commit.
                              {"Memo1 += ЖУВИ:\r\nКак дела?\r\nЧЕЛОВЕК:\r\nНеплохо", "fc.pas: open",
                               "arx.pas: open", "fc.pas: close", "arx.pas: close", "fc.pas: sync",
                               "arx.pas: write and sync", "ANSWER", "Memo3 := ", "focus Memo2"}},
                      KeyCase{"F1WithMemo2Empty", kVkF1, "", "b", {"focus Memo2"}},
                      // The probe is written and cut back again before it
                      // could reach the disk: nothing of it does.
                      KeyCase{
                          "F1", kVkF1, "Как дела?", "стёрто", {"Memo3 := Хорошо", "focus Memo3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Order, KeyAtTheSizeLimitOpensOnlyTheArchive) {
  files.files.SetContents(kArchiveFileName, Header() + std::string(ArchiveSizeLimit - 101, 'x'));
  ASSERT_FALSE(Commands().KeyRelease(kVkEscape, "a", "b").Failed());
  EXPECT_EQ(trace, (Steps{"arx.pas: open", "Memo1 := arx 1 МБ", "arx.pas: close"}));
}

// The new index is built beside fc.pas, synced, closed and put in its place
// in one step before the log says the rewrite is done; the answer is read
// from it in its place.
TEST_F(Order, RewriteReplacesTheIndexBeforeItSaysSo) {
  const int32_t size = static_cast<int32_t>(files.files.Contents(kArchiveFileName).size());
  const RewriteOutcome outcome = Commands().Rewrite();
  ASSERT_FALSE(outcome.Failed());
  Steps want{"arx.pas: open",      "Memo1 :=  ИДЕТ  ПЕРЕЗАПИСЬ!",
             "Memo2 := ",          "Memo3 := ",
             "fc.pas.new: create", "gauge maximum " + std::to_string(size - 53),
             "gauge shown"};
  for (const int32_t position : view.Progress()) {
    want.insert(want.end(), {"gauge " + std::to_string(position), "events"});
  }
  want.insert(want.end(),
              {"fc.pas.new: sync", "fc.pas.new: close", "fc.pas.new: replace", "fc.pas: open",
               "Memo1 := ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !\r\nЖУВИ:\r\nКак дела?\r\nЧЕЛОВЕК:\r\nХорошо",
               Answer(), "arx.pas: close", "fc.pas: close", "gauge hidden", "focus Memo2"});
  EXPECT_FALSE(files.files.Exists(kNewIndexFileName));
  EXPECT_EQ(trace, want);
  // One per separator: the header's ending and every phrase but the last.
  const std::string arx = files.files.Contents(kArchiveFileName);
  EXPECT_EQ(outcome.phrases, std::count(arx.begin(), arx.end(), '\x01'));
}

// An archive shorter than its header holds no phrase to show, answer or
// index: every command that would read its phrases reports it before it
// shows anything, and leaves both files as they were. Typing, and Esc with a
// memo empty, read none and say nothing.
TEST_F(Order, AnArchiveShorterThanItsHeaderIsReportedBeforeAnythingIsShown) {
  const std::string fc = files.files.Contents(kIndexFileName);
  const std::pair<const char*, std::function<CommandOutcome()>> commands[] = {
      {"show", [&] { return Commands().Show(); }},
      {"Esc", [&] { return Commands().KeyRelease(kVkEscape, "a", "b"); }},
      {"F1", [&] { return Commands().KeyRelease(kVkF1, "a", ""); }},
      {"rewrite", [&] { return Commands().Rewrite(); }},
  };
  for (const int32_t size : {0, 1, 100}) {
    const std::string arx(static_cast<size_t>(size), 'h');
    files.files.SetContents(kArchiveFileName, arx);
    const std::string message = "arx.pas: read the header: the file holds " + std::to_string(size) +
                                (size == 1 ? " byte" : " bytes") +
                                ", fewer than its 101-byte header: it is not a memory of this "
                                "program, or it was cut short";
    for (const auto& [name, command] : commands) {
      SCOPED_TRACE(std::string(name) + " on " + std::to_string(size) + " bytes");
      trace.clear();
      const CommandOutcome outcome = command();
      ASSERT_TRUE(outcome.Failed());
      EXPECT_TRUE(outcome.ioError);
      EXPECT_EQ(outcome.message, message);
      ASSERT_FALSE(trace.empty());
      EXPECT_EQ(trace.back(), "report: " + message);
      ASSERT_FALSE(view.Failures().empty());
      EXPECT_EQ(view.Failures().back().remedy, Remedy::kRestoreArchive);
      EXPECT_EQ(view.Failures().back().advice,
                "Put back arx.pas from a copy: no command of the program mends it.");
      for (size_t i = 0; i + 1 < trace.size(); ++i) {
        EXPECT_TRUE(trace[i].ends_with(": open") || trace[i].ends_with(": close")) << trace[i];
      }
      EXPECT_EQ(files.files.Contents(kArchiveFileName), arx);
      EXPECT_EQ(files.files.Contents(kIndexFileName), fc);
    }
    EXPECT_FALSE(Commands().KeyRelease('A', "a", "b").Failed());
    EXPECT_FALSE(Commands().KeyRelease(kVkEscape, "", "b").Failed());
    EXPECT_FALSE(Commands().KeyRelease(kVkF1, "", "").Failed());
  }
}

// A failure ends the command at its step, closes what it opened and reaches
// the view once, after what was shown before it. Here it is the commit's
// first write into the index, reopened for writing: the files are closed,
// the journal's playback finds the index as unwritable, and the next
// command, on a disk that works again, plays it back.
TEST_F(Order, FailureIsReportedOnceAfterTheStepsBeforeIt) {
  const std::string arx = files.files.Contents(kArchiveFileName);
  const std::string fc = files.files.Contents(kIndexFileName);
  disk.FailEvery(kIndexFileName, Call::kWrite);
  const KeyOutcome outcome = Commands().KeyRelease(kVkEscape, W("Как дела?"), W("Неплохо"));
  ASSERT_TRUE(outcome.Failed());
  EXPECT_TRUE(outcome.ioError);
  EXPECT_EQ(outcome.path, KeyPath::kTaught);
  // The commit opens both files for writing before its journal, then writes
  // the index first, as the command changed it first.
  EXPECT_EQ(trace, (Steps{"arx.pas: open", "fc.pas: open",
                          "Memo1 += ЖУВИ:\r\nКак дела?\r\nЧЕЛОВЕК:\r\nНеплохо", "fc.pas: open",
                          "arx.pas: open", "fc.pas: close", "arx.pas: close", "fc.pas: close",
                          "fc.pas: open", "arx.pas: open", "report: " + outcome.message}));
  EXPECT_EQ(view.Errors(), std::vector<std::string>{outcome.message});
  EXPECT_EQ(outcome.message.rfind("fc.pas: write record ", 0), 0u) << outcome.message;
  EXPECT_TRUE(JournaledFileSystem::JournalPending(files.files));

  disk.Heal();
  ASSERT_FALSE(Commands().KeyRelease('A', "", "").Failed());
  EXPECT_FALSE(JournaledFileSystem::JournalPending(files.files));
  EXPECT_EQ(files.files.Contents(kArchiveFileName), arx);
  EXPECT_EQ(files.files.Contents(kIndexFileName), fc);
}

// What stays on the screen when a command fails part-way: what it showed
// before the failing step.
TEST(Screen, RewriteThatFailsDuringTheScanKeepsItsRunningDisplay) {
  Dialogue dialogue;
  FaultInjectingFileSystem disk(dialogue.files);
  PhraseMemory memory(disk);
  ScreenModel screen;
  screen.SetMemoText(Memo::Memo3, "typed");
  disk.FailEvery(kNewIndexFileName, Call::kRead);  // the rebuild reads the new index first
  const RewriteOutcome outcome = WindowCommands(memory, screen).Rewrite();
  ASSERT_TRUE(outcome.Failed());
  EXPECT_EQ(screen.Text(Memo::Memo1), RewriteRunningText());
  EXPECT_EQ(screen.Text(Memo::Memo2), "");
  EXPECT_EQ(screen.Text(Memo::Memo3), "");
  EXPECT_TRUE(screen.GaugeVisible());
  EXPECT_EQ(screen.GaugeMaximum(),
            static_cast<int32_t>(dialogue.files.Contents(kArchiveFileName).size()) - 53);
  EXPECT_FALSE(screen.Focus().has_value());
  EXPECT_EQ(screen.Errors(), std::vector<std::string>{outcome.message});
}

TEST(Screen, ShowThatFailsShowsNoPortraitAndLeavesTheFocus) {
  Dialogue dialogue;
  FaultInjectingFileSystem disk(dialogue.files);
  PhraseMemory memory(disk);
  ScreenModel screen;
  disk.FailEvery(kIndexFileName, Call::kRead);
  const ShowOutcome outcome = WindowCommands(memory, screen).Show();
  ASSERT_TRUE(outcome.Failed());
  EXPECT_TRUE(outcome.dialogue);
  EXPECT_TRUE(screen.Text(Memo::Memo1).starts_with(GreetingText()));
  EXPECT_FALSE(screen.StartPortraitShown());
  EXPECT_FALSE(screen.Focus().has_value());

  disk.Heal();
  ASSERT_FALSE(WindowCommands(memory, screen).Show().Failed());
  EXPECT_TRUE(screen.StartPortraitShown());
  EXPECT_EQ(screen.Focus(), Memo::Memo2);
}

// While another program reads the memory, the show handler and typing read
// too, and Esc, which writes, is refused without a change.
TEST(Locking, ReadersShareWhileWritersAreRefused) {
  Dialogue dialogue;
  PhraseMemory memory(dialogue.files);
  ScreenModel screen;
  WindowCommands commands(memory, screen);
  const std::string arx = dialogue.files.Contents(kArchiveFileName);
  {
    const auto reading = dialogue.files.HoldAsAnotherProgram(LockMode::kShared);
    EXPECT_FALSE(commands.Show().Failed());
    EXPECT_FALSE(commands.KeyRelease('A', "", "").Failed());  // typing only reads
    const KeyOutcome key = commands.KeyRelease(kVkEscape, "a", "b");
    ASSERT_TRUE(key.Failed());
    EXPECT_NE(key.message.find("in use by another program"), std::string::npos) << key.message;
    EXPECT_EQ(dialogue.files.Contents(kArchiveFileName), arx);
  }
  EXPECT_EQ(commands.KeyRelease(kVkEscape, "a", "b").path, KeyPath::kTaught);
}

// A memory in use is told apart from every other failure, so that a view can
// wait for it and run the same call again: that call then does the command.
TEST(Locking, MemoryInUseGoesToItsOwnReportAndTheSameCallRunsLater) {
  struct WaitingView : ScreenModel {
    void ReportMemoryInUse(const Failure& failure, const std::string& holder) override {
      inUse.push_back(failure.detail);
      holders.push_back(holder);
    }
    std::vector<std::string> inUse, holders;
  };
  Dialogue dialogue;
  PhraseMemory memory(dialogue.files);
  WaitingView view;
  WindowCommands commands(memory, view);
  const std::string arx = dialogue.files.Contents(kArchiveFileName);
  const std::string fc = dialogue.files.Contents(kIndexFileName);
  {
    const auto writing = dialogue.files.HoldAsAnotherProgram(LockMode::kExclusive);
    const CommandOutcome outcomes[] = {commands.Show(), commands.KeyRelease('A', "", ""),
                                       commands.KeyRelease(kVkEscape, "a", "b"),
                                       commands.KeyRelease(kVkF1, "a", ""), commands.Rewrite()};
    for (const CommandOutcome& outcome : outcomes) {
      EXPECT_TRUE(outcome.Failed());
      EXPECT_TRUE(outcome.ioError);
      EXPECT_TRUE(outcome.memoryInUse);
      EXPECT_EQ(outcome.holder, "");  // the memory files name nobody
    }
    EXPECT_EQ(view.inUse.size(), std::size(outcomes));
    EXPECT_TRUE(view.Errors().empty());
    EXPECT_EQ(view.Text(Memo::Memo1), "");  // nothing shown
    EXPECT_EQ(dialogue.files.Contents(kArchiveFileName), arx);
    EXPECT_EQ(dialogue.files.Contents(kIndexFileName), fc);
  }
  const KeyOutcome later = commands.KeyRelease(kVkEscape, "a", "b");
  EXPECT_FALSE(later.memoryInUse);
  EXPECT_EQ(later.path, KeyPath::kTaught);

  // Any other failure is an error as before, and not a memory in use.
  dialogue.files.Remove(kArchiveFileName);
  const KeyOutcome missing = commands.KeyRelease(kVkEscape, "a", "b");
  EXPECT_TRUE(missing.Failed());
  EXPECT_FALSE(missing.memoryInUse);
  EXPECT_EQ(view.Errors().size(), 1u);
}

}  // namespace
}  // namespace zhuvi::test
