// zhuvi-tool forget and chat's /undo: what they list, ask, refuse and report,
// a copy that an import turns back into the same archive, and a forget
// killed at any moment.
#include "commands/forget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <random>

#include "tool/commands.h"
#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

// An empty part is found in any text, so a case below whose err is "" asks nothing of standard
// error.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A memory of five exchanges "вопрос i" / "ответ i" taught in a window.
MemoryFileSystem FiveExchanges() {
  MemoryFileSystem fs;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 5; ++i) {
    // W turns the text into Windows-1251, the bytes the archive holds. The numbers start at 0
    // while the tool counts exchanges from 1, so its "exchange 4" is the pair "вопрос 3" / "ответ
    // 3".
    pairs.emplace_back(W("вопрос " + std::to_string(i)), W("ответ " + std::to_string(i)));
  }
  WindowSession(fs, pairs);
  return fs;
}

TEST(ForgetToolTest, ListsAsksAndReports) {
  struct Case {
    const char* name;
    // The upper-case "ОТВЕТ 1" in the cases has to find the lower-case "ответ 1" of exchange 2:
    // the search ignores the case of letters.
    std::vector<std::string> args;
    std::string typed;
    // False together with a typed "y" is the case of nobody to ask: the answer waits in the input,
    // yet it must not be taken for consent, and the code is 1.
    bool terminal;
    // 0 when the command did its work, a dry run included; 1 when it was declined or could not be
    // done on this memory or with this text; 2 when the options themselves are wrong.
    int code;
    // The loop only tells 5 from the rest: 5 asks for an untouched archive and no kept file,
    // another number for a shorter archive and a kept file.
    int exchangesLeft;
    std::vector<std::string> out;  // parts of standard output
    const char* err;               // a part of standard error, or ""
  } const cases[] = {
      {"a dry run lists only",
       {"forget", "--last", "2", "--dry-run"},
       "",
       false,
       0,
       5,
       {"exchange 4 (at byte ", "  ЖУВИ: вопрос 3\n", "exchange 5 ", "  ЖУВИ: вопрос 4\n",
        "would forget 2 exchanges (--dry-run"},
       ""},
      {"yes given",
       {"forget", "--containing", "ОТВЕТ 1", "--yes"},
       "",
       false,
       0,
       4,
       {"exchange 2 ", "forgot 1 exchange; the archive went from ",
        "they are kept in forgotten.txt; this gives them back: zhuvi-tool import forgotten.txt"},
       ""},
      {"a text typed as the locale writes, whatever the data's encoding",
       {"--encoding", "windows-1251", "forget", "--containing", "ОТВЕТ 1", "--yes"},
       "",
       false,
       0,
       4,
       {"exchange 2 ", "forgot 1 exchange"},
       ""},
      {"asked on a terminal, and yes answered",
       {"forget", "--last", "1"},
       "y\n",
       true,
       0,
       4,
       {"Forget this exchange? [y/N] ", "forgot 1 exchange"},
       ""},
      {"asked, and no answered",
       {"forget", "--last", "1"},
       "n\n",
       true,
       1,
       5,
       {"Forget this exchange? [y/N] ", "nothing was forgotten"},
       ""},
      {"asked, and the input ends", {"forget", "--last", "3"}, "", true, 1, 5, {"[y/N]"}, ""},
      {"nobody to ask", {"forget", "--last", "1"}, "y\n", false, 1, 5, {}, "give --yes"},
      {"more than the archive holds",
       {"forget", "--last", "6", "--yes"},
       "",
       false,
       1,
       5,
       {},
       "forget: cannot forget 6: the archive holds 5 exchanges"},
      {"a text no exchange holds",
       {"forget", "--containing", "нет", "--yes"},
       "",
       false,
       1,
       5,
       {},
       "no exchange holds \"нет\""},
      {"an empty text", {"forget", "--containing", "", "--yes"}, "", false, 1, 5, {}, "empty one"},
      {"no count", {"forget", "--last", "0"}, "", false, 2, 5, {}, "from 1 on, not \"0\""},
      {"a count that is no number", {"forget", "--last", "два"}, "", false, 2, 5, {}, "from 1 on"},
      {"neither option", {"forget", "--yes"}, "", false, 2, 5, {}, "give either --last N or"},
      {"both options",
       {"forget", "--last", "1", "--containing", "а"},
       "",
       false,
       2,
       5,
       {},
       "give either --last N or"},
      {"yes and a dry run",
       {"forget", "--last", "1", "--yes", "--dry-run"},
       "",
       false,
       2,
       5,
       {},
       "exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A memory of its own for each case, since a forget that succeeds would change the counts the
    // next case relies on.
    MemoryFileSystem fs = FiveExchanges();
    const std::string arx = fs.Contents(kArchiveFileName);
    const Result r = Tool(fs, c.args, c.typed, Terminals{c.terminal, false, false});
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    for (const std::string& part : c.out) EXPECT_TRUE(Has(r.out, part)) << part << "\n" << r.out;
    EXPECT_TRUE(Has(r.err, c.err)) << r.err;
    if (c.exchangesLeft == 5) {
      // A dry run, a "no" and a refusal must all leave the archive the same byte for byte, and
      // must not leave a copy of exchanges that are still in the memory.
      EXPECT_EQ(fs.Contents(kArchiveFileName), arx);
      EXPECT_FALSE(fs.Exists(kForgottenFileName));
    } else {
      EXPECT_LT(fs.Contents(kArchiveFileName).size(), arx.size());
      EXPECT_TRUE(fs.Exists(kForgottenFileName));
    }
    // Run after refusals as well as after forgets: either way the memory has to pass the tool's
    // own check.
    EXPECT_EQ(Tool(fs, {"check"}).code, 0);
  }
}

TEST(ForgetToolTest, AsksInTheLanguageOfItsMessages) {
  // Set before the tool runs and held to the end of the test, so that both the question and the
  // reading of its answer are in Russian.
  const ScopedLanguage russian("ru");
  MemoryFileSystem fs = FiveExchanges();
  const Result r = Tool(fs, {"forget", "--last", "2"}, "да\n", Terminals{true, false, false});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Забыть 2 обмена? [д/Н] ")) << r.out;
  EXPECT_TRUE(fs.Exists(kForgottenFileName));
}

TEST(ForgetToolTest, RefusesAMemoryItCannotRewriteSafely) {
  MemoryFileSystem fs = FiveExchanges();
  {
    // The block ends the other program's hold; without it the calls below would meet the lock and
    // its code 2. Even a shared hold is enough to stop a forget, which has to rewrite the files.
    const auto held = fs.HoldAsAnotherProgram(LockMode::kShared);
    const Result r = Tool(fs, {"forget", "--last", "1", "--yes"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Has(r.err, "is in use by another program")) << r.err;
  }
  // One more separator and a phrase make 11 phrases after the header, an odd number, so the last
  // one has no answer.
  const std::string unfinished = fs.Contents(kArchiveFileName) + "\x01" + W("без ответа");
  fs.SetContents(kArchiveFileName, unfinished);
  Result r = Tool(fs, {"forget", "--last", "1", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err, "ends in an unfinished exchange")) << r.err;
  EXPECT_TRUE(Has(r.err, "zhuvi-tool repair cuts it back")) << r.err;
  EXPECT_EQ(fs.Contents(kArchiveFileName), unfinished);

  MemoryFileSystem none;
  r = Tool(none, {"forget", "--last", "1", "--yes"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(Has(r.err, "there is no memory")) << r.err;
  // A refused forget must not create the memory it did not find.
  EXPECT_FALSE(none.Exists(kArchiveFileName));
}

TEST(ForgetToolTest, ChatUndoForgetsTheExchangeJustTaught) {
  MemoryFileSystem fs = FiveExchanges();
  const std::string arx = fs.Contents(kArchiveFileName);
  // /fix and the line after it teach a sixth exchange. The first /undo takes that one back, the
  // second the fifth, "вопрос 4", which was there before the chat began.
  const Result r = Tool(fs, {"chat"}, "/fix вопрос 9\nответ 9\n/undo\n/undo\n");
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string program = ProgramName() + ": ";
  const std::string human = HumanName() + ": ";
  EXPECT_TRUE(Has(
      r.out, "Forgotten (kept in forgotten.txt):\n" + program + "вопрос 9\n" + human + "ответ 9\n"))
      << r.out;
  EXPECT_TRUE(Has(
      r.out, "Forgotten (kept in forgotten.txt):\n" + program + "вопрос 4\n" + human + "ответ 4\n"))
      << r.out;
  // The second /undo forgets the window's last exchange.
  const std::string left = fs.Contents(kArchiveFileName);
  // What is left must be the beginning of the old archive: an undo cuts from the end and rewrites
  // nothing before the cut. The size test after it is needed too, as a second /undo that did
  // nothing would leave the whole of arx and pass this line.
  EXPECT_EQ(left, arx.substr(0, left.size()));
  EXPECT_LT(left.size(), arx.size());
  // The second undo adds to the kept file instead of replacing it, so the pairs stand in the order
  // they were forgotten, not in the archive's order.
  EXPECT_EQ(Lines(fs.Contents(kForgottenFileName)),
            (std::vector<std::string>{"вопрос 9", "ответ 9", "вопрос 4", "ответ 4"}));
}

// The lines "ПРЕФИКС вопрос i" / "ПРЕФИКС ответ i", n exchanges.
std::string Exchanges(const std::string& prefix, int n) {
  // Two lines for each exchange, as import pairs them, and in UTF-8, which import reads by
  // default: n = 30 gives 60 lines.
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += prefix + " вопрос " + std::to_string(i) + "\n" + prefix + " ответ " +
            std::to_string(i) + "\n";
  }
  return text;
}

// The real program: what it forgets, an import of the kept file stores
// again, byte for byte where the exchanges were the last.
TEST(ForgetProgramTest, TheKeptFileImportedGivesTheArchiveBack) {
  TempDir dir;
  const TempFile text(Exchanges("раз", 30));
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", text.Path()}).code, 0);
  const std::string arx = dir.File(kArchiveFileName);
  const Program forgot = RunProgram({"-C", dir.Path(), "forget", "--last", "12", "--yes"});
  ASSERT_EQ(forgot.code, 0) << forgot.output;
  const std::string kept = (dir / kForgottenFileName).string();
  // The import to type, in the folder's own spelling.
  EXPECT_TRUE(Has(forgot.output, "zhuvi-tool -C " + dir.Path() + " import ")) << forgot.output;
  EXPECT_TRUE(Has(forgot.output, kForgottenFileName + std::string("\n"))) << forgot.output;
  EXPECT_EQ(RunProgram({"-C", dir.Path(), "check"}).code, 0);
  // The forget left 30 - 12 = 18 exchanges, and the import adds the 12 after them, where they
  // stood before. Exchanges taken from the middle would come back at the end, and the archive
  // would differ.
  const Program back = RunProgram({"-C", dir.Path(), "import", kept});
  ASSERT_EQ(back.code, 0) << back.output;
  EXPECT_EQ(dir.File(kArchiveFileName), arx);
}

// A forget killed at any moment leaves the memory it found or the memory
// without the exchanges, with their copy kept.
TEST(ForgetProgramTest, AKilledForgetLeavesOneMemoryOrTheOther) {
  TempDir made;
  // Many exchanges, so that a forget runs long enough to be caught at work. Numbers that begin
  // with 1 are 1, 10-19, 100-199 and 1000-1999, so "вопрос 1" is part of 1 + 10 + 100 + 1000 =
  // 1111 questions spread over the archive, not one block at its end.
  const TempFile text(Exchanges("два", 3000));
  ASSERT_EQ(RunProgram({"-C", made.Path(), "import", text.Path()}).code, 0);
  const std::string before = made.File(kArchiveFileName);
  const std::string index = made.File(kIndexFileName);
  // This forget runs undisturbed; its archive, index and kept file are the measure for the killed
  // ones.
  ASSERT_EQ(RunProgram({"-C", made.Path(), "forget", "--containing", "вопрос 1", "--yes"}).code, 0);
  const std::string after = made.File(kArchiveFileName);
  const std::string afterIndex = made.File(kIndexFileName);
  const std::string kept = made.File(kForgottenFileName);

  // A fixed seed draws the same moments on every run; what the program is doing at such a moment
  // still depends on the machine.
  std::mt19937 random(20261219);
  int killed = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    TempDir dir;
    WriteFile((dir / kArchiveFileName).string(), before);
    WriteFile((dir / kIndexFileName).string(), index);
    // From 500 to 40499.
    const int at = 500 + static_cast<int>(random() % 40000);
    // False when the forget had ended before the kill; the attempt is still checked, but does not
    // count as a kill.
    if (RunAndKill({"-C", dir.Path(), "forget", "--containing", "вопрос 1", "--yes"}, at)) {
      ++killed;
    }
    // The check comes before the files are read, so the comparison sees the memory as the next
    // command after the kill finds and leaves it.
    ASSERT_EQ(RunProgram({"-C", dir.Path(), "check"}).code, 0) << "attempt " << attempt;
    const std::string arx = dir.File(kArchiveFileName);
    const std::string fc = dir.File(kIndexFileName);
    // Archive and index are judged together: a new archive beside an old index is neither memory,
    // and fails.
    const bool forgotten = arx == after && fc == afterIndex;
    EXPECT_TRUE(forgotten || (arx == before && fc == index)) << "attempt " << attempt;
    if (forgotten) {
      // Once the exchanges are gone from the archive, their copy must already be complete.
      EXPECT_EQ(dir.File(kForgottenFileName), kept) << "attempt " << attempt;
    }
  }
  // If every forget ended before its kill, the loop would have shown nothing about interrupted
  // ones.
  EXPECT_GT(killed, 0) << "no forget was still running when killed";
  std::cout << "[ kills    ] " << killed << " of 12 forgets killed while they ran\n";
}

}  // namespace
}  // namespace zhuvi::tool::test
