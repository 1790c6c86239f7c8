#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

const char* const kCommands[] = {"import", "export", "ask",   "rebuild",
                                 "check",  "repair", "stats", "chat"};

TEST(HelpTest, ToolAndEveryCommand) {
  MemoryFileSystem fs;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    const Result r = Tool(fs, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Usage: zhuvi-tool [-C DIR] [--encoding ENC] COMMAND", 0), 0u) << r.out;
    for (const char* command : kCommands) {
      EXPECT_NE(r.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
  }
  for (const std::string command : kCommands) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                 {"help", command},
                                                 {"-C", "somewhere", command, "-h"}}) {
      const Result r = Tool(fs, args);
      EXPECT_EQ(r.code, 0) << command;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind("Usage: zhuvi-tool " + command, 0), 0u) << r.out;
    }
  }
  // Help touches no file.
  EXPECT_FALSE(fs.Exists(ArchiveFileName));
  EXPECT_FALSE(fs.Exists(IndexFileName));
}

struct BadCall {
  std::vector<std::string> args;
  const char* message;  // a part of the one line on standard error
};

TEST(ErrorTest, BadCallsGiveOneLineAndExitOne) {
  const BadCall calls[] = {
      {{}, "no command given"},
      {{"frobnicate"}, "no command \"frobnicate\""},
      {{"help", "frobnicate"}, "no command \"frobnicate\""},
      {{"--bogus"}, "unknown option --bogus"},
      {{"check", "--explain"}, "check: unknown option --explain"},
      {{"repair", "now"}, "repair: unexpected argument \"now\""},
      {{"import"}, "import: give one FILE"},
      {{"import", "a", "b"}, "import: give one FILE"},
      {{"export", "extra"}, "export: unexpected argument \"extra\""},
      {{"chat", "extra"}, "chat: unexpected argument"},
      {{"ask"}, "ask: give the TEXT"},
      {{"ask", "--explain"}, "ask: give the TEXT"},
      {{"--encoding", "koi8-r", "stats"}, "unknown encoding \"koi8-r\""},
      {{"stats", "--encoding"}, "--encoding needs a value"},
      {{"-C"}, "-C needs a value"},
  };
  for (const auto& call : calls) {
    MemoryFileSystem fs;
    const Result r = Tool(fs, call.args);
    std::string shown;
    for (const auto& a : call.args) shown += a + " ";
    EXPECT_EQ(r.code, 1) << shown;
    EXPECT_EQ(r.out, "") << shown;
    ASSERT_EQ(Lines(r.err).size(), 1u) << shown << r.err;
    EXPECT_EQ(r.err.rfind("zhuvi-tool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(call.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs.Exists(ArchiveFileName)) << shown;
  }
}

TEST(ErrorTest, MessagesFollowTheEncoding) {
  // An index whose first link leads out of the file: the error names the
  // button that mends it, in the output's encoding.
  MemoryFileSystem fs = NewFiles();
  std::vector<IndexNode> nodes(60);
  nodes[1] = IndexNode{0xFFFFFFFFu, 9999, 0, 0, 102};
  fs.SetContents(IndexFileName, NodesBytes(nodes));
  const Result r = Tool(fs, {"--encoding", "windows-1251", "ask", "x"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(W("ПЕРЕЗАПИСЬ")), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("ПЕРЕЗАПИСЬ"), std::string::npos) << r.err;
}

// The program itself, on disk: -C names the directory of the data files, and
// start-up creates them there.
TEST(ProgramTest, WorksInTheDirectoryGivenByC) {
  TempDir dir;
  TempFile corpus("Привет\nЗдравствуй\nКак дела?\nХорошо\n");
  Program p = RunProgram({"-C", dir.Path(), "import", corpus.Path()});
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_EQ(dir.File(ArchiveFileName).substr(ArchiveHeaderLength),
            W("\x01Привет\x01Здравствуй\x01Как дела?\x01Хорошо"));
  EXPECT_EQ(dir.File(ArchiveFileName).substr(0, ArchiveHeaderLength),
            PhraseMemory::CreditText().substr(0, ArchiveHeaderLength));

  p = RunProgram({"export", "-C", dir.Path()});
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.output, "Привет\nЗдравствуй\nКак дела?\nХорошо\n");

  p = RunProgram({"-C", dir.Path(), "ask", "Привет"});
  EXPECT_EQ(p.output, "Здравствуй\n");
  EXPECT_EQ(RunProgram({"-C", dir.Path(), "check"}).code, 0);

  p = RunProgram({"-C", dir.Path(), "chat"}, "Как дела?\n/quit\n");
  EXPECT_EQ(p.code, 0);
  EXPECT_NE(p.output.find("ЖУВИ: Как дела?\nЧЕЛОВЕК: /quit\n"), std::string::npos) << p.output;
}

TEST(ProgramTest, MissingDirectoryIsAnInputOutputError) {
  TempDir dir;
  const std::string missing = dir.Path() + "/not-there";
  const Program p = RunProgram({"-C", missing, "stats"});
  EXPECT_EQ(p.code, 2);
  ASSERT_EQ(Lines(p.output).size(), 1u) << p.output;
  // The lock beside the data files is the first thing made there.
  EXPECT_EQ(p.output.rfind("zhuvi-tool: zhuvi.lock: create: No such file or directory", 0), 0u)
      << p.output;
  EXPECT_NE(p.output.find("(in " + missing + ")"), std::string::npos) << p.output;
}

}  // namespace
// Programs on one memory at once: four importers, a rebuilder and an asker,
// repeated. Every exchange an import reported stored is there exactly once,
// whole (its two phrases next to each other), and the index is sound.
TEST(ProgramTest, ProgramsOnOneMemoryAtOnceLoseAndMixNothing) {
  constexpr int kRounds = 3;
  constexpr int kExchanges = 400;
  TempDir dir;
  std::vector<std::unique_ptr<TempFile>> inputs;
  std::vector<std::vector<std::string>> runs;
  const std::vector<std::string> names = {"А", "Б", "В", "Г"};
  for (const std::string& name : names) {
    std::string text;
    for (int i = 0; i < kExchanges; ++i) {
      text += name + " вопрос " + std::to_string(i) + "\n" + name + " ответ " + std::to_string(i) +
              "\n";
    }
    inputs.push_back(std::make_unique<TempFile>(text));
    runs.push_back({"-C", dir.Path(), "import", inputs.back()->Path()});
  }
  runs.push_back({"-C", dir.Path(), "rebuild"});
  runs.push_back({"-C", dir.Path(), "ask", "А вопрос 7"});
  int stored = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (const Program& p : RunTogether(runs)) {
      ASSERT_EQ(p.code, 0) << p.output;
      if (p.output.rfind("stored ", 0) == 0) stored += std::stoi(p.output.substr(7));
    }
  }
  EXPECT_EQ(stored, kRounds * kExchanges * static_cast<int>(names.size()));

  const Program exported = RunProgram({"-C", dir.Path(), "export"});
  ASSERT_EQ(exported.code, 0) << exported.output;
  const std::vector<std::string> phrases = Lines(exported.output);
  ASSERT_EQ(phrases.size(), static_cast<size_t>(2 * stored));
  std::map<std::string, int> seen;
  for (size_t i = 0; i + 1 < phrases.size(); i += 2) {
    const size_t question = phrases[i].find(" вопрос ");
    ASSERT_NE(question, std::string::npos) << phrases[i];
    std::string answer = phrases[i];
    answer.replace(question, 14, " ответ ");  // " вопрос " is 14 bytes in UTF-8
    EXPECT_EQ(phrases[i + 1], answer) << "phrase " << i;
    ++seen[phrases[i]];
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kExchanges) * names.size());
  for (const auto& [question, times] : seen) EXPECT_EQ(times, kRounds) << question;
  const Program check = RunProgram({"-C", dir.Path(), "check"});
  EXPECT_EQ(check.code, 0) << check.output;
}

// A rebuild killed at any moment leaves the index it found, or the whole new
// one: it is made beside fc.pas and put in its place in one step.
TEST(ProgramTest, KilledRebuildLeavesAWholeIndex) {
  TempDir dir;
  ASSERT_EQ(
      RunProgram({"-C", dir.Path(), "import", zhuvi::test::DataPath("corpus/ru-fortunes.txt")})
          .code,
      1);  // stopped at the size limit
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "rebuild"}).code, 0);
  const std::string rebuilt = dir.File(IndexFileName);
  // An index that is whole but not the rebuild's: a few records of it.
  const std::string before = rebuilt.substr(0, 60 * IndexNodeSize);
  int killed = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    WriteFile((dir / IndexFileName).string(), before);
    if (RunAndKill({"-C", dir.Path(), "rebuild"}, 2000 + attempt * 6000)) ++killed;
    const std::string after = dir.File(IndexFileName);
    EXPECT_TRUE(after == before || after == rebuilt)
        << "attempt " << attempt << ": " << after.size() << " bytes";
  }
  EXPECT_GT(killed, 0) << "no rebuild was still running when killed";
  std::cout << "[ kills    ] " << killed << " rebuilds killed while they ran\n";
}

}  // namespace zhuvi::tool::test
