// Forgetting exchanges leaves the very files that teaching the other
// exchanges alone and rebuilding would leave, keeps what it forgot in the
// form an import reads, and refuses, changing nothing, whatever names
// nothing to forget or a memory it cannot rewrite safely.
#include "commands/forget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/exchange_run.h"
#include "support/test_support.h"
#include "text/cp1251.h"
#include "text/phrase_line.h"

namespace zhuvi::test {
namespace {

constexpr int kExchanges = 10;

// The message of whatever the call throws; empty when it returns.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The i-th exchange; each human phrase holds a mark of its own ("метка А"
// for the first, then Б, В ...), and the seventh program phrase the word
// "Погода".
std::pair<std::string, std::string> ExchangeText(int i) {
  const std::string program = i == 6 ? W("Погода сегодня хорошая?")
                                     : W("Программа говорит фразу номер ") + std::to_string(i);
  return {program, W("Человек отвечает, метка ") + static_cast<char>(0xC0 + i)};
}

// The files a window leaves after teaching the listed exchanges and the
// rewrite command.
void Teach(MemoryFileSystem& files, const std::vector<int>& exchanges) {
  PhraseMemory memory(files);
  StartUpCommand(memory);
  for (const int i : exchanges) {
    const auto [program, human] = ExchangeText(i);
    TeachCommand(memory, program, human);
  }
}

std::vector<int> AllBut(const std::vector<int>& forgotten) {
  std::vector<int> kept;
  for (int i = 0; i < kExchanges; ++i) {
    if (std::find(forgotten.begin(), forgotten.end(), i) == forgotten.end()) kept.push_back(i);
  }
  return kept;
}

std::vector<int> AllExchanges() {
  return AllBut({});
}

ForgetResult Forget(PhraseMemory& memory, const ForgetSelection& selection) {
  const auto lock = memory.LockMemory(LockMode::kExclusive);
  return ForgetExchanges(memory, PlanForget(memory, selection));
}

TEST(ForgetTest, LeavesTheFilesOfAMemoryThatNeverHeldTheExchanges) {
  struct Case {
    const char* name;
    ForgetSelection selection;
    std::vector<int> forgotten;
  } const cases[] = {
      {"the last", ForgetSelection::Last(1), {9}},
      {"the last three", ForgetSelection::Last(3), {7, 8, 9}},
      {"all of them", ForgetSelection::Last(kExchanges), AllExchanges()},
      {"the first, by its mark", ForgetSelection::Containing(W("метка А")), {0}},
      {"a middle one, by its mark in other letters",
       ForgetSelection::Containing(W("МЕТКА д")),
       {4}},
      {"one by a word of the program's phrase", ForgetSelection::Containing(W("погода")), {6}},
      {"several", ForgetSelection::Containing(W("номер 1")), {1}},
      {"every one that holds the text", ForgetSelection::Containing(W("отвечает")), AllExchanges()},
      {"a text squeezed as it is stored",
       ForgetSelection::Containing(W("отвечает,,, метка Й")),
       {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    Teach(files, AllExchanges());
    PhraseMemory memory(files);
    const std::string before = files.Contents(kArchiveFileName);
    const ForgetResult done = Forget(memory, c.selection);

    MemoryFileSystem expected;
    Teach(expected, AllBut(c.forgotten));
    {
      PhraseMemory rebuilt(expected);
      RebuildCommand(rebuilt);
    }
    EXPECT_EQ(files.Contents(kArchiveFileName), expected.Contents(kArchiveFileName));
    EXPECT_EQ(files.Contents(kIndexFileName), expected.Contents(kIndexFileName));
    EXPECT_EQ(done.exchanges, static_cast<int64_t>(c.forgotten.size()));
    EXPECT_EQ(done.bytesBefore, static_cast<int32_t>(before.size()));
    EXPECT_EQ(done.bytesAfter, static_cast<int32_t>(files.Contents(kArchiveFileName).size()));
    EXPECT_FALSE(JournaledFileSystem::JournalPending(files));

    // Two lines an exchange, as export writes the phrases.
    std::string lines;
    for (const int i : c.forgotten) {
      const auto [program, human] = ExchangeText(i);
      lines += Cp1251ToUtf8(program) + "\n" + Cp1251ToUtf8(human) + "\n";
    }
    EXPECT_EQ(files.Contents(kForgottenFileName), lines);
  }
}

// An import of the kept file teaches the exchanges again, at the archive's end.
TEST(ForgetTest, AnImportOfTheKeptFileGivesTheExchangesBack) {
  MemoryFileSystem files;
  Teach(files, AllExchanges());
  PhraseMemory memory(files);
  Forget(memory, ForgetSelection::Containing(W("метка В")));
  Forget(memory, ForgetSelection::Last(2));
  {
    const auto lock = memory.LockMemory(LockMode::kExclusive);
    ExchangeRun run(memory);
    const std::string kept = files.Contents(kForgottenFileName);
    std::vector<std::string> lines;
    for (size_t at = 0; at < kept.size();) {
      const size_t end = kept.find('\n', at);
      lines.push_back(UnescapeLine(Utf8ToCp1251(kept.substr(at, end - at))));
      at = end + 1;
    }
    ASSERT_EQ(lines.size(), 6u);
    for (size_t i = 0; i < lines.size(); i += 2) run.Teach(lines[i], lines[i + 1]);
    run.Store();
    memory.Commit();
  }
  MemoryFileSystem expected;
  Teach(expected, {0, 1, 3, 4, 5, 6, 7, 2, 8, 9});
  EXPECT_EQ(files.Contents(kArchiveFileName), expected.Contents(kArchiveFileName));
}

// Phrases of any bytes come back as they were: line breaks, backslashes,
// empty phrases.
TEST(ForgetTest, KeptLinesHoldPhrasesOfAnyBytes) {
  StoredExchange e;
  e.program = "";
  e.human = W("две\r\nстроки \\ и ") + "\x98";
  EXPECT_EQ(ForgottenLines({e}), " \n" + Cp1251ToUtf8(W("две\\nстроки \\\\ и \\x98")) + "\n");
}

// A kept file that already holds exchanges gets the new ones after them, on a
// line of their own.
TEST(ForgetTest, TheKeptFileGrowsAndAnOddOneIsRefused) {
  MemoryFileSystem files;
  Teach(files, AllExchanges());
  files.SetContents(kForgottenFileName, "a\r\nb");
  PhraseMemory memory(files);
  Forget(memory, ForgetSelection::Last(1));
  const auto [program, human] = ExchangeText(9);
  EXPECT_EQ(files.Contents(kForgottenFileName),
            "a\r\nb\n" + Cp1251ToUtf8(program) + "\n" + Cp1251ToUtf8(human) + "\n");

  // One phrase more would pair every answer after it with the next question.
  files.SetContents(kForgottenFileName, "a\n\nb\nc\n");
  const std::string arx = files.Contents(kArchiveFileName);
  EXPECT_NE(ErrorOf([&] { Forget(memory, ForgetSelection::Last(1)); }).find("odd number of lines"),
            std::string::npos);
  EXPECT_EQ(files.Contents(kArchiveFileName), arx);
  EXPECT_EQ(files.Contents(kForgottenFileName), "a\n\nb\nc\n");
}

TEST(ForgetTest, RefusesWhatNamesNothingAndChangesNothing) {
  const std::string unfinished = [] {
    MemoryFileSystem files;
    Teach(files, {0, 1});
    return files.Contents(kArchiveFileName) + "\x01" + W("вопрос без ответа");
  }();
  struct Case {
    const char* name;
    std::string arx;  // empty: ten exchanges taught
    ForgetSelection selection;
    const char* error;  // a part of the message
    Remedy remedy;
  } const cases[] = {
      {"no count", "", ForgetSelection::Last(0), "from 1 on", Remedy::kNone},
      {"a negative count", "", ForgetSelection::Last(-2), "from 1 on", Remedy::kNone},
      {"more than the archive holds", "", ForgetSelection::Last(11),
       "the archive holds 10 exchanges", Remedy::kNone},
      {"an empty archive", Header(), ForgetSelection::Last(1), "nothing to forget", Remedy::kNone},
      {"an empty text", "", ForgetSelection::Containing(""), "empty one", Remedy::kNone},
      {"separators only", "", ForgetSelection::Containing("\x01\x01"), "empty one", Remedy::kNone},
      {"a text no exchange holds", "", ForgetSelection::Containing(W("нет такого")),
       "no exchange holds \"нет такого\"", Remedy::kNone},
      {"an unfinished exchange", unfinished, ForgetSelection::Last(1), "unfinished exchange",
       Remedy::kRepairArchive},
      {"bytes before the first separator", Header() + "xy\x01" + "a\x01" + "b",
       ForgetSelection::Last(1), "2 bytes after the header", Remedy::kRestoreArchive},
      {"a short archive", Header().substr(0, 50), ForgetSelection::Last(1), "",
       Remedy::kRestoreArchive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    Teach(files, AllExchanges());
    if (!c.arx.empty()) files.SetContents(kArchiveFileName, c.arx);
    const std::string arx = files.Contents(kArchiveFileName);
    const std::string fc = files.Contents(kIndexFileName);
    PhraseMemory memory(files);
    const std::string error = ErrorOf([&] { Forget(memory, c.selection); });
    EXPECT_NE(error, "");
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    Remedy remedy = Remedy::kNone;
    try {
      Forget(memory, c.selection);
    } catch (const IoError& e) {
      remedy = e.remedy();
    } catch (const ForgetRefused&) {
    }
    EXPECT_EQ(remedy, c.remedy);
    EXPECT_EQ(files.Contents(kArchiveFileName), arx);
    EXPECT_EQ(files.Contents(kIndexFileName), fc);
    EXPECT_FALSE(files.Exists(kForgottenFileName));
  }
}

// A full archive takes exchanges again once one is forgotten.
TEST(ForgetTest, FreesRoomBelowTheSizeLimit) {
  MemoryFileSystem files;
  Teach(files, {0});
  PhraseMemory memory(files);
  TeachCommand(memory, W("длинная"), std::string(ArchiveSizeLimit, 'x'));
  ScreenModel screen;
  WindowCommands commands(memory, screen);
  EXPECT_EQ(commands.KeyRelease('A', "", "").path, KeyPath::kSizeLimit);
  Forget(memory, ForgetSelection::Last(1));
  EXPECT_EQ(commands.KeyRelease('A', "", "").path, KeyPath::kOtherKey);
  EXPECT_EQ(commands.KeyRelease(kVkEscape, W("ещё"), W("да")).path, KeyPath::kTaught);
}

// What was listed is what is forgotten: a memory that changed in between is
// left as it is.
TEST(ForgetTest, APlanOfAnotherArchiveIsRefused) {
  MemoryFileSystem files;
  Teach(files, AllExchanges());
  PhraseMemory memory(files);
  ForgetPlan plan;
  {
    const auto lock = memory.LockMemory(LockMode::kShared);
    plan = PlanForget(memory, ForgetSelection::Last(1));
  }
  TeachCommand(memory, W("ещё"), W("одно"));
  const std::string arx = files.Contents(kArchiveFileName);
  const auto lock = memory.LockMemory(LockMode::kExclusive);
  EXPECT_NE(ErrorOf([&] { ForgetExchanges(memory, plan); }).find("changed"), std::string::npos);
  EXPECT_EQ(files.Contents(kArchiveFileName), arx);
  EXPECT_FALSE(files.Exists(kForgottenFileName));
}

// The window's two steps: the exchange found, then forgotten, and the log and
// the memos as a start shows them.
TEST(ForgetTest, TheWindowShowsWhatAStartWouldShowAfterwards) {
  MemoryFileSystem files;
  Teach(files, AllExchanges());
  PhraseMemory memory(files);
  ScreenModel screen;
  WindowCommands commands(memory, screen);
  screen.SetMemoText(Memo::Memo3, W("набранный текст"));
  const ForgetFindOutcome found = commands.FindLastExchange();
  ASSERT_FALSE(found.Failed()) << found.message;
  ASSERT_TRUE(found.plan.has_value());
  ASSERT_EQ(found.plan->exchanges.size(), 1u);
  EXPECT_EQ(found.plan->exchanges[0].human, ExchangeText(9).second);
  const ForgetOutcome forgot = commands.Forget(*found.plan);
  ASSERT_FALSE(forgot.Failed()) << forgot.message;
  EXPECT_FALSE(forgot.changed);
  EXPECT_TRUE(forgot.dialogue);

  MemoryFileSystem expected;
  Teach(expected, AllBut({9}));
  PhraseMemory fresh(expected);
  RebuildCommand(fresh);
  ScreenModel started;
  WindowCommands(fresh, started).Show();
  for (const Memo memo : {Memo::Memo1, Memo::Memo2, Memo::Memo3}) {
    EXPECT_EQ(screen.Text(memo), started.Text(memo)) << static_cast<int>(memo);
  }
  EXPECT_EQ(screen.Focus(), Memo::Memo2);
  EXPECT_FALSE(screen.GaugeVisible());
  EXPECT_EQ(memory.State().PhraseLength, fresh.State().PhraseLength);

  // An archive without a whole exchange has nothing to ask about.
  MemoryFileSystem empty;
  Teach(empty, {});
  PhraseMemory none(empty);
  ScreenModel blank;
  const ForgetFindOutcome nothing = WindowCommands(none, blank).FindLastExchange();
  EXPECT_FALSE(nothing.Failed());
  EXPECT_FALSE(nothing.plan.has_value());
  EXPECT_NE(nothing.refusal.find("nothing to forget"), std::string::npos) << nothing.refusal;

  // Another program stored an exchange since: the window is told to ask again.
  ScreenModel again;
  WindowCommands window(memory, again);
  const ForgetFindOutcome last = window.FindLastExchange();
  TeachCommand(memory, W("ещё"), W("одно"));
  const ForgetOutcome refused = window.Forget(*last.plan);
  EXPECT_FALSE(refused.Failed());
  EXPECT_TRUE(refused.changed);
}

}  // namespace
}  // namespace zhuvi::test
