#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

#include "i18n/messages.h"
#include "tool/command_table.h"
#include "tool/suggestion.h"
#include "tool_test_support.h"
#include "version.h"

namespace zhuvi::tool::test {
namespace {

TEST(HelpTest, ToolAndEveryCommand) {
  MemoryFileSystem fs;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
    const Result r = Tool(fs, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("Usage: zhuvi-tool [-C DIR] [--encoding ENC] COMMAND", 0), 0u) << r.out;
    // Every command of the table is listed (bash completion reads the list).
    for (const Command& command : Commands()) {
      EXPECT_NE(r.out.find("  " + std::string(command.name) + " "), std::string::npos)
          << command.name;
    }
  }
  for (const Command& row : Commands()) {
    const std::string command(row.name);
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
  EXPECT_FALSE(fs.Exists(kArchiveFileName));
  EXPECT_FALSE(fs.Exists(kIndexFileName));
}

// The help names where the memory is on this system, in the help's own
// paragraph, its placeholder filled.
TEST(HelpTest, NamesTheDataFolderOfThisSystem) {
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"--help"});
  EXPECT_EQ(r.out.find('{'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n\nWorks on the two data files of ЖУВИ"), std::string::npos) << r.out;
#ifdef _WIN32
  EXPECT_NE(r.out.find("zhuvi-tool.exe when\nit holds arx.pas"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("%APPDATA%\\ЖУВИ"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("XDG_DATA_HOME"), std::string::npos) << r.out;
#else
  EXPECT_NE(r.out.find("($XDG_DATA_HOME/zhuvi, else\n~/.local/share/zhuvi)"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("APPDATA"), std::string::npos) << r.out;
#endif
}

struct BadCall {
  std::vector<std::string> args;
  const char* message;  // a part of the one line on standard error
};

// A command line the tool was not made for is told in one line and exits 2,
// as zhuvi's own does.
TEST(ErrorTest, BadCallsGiveOneLineAndExitTwo) {
  const BadCall calls[] = {
      {{"frobnicate"}, "no command \"frobnicate\" (zhuvi-tool --help)"},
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
    EXPECT_EQ(r.code, 2) << shown;
    EXPECT_EQ(r.out, "") << shown;
    ASSERT_EQ(Lines(r.err).size(), 1u) << shown << r.err;
    EXPECT_EQ(r.err.rfind("zhuvi-tool: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(call.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs.Exists(kArchiveFileName)) << shown;
  }
}

// Messages follow the locale's encoding, whatever --encoding names for the
// data: an index whose first link leads out of the file gives the same
// Russian error with either; a locale in Windows-1251 has it in Windows-1251.
TEST(ErrorTest, MessagesFollowTheLocaleNotTheDataEncoding) {
  const ScopedLanguage russian("ru");
  MemoryFileSystem fs = NewFiles();
  std::vector<IndexNode> nodes(60);
  nodes[1] = IndexNode{0xFFFFFFFFu, 9999, 0, 0, 102};
  fs.SetContents(kIndexFileName, NodesBytes(nodes));
  const Result utf8 = Tool(fs, {"ask", "x"});
  const Result data = Tool(fs, {"--encoding", "windows-1251", "ask", "x"});
  EXPECT_EQ(data.code, 2);
  EXPECT_NE(utf8.err, W(utf8.err)) << "the message holds no Cyrillic: " << utf8.err;
  EXPECT_EQ(data.err, utf8.err);

  std::istringstream in;
  std::ostringstream out, err;
  ToolIo io{in, out, err};
  io.fileSystem = &fs;
  io.localeEncoding = Encoding::kWindows1251;
  EXPECT_EQ(RunTool({"ask", "x"}, io), 2);
  EXPECT_EQ(err.str(), W(utf8.err));
}

// A bare zhuvi-tool shows its short use, every command of the table in it,
// on standard error, and exits as for any wrong use.
TEST(ErrorTest, BareToolShowsItsShortUsage) {
  MemoryFileSystem fs;
  const Result r = Tool(fs, {});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("Usage: zhuvi-tool [-C DIR] [--encoding ENC] COMMAND [ARGUMENTS]\n", 0), 0u)
      << r.err;
  for (const Command& command : Commands()) {
    EXPECT_NE(r.err.find(std::string(command.name)), std::string::npos) << command.name;
  }
  EXPECT_NE(r.err.find("zhuvi-tool --help"), std::string::npos) << r.err;
  EXPECT_LE(Lines(r.err).size(), 4u) << r.err;
}

TEST(ErrorTest, VersionIsTheProjects) {
  MemoryFileSystem fs;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"-C", "nowhere", "--version"}}) {
    const Result r = Tool(fs, args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "zhuvi-tool " ZHUVI_RELEASE "\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(fs.Exists(kArchiveFileName));
}

// A near miss of a command or an option is answered with what it most
// nearly spells, from the table as it is: a command added to it is offered
// too.
TEST(ErrorTest, NearMissesAreOffered) {
  const BadCall calls[] = {
      {{"imprt", "-"}, "no command \"imprt\"; did you mean import? (zhuvi-tool --help)"},
      {{"stat"}, "no command \"stat\"; did you mean stats? (zhuvi-tool --help)"},
      {{"rebiuld"}, "no command \"rebiuld\"; did you mean rebuild?"},
      {{"xport"}, "no command \"xport\"; did you mean export?"},
      {{"reb"}, "no command \"reb\"; did you mean rebuild?"},
      {{"hlep"}, "no command \"hlep\"; did you mean help?"},
      {{"forgt", "--last", "1"}, "no command \"forgt\"; did you mean forget?"},
      {{"forget", "--lats", "1"}, "forget: unknown option --lats; did you mean --last?"},
      {{"help", "chta"}, "no command \"chta\"; did you mean chat?"},
      {{"ask", "--explian", "x"},
       "ask: unknown option --explian; did you mean --explain? (zhuvi-tool ask --help)"},
      {{"--verison"}, "unknown option --verison; did you mean --version?"},
      {{"import", "--from-lien=3", "-"}, "unknown option --from-lien=3; did you mean --from-line?"},
      {{"--encodign", "utf-8", "stats"}, "did you mean --encoding?"},
  };
  for (const auto& call : calls) {
    MemoryFileSystem fs;
    const Result r = Tool(fs, call.args);
    EXPECT_EQ(r.code, 2) << call.args[0];
    EXPECT_NE(r.err.find(call.message), std::string::npos) << r.err;
  }
  // Nothing near: no guess.
  MemoryFileSystem fs;
  EXPECT_EQ(Tool(fs, {"frobnicate"}).err,
            "zhuvi-tool: no command \"frobnicate\" (zhuvi-tool --help)\n");
  EXPECT_EQ(NearestNames("zzz", {"ask", "chat"}), std::vector<std::string>{});
  EXPECT_EQ(NearestNames("ixport", {"import", "export"}),
            (std::vector<std::string>{"import", "export"}));
  EXPECT_EQ(NearestList("ixport", {"import", "export"}), "import or export");
  EXPECT_EQ(NearestNames("chat", {"chat"}), std::vector<std::string>{});
}

// help COMMAND and COMMAND --help give the same text; help help is the tool's.
TEST(HelpTest, HelpCommandAndCommandHelpAgree) {
  MemoryFileSystem fs;
  for (const Command& command : Commands()) {
    const std::string name(command.name);
    EXPECT_EQ(Tool(fs, {"help", name}).out, Tool(fs, {name, "--help"}).out) << name;
  }
  EXPECT_EQ(Tool(fs, {"help", "help"}).out, Tool(fs, {"--help"}).out);
}

// The program itself, on disk: -C names the directory of the data files, and
// start-up creates them there.
TEST(ProgramTest, WorksInTheDirectoryGivenByC) {
  TempDir dir;
  TempFile corpus("Привет\nЗдравствуй\nКак дела?\nХорошо\n");
  Program p = RunProgram({"-C", dir.Path(), "import", corpus.Path()});
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_EQ(dir.File(kArchiveFileName).substr(kArchiveHeaderLength),
            W("\x01Привет\x01Здравствуй\x01Как дела?\x01Хорошо"));
  EXPECT_EQ(dir.File(kArchiveFileName).substr(0, kArchiveHeaderLength),
            PhraseMemory::CreditText().substr(0, kArchiveHeaderLength));

  p = RunProgram({"export", "-C", dir.Path()});
  EXPECT_EQ(p.code, 0);
  EXPECT_EQ(p.output, "Привет\nЗдравствуй\nКак дела?\nХорошо\n");

  p = RunProgram({"-C", dir.Path(), "ask", "Привет"});
  EXPECT_EQ(p.output, "Здравствуй\n");
  EXPECT_EQ(RunProgram({"-C", dir.Path(), "check"}).code, 0);

  p = RunProgram({"-C", dir.Path(), "chat"}, "Как дела?\n/quit\n");
  EXPECT_EQ(p.code, 0);
  // The tests' locale, C: the speakers are named as the window names them in English.
  EXPECT_NE(p.output.find("ЖУВИ: Как дела?\nHUMAN: /quit\n"), std::string::npos) << p.output;
}

// A directory given with -C must exist: a mistyped one is no new memory.
TEST(ProgramTest, MissingDirectoryIsNamedAndNothingIsMade) {
  TempDir dir;
  const std::string missing = dir.Path() + "/not-there";
  for (const char* command : {"stats", "import"}) {
    const Program p = RunProgram({"-C", missing, command, "-"});
    EXPECT_EQ(p.code, 1) << command;
    EXPECT_EQ(p.output,
              "zhuvi-tool: there is no memory in " + missing + ": the directory does not exist\n")
        << command;
    EXPECT_FALSE(std::filesystem::exists(missing)) << command;
  }
}

// A file given with -C where the directory belongs is named for what it is,
// for commands that read and commands that store, and is left as it was.
TEST(ProgramTest, AFileGivenForTheDirectoryIsNamedAndLeftAlone) {
  TempDir dir;
  const std::string file = (dir / "memory").string();
  WriteFile(file, "not a directory");
  for (const char* command : {"stats", "ask", "import", "repair"}) {
    const Program p = RunProgram({"-C", file, command, "-"});
    EXPECT_EQ(p.code, 1) << command;
    EXPECT_EQ(p.output, "zhuvi-tool: there is no memory in " + file + ": it is not a directory\n")
        << command;
  }
  EXPECT_EQ(ReadFile(file), "not a directory");
}

// An arx.pas shorter than its header is no archive: every command says so in
// one line, as check finds it, exits as for a fault found, and leaves the
// files as they were. (An empty one, which a start-up cut short may leave,
// is completed by the commands that store, as the window's start does.)
TEST(ProgramTest, EveryCommandSaysWhenTheArchiveIsShorterThanItsHeader) {
  const std::string index = zhuvi::test::ReadDataFile("vectors/dialogue-a.fc.pas");
  struct Case {
    std::string arx;
    std::vector<std::string> args;
  };
  const std::string foreign(50, 'x');
  const Case cases[] = {
      {foreign, {"ask", "Привет"}},
      {foreign, {"export"}},
      {foreign, {"stats"}},
      {foreign, {"chat"}},
      {foreign, {"import", "-"}},
      {foreign, {"rebuild"}},
      {foreign, {"check"}},
      {foreign, {"repair"}},
      {"", {"ask", "Привет"}},
      {"", {"export"}},
      {"", {"stats"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " on " + std::to_string(c.arx.size()) + " bytes");
    TempDir dir;
    WriteFile((dir / kArchiveFileName).string(), c.arx);
    WriteFile((dir / kIndexFileName).string(), index);
    std::vector<std::string> args = {"-C", dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Program p = RunProgram(args, "Привет\nПока\n");
    EXPECT_EQ(p.code, 1) << p.output;
    const std::string fault = "arx.pas: read the header: the file holds " +
                              std::to_string(c.arx.size()) +
                              " bytes, fewer than its 101-byte header: it is not a memory of this "
                              "program, or it was cut short; ";
    std::string want = "zhuvi-tool: " + fault +
                       "no command mends this: put back a copy of arx.pas (in " + dir.Path() +
                       ")\n";
    if (c.args[0] == "check") want = fault + "no command mends this: put back a copy of arx.pas\n";
    if (c.args[0] == "repair") {
      want = fault + "repair leaves arx.pas and fc.pas as they are: put back a copy of arx.pas\n";
    }
    if (c.args[0] == "chat") want = "Answer the program's line; /help lists the commands.\n" + want;
    if (c.args[0] == "check") {
      EXPECT_EQ(p.output.substr(0, want.size()), want);  // the index's faults follow
    } else {
      EXPECT_EQ(p.output, want);
    }
    EXPECT_EQ(dir.File(kArchiveFileName), c.arx);
    EXPECT_EQ(dir.File(kIndexFileName), index);
  }
}

// Input that cannot be read is an input/output error with the system's
// reason, from standard input as from a file, and stores nothing.
#ifndef _WIN32
// (A directory cannot be standard input on Windows.)
TEST(ProgramTest, UnreadableInputIsAnInputOutputErrorWithItsReason) {
  TempDir dir;
  const std::string out = (dir / "out").string();
  const std::string command = std::string("'") + ZHUVI_TOOL_PATH + "' -C '" + dir.Path() +
                              "' import - < '" + dir.Path() + "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(ReadFile(out), "zhuvi-tool: standard input: read: Is a directory\n");
  EXPECT_FALSE(std::filesystem::exists(dir / kArchiveFileName));
}

// Runs the built zhuvi-tool with standard input from the file input and its
// address space limited to the given bytes (but under AddressSanitizer,
// which reserves far more for itself); output holds its output and errors.
Program RunInBoundedMemory(const std::vector<std::string>& args, const std::string& input,
                           int64_t bytes) {
  const TempFile out("");
  std::string command;
#if !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
  command = "ulimit -v " + std::to_string(bytes / 1024) + " && ";
#endif
#else
  command = "ulimit -v " + std::to_string(bytes / 1024) + " && ";
#endif
#endif
  command += std::string("exec '") + ZHUVI_TOOL_PATH + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  command += " <'" + input + "' >'" + out.Path() + "' 2>&1";
  const int status = std::system(command.c_str());
  return Program{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out.Path())};
}

// A line longer than the archive can still take, as from a device that never
// ends or a file without line ends, is refused once that many bytes are read,
// with its input and line named: import stores nothing, not even the
// exchanges before it, as for a line that is not text, and chat ends. The
// room is what the exchange leaves: an answer may be no longer than the
// archive can take beside the program's line, so an exchange of two lines
// that each fit alone is refused at the second, as the user's input. The
// programs' address space is held to a little more than the bound needs, so
// that reading on fails here, not the machine. (The cases run one after
// another: each holds some 2 GiB.)
TEST(ProgramTest, ALineLongerThanTheArchiveCanTakeEndsTheReading) {
  const std::string refused =
      " bytes that arx.pas can still take (its positions end at 2 GiB); nothing was stored";
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string last;  // the last line of the output
  } const cases[] = {
      // A new archive of 101 bytes, less the exchange's two separators.
      {{"import", "/dev/zero"},
       "/dev/null",
       "zhuvi-tool: /dev/zero: line 1: longer than the " +
           std::to_string(kArchivePositionLimit - 103) + refused},
      {{"chat"},
       "/dev/zero",
       "zhuvi-tool: standard input: line 1: longer than the archive can ever hold (2 GiB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TempDir memory;
    std::vector<std::string> args = {"-C", memory.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Program p = RunInBoundedMemory(args, c.input, int64_t{4} << 30);
    EXPECT_EQ(p.code, 1) << p.output.substr(0, 2000);
    const std::vector<std::string> lines = Lines(p.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
    // Not a byte of a phrase: the import made not even the files, the chat's
    // start-up the new ones.
    EXPECT_LE(memory.File(kArchiveFileName).size(), static_cast<size_t>(kArchiveHeaderLength));
    EXPECT_EQ(std::filesystem::exists(memory / kArchiveFileName), c.args[0] == "chat");
  }

  // "one", "two", a program line of 1.1e9 bytes that fits alone, and an
  // answer without end: after the first exchange the archive holds 109 bytes.
  constexpr int64_t kProgramLine = 1'100'000'000;
  MemoryFileSystem fs;
  EndlessInput input("one\ntwo\n", '\0', kProgramLine, "\n");
  std::istream in(&input);
  const Result r = Tool(fs, {"import", "-"}, in);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zhuvi-tool: standard input: line 4: longer than the " +
                       std::to_string(kArchivePositionLimit - 111 - kProgramLine) + refused + "\n");
  EXPECT_FALSE(fs.Exists(kArchiveFileName));
}

// Sets an environment variable (or unsets it, for nullptr) while alive.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The tool speaks the language of the locale, English when it is none of
// its languages, and counts in each language's plural forms.
TEST(ProgramTest, MessagesFollowTheLocale) {
  struct Case {
    const char* locale;
    std::vector<std::string> stored;  // after 1, 2, 5 and 21 exchanges from {input}
    const char* missing;              // for a directory that does not exist
  } const cases[] = {
      {"C",
       {"stored 1 exchange from {input}", "stored 2 exchanges from {input}",
        "stored 5 exchanges from {input}", "stored 21 exchanges from {input}"},
       "zhuvi-tool: there is no memory in /nonexistent/zhuvi: the directory does not exist"},
      {"de_DE.UTF-8",
       {"stored 1 exchange from {input}", "stored 2 exchanges from {input}",
        "stored 5 exchanges from {input}", "stored 21 exchanges from {input}"},
       "zhuvi-tool: there is no memory in /nonexistent/zhuvi: the directory does not exist"},
      {"ru_RU.UTF-8",
       {"{input}: сохранён 1 обмен", "{input}: сохранено 2 обмена", "{input}: сохранено 5 обменов",
        "{input}: сохранён 21 обмен"},
       "zhuvi-tool: в /nonexistent/zhuvi нет данных ЖУВИ: такого каталога не существует"},
      {"uk_UA.UTF-8",
       {"збережено 1 обмін (джерело: {input})", "збережено 2 обміни (джерело: {input})",
        "збережено 5 обмінів (джерело: {input})", "збережено 21 обмін (джерело: {input})"},
       "zhuvi-tool: у /nonexistent/zhuvi немає даних ЖУВИ: такого каталогу не існує"},
  };
  for (const Case& c : cases) {
    const ScopedEnv locale("LC_ALL", c.locale);
    const int counts[] = {1, 2, 5, 21};
    for (size_t i = 0; i < std::size(counts); ++i) {
      TempDir dir;
      std::string text;
      for (int e = 0; e < counts[i]; ++e) text += "вопрос " + std::to_string(e) + "\nответ\n";
      const TempFile input(text);
      const Program p = RunProgram({"-C", dir.Path(), "import", input.Path()});
      EXPECT_EQ(p.code, 0) << c.locale << ": " << p.output;
      EXPECT_EQ(p.output, FillPlaceholders(c.stored[i], {{"input", input.Path()}}) + "\n")
          << c.locale;
    }
    const Program p = RunProgram({"-C", "/nonexistent/zhuvi", "stats"});
    EXPECT_EQ(p.code, 1);
    EXPECT_EQ(p.output, std::string(c.missing) + "\n") << c.locale;
  }
}

// --encoding is the data's: under a Russian UTF-8 locale the messages stay
// UTF-8 with --encoding windows-1251, a Cyrillic argument is read as the
// terminal typed it, and only the phrases on redirected output are
// Windows-1251. A locale in Windows-1251 has its messages and arguments so.
TEST(ProgramTest, TheEncodingOptionIsForTheDataOnly) {
  TempDir dir;
  const TempFile cp1251(W("Как дела?\nХорошо\n"));
  {
    const ScopedEnv locale("LC_ALL", "ru_RU.UTF-8");
    Program p =
        RunProgram({"-C", dir.Path(), "--encoding", "windows-1251", "import", cp1251.Path()});
    EXPECT_EQ(p.code, 0) << p.output;
    EXPECT_EQ(p.output, cp1251.Path() + ": сохранён 1 обмен\n");
    p = RunProgram({"-C", dir.Path(), "--encoding", "windows-1251", "ask", "Как дела?"});
    EXPECT_EQ(p.code, 0) << p.output;
    EXPECT_EQ(p.output, W("Хорошо\n"));
    p = RunProgram({"-C", dir.Path(), "import", cp1251.Path()});
    EXPECT_EQ(p.code, 1);
    EXPECT_NE(p.output.find("--encoding windows-1251"), std::string::npos) << p.output;
    EXPECT_NE(p.output, W(p.output)) << "not a Russian message in UTF-8: " << p.output;
  }
  const ScopedEnv locale("LC_ALL", "ru_RU.CP1251");
  Program p = RunProgram({"-C", dir.Path(), "ask", W("Как дела?")});
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_EQ(p.output, "Хорошо\n");  // the data's encoding is still UTF-8
  p = RunProgram({"-C", dir.Path(), "ask", W("Пока")});
  EXPECT_EQ(p.code, 3);
  EXPECT_EQ(p.output, W("zhuvi-tool: ask: для \"Пока\" нет подходящего сохранённого ответа\n"));
}

// chat names the speakers as the window does in the locale's language:
// ЖУВИ in every one, the person in English and Ukrainian by their catalogs,
// else as the Russian window. What it stores is the same in every language.
TEST(ProgramTest, ChatNamesTheSpeakersAsTheWindowDoes) {
  struct Case {
    const char* locale;
    const char* human;
  } const cases[] = {
      {"ru_RU.UTF-8", "ЧЕЛОВЕК"}, {"uk_UA.UTF-8", "ЛЮДИНА"},  {"C", "HUMAN"},
      {"en_US.UTF-8", "HUMAN"},   {"de_DE.UTF-8", "ЧЕЛОВЕК"},
  };
  const TempFile corpus("Привет\nЗдравствуй\nКак дела?\nХорошо\n");
  std::optional<std::pair<std::string, std::string>> russian;
  for (const Case& c : cases) {
    const ScopedEnv locale("LC_ALL", c.locale);
    TempDir dir;
    ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", corpus.Path()}).code, 0) << c.locale;
    const Program p = RunProgram({"-C", dir.Path(), "chat"}, "Как дела?\nХорошо\n/quit\n");
    EXPECT_EQ(p.code, 0) << c.locale << ": " << p.output;
    EXPECT_NE(p.output.find("ЖУВИ: Как дела?\n" + std::string(c.human) + ": Хорошо\n"),
              std::string::npos)
        << c.locale << ": " << p.output;
    const std::pair stored{dir.File(kArchiveFileName), dir.File(kIndexFileName)};
    if (!russian) russian = stored;
    EXPECT_EQ(stored, *russian) << c.locale;
  }
}

// Without -C the tool works on the window's memory, in the directory its
// launcher starts it in; commands that store make the directory as the
// launcher does, commands that read do not.
TEST(ProgramTest, WorksOnTheWindowsMemoryByDefault) {
  TempDir home;
  const ScopedEnv homeVariable("HOME", home.Path().c_str());
  const ScopedEnv noData("XDG_DATA_HOME", nullptr);
  const TempFile text("Привет\nЗдравствуй\n");
  const std::string memory = home.Path() + "/.local/share/zhuvi";

  Program p = RunProgram({"stats"});
  EXPECT_EQ(p.code, 1) << p.output;
  EXPECT_NE(p.output.find("there is no memory in " + memory), std::string::npos) << p.output;
  EXPECT_FALSE(std::filesystem::exists(home / ".local"));

  p = RunProgram({"import", text.Path()});
  EXPECT_EQ(p.code, 0) << p.output;
  EXPECT_TRUE(std::filesystem::is_regular_file(memory + "/arx.pas"));
  EXPECT_EQ(RunProgram({"ask", "Привет"}).output, "Здравствуй\n");

  TempDir data;
  {
    const ScopedEnv dataVariable("XDG_DATA_HOME", data.Path().c_str());
    EXPECT_EQ(RunProgram({"import", text.Path()}).code, 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(data / "zhuvi" / "arx.pas"));
  }
  const ScopedEnv noHome("HOME", nullptr);
  p = RunProgram({"stats"});
  EXPECT_EQ(p.code, 1);
  EXPECT_EQ(p.output,
            "zhuvi-tool: no data directory: neither XDG_DATA_HOME nor HOME is set "
            "(-C DIR names one)\n");
}

// A file where the window's data directory belongs is named so, and no
// command that stores takes it for a directory to make.
TEST(ProgramTest, AFileWhereTheWindowsMemoryBelongsIsNamed) {
  TempDir data;
  const ScopedEnv dataVariable("XDG_DATA_HOME", data.Path().c_str());
  const std::string file = (data / "zhuvi").string();
  WriteFile(file, "");
  for (const char* command : {"stats", "import"}) {
    const Program p = RunProgram({command, "-"});
    EXPECT_EQ(p.code, 1) << command;
    EXPECT_EQ(p.output, "zhuvi-tool: there is no memory in " + file + ": it is not a directory\n")
        << command;
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}
#endif  // _WIN32

#ifdef _WIN32
// Without -C a copy of the tool in a folder that holds a memory works on that
// memory, as a portable copy of the program does.
TEST(ProgramTest, WorksOnTheMemoryBesideItWhenThereIsOne) {
  TempDir folder;
  const std::filesystem::path copy = folder / "zhuvi-tool.exe";
  std::filesystem::copy_file(ZHUVI_TOOL_PATH, copy);
  const TempFile text("Привет\nЗдравствуй\n");
  ASSERT_EQ(RunProgram({"-C", folder.Path(), "import", text.Path()}).code, 0);
  const std::string before = folder.File(kArchiveFileName);
  Program asked = RunCopy(copy.string(), {"ask", "Привет"});
  EXPECT_EQ(asked.code, 0) << asked.output;
  EXPECT_EQ(asked.output, "Здравствуй\n");
  asked = RunCopy(copy.string(), {"import", text.Path()});
  EXPECT_EQ(asked.code, 0) << asked.output;
  EXPECT_GT(folder.File(kArchiveFileName).size(), before.size());
}
#endif

#ifndef _WIN32
// (Mount namespaces are Linux's.)
// Runs words in a mount namespace of its own where dir is a read-only mount,
// as a memory on a read-only medium is; exit status 99 when the mount failed.
Program RunInReadOnlyMount(const std::string& dir, const std::vector<std::string>& words) {
  const TempFile out("");
  std::string command =
      "unshare -rm sh -c 'mount --bind \"$0\" \"$0\" && mount -o "
      "remount,bind,ro \"$0\" || exit 99; exec \"$@\"' '" +
      dir + "'";
  for (const std::string& w : words) command += " '" + w + "'";
  command += " </dev/null >'" + out.Path() + "' 2>&1";
  const int status = std::system(command.c_str());
  return Program{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out.Path())};
}

// Why no read-only mount of dir can be had here, found by trying; empty when
// it can. The namespace is refused inside a chroot and by many containers,
// the mount by others.
std::string WhyNoReadOnlyMount(const std::string& dir) {
  const Program p = RunInReadOnlyMount(dir, {"sh", "-c", "test ! -w \"$0\"", dir});
  if (p.code == 0) return "";
  std::string why = p.output;
  while (!why.empty() && why.back() == '\n') why.pop_back();
  return why.empty() ? "exit status " + std::to_string(p.code) : why;
}

// The commands that read work on a memory that may not be written and leave
// it as it was, without even a lock file; those that store fail as on any disk that refuses a
// write.
TEST(ProgramTest, ReadingCommandsWorkOnAReadOnlyMount) {
  TempDir dir;
  if (const std::string why = WhyNoReadOnlyMount(dir.Path()); !why.empty()) {
    GTEST_SKIP() << "no read-only mount can be made here: " << why;
  }
  const TempFile text("Привет\nЗдравствуй\n");
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", text.Path()}).code, 0);
  // What the import leaves beside the memory (the lock file, the cleared
  // journal) goes, so that anything a reading command made would show.
  std::filesystem::remove(dir / "zhuvi.lock");
  ASSERT_EQ(std::filesystem::file_size(dir / "zhuvi.journal"), 1u);
  std::filesystem::remove(dir / "zhuvi.journal");
  const std::string archive = ReadFile((dir / kArchiveFileName).string());
  const std::string index = ReadFile((dir / kIndexFileName).string());

  struct Case {
    std::vector<std::string> args;
    int code;
    const char* output;  // a part of it
  } const cases[] = {
      {{"ask", "Привет"}, 0, "Здравствуй\n"},
      {{"export"}, 0, "Привет\nЗдравствуй\n"},
      {{"stats"}, 0, "exchanges: 1"},
      {{"check"}, 0, "fc.pas is sound"},
      {{"import", "-"}, 2, "Read-only file system"},
      {{"rebuild"}, 2, "Read-only file system"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {ZHUVI_TOOL_PATH, "-C", dir.Path()};
    words.insert(words.end(), c.args.begin(), c.args.end());
    const Program p = RunInReadOnlyMount(dir.Path(), words);
    EXPECT_EQ(p.code, c.code) << c.args[0] << ": " << p.output;
    EXPECT_NE(p.output.find(c.output), std::string::npos) << c.args[0] << ": " << p.output;
  }
  EXPECT_EQ(ReadFile((dir / kArchiveFileName).string()), archive);
  EXPECT_EQ(ReadFile((dir / kIndexFileName).string()), index);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                          std::filesystem::directory_iterator()),
            2);
}
#endif  // _WIN32

// The exchanges a speaker's input holds: "NAME вопрос i" answered by
// "NAME ответ i". An import reads them as lines; a chat as a corrected
// program line (/fix) and the person's answer.
std::string SpeakerText(const std::string& name, int exchanges, bool chat) {
  std::string text;
  for (int i = 0; i < exchanges; ++i) {
    text += (chat ? "/fix " : "") + name + " вопрос " + std::to_string(i) + "\n" + name +
            " ответ " + std::to_string(i) + "\n";
  }
  return text;
}

// The exported archive as exchanges: every phrase pairs a question with its
// own answer (nothing half stored, nothing mixed); counts each question.
std::map<std::string, int> ExchangesOf(const std::string& dir) {
  const Program exported = RunProgram({"-C", dir, "export"});
  EXPECT_EQ(exported.code, 0) << exported.output;
  const std::vector<std::string> phrases = Lines(exported.output);
  EXPECT_EQ(phrases.size() % 2, 0u) << "an exchange was stored in half";
  std::map<std::string, int> seen;
  for (size_t i = 0; i + 1 < phrases.size(); i += 2) {
    const size_t question = phrases[i].find(" вопрос ");
    EXPECT_NE(question, std::string::npos) << phrases[i];
    if (question == std::string::npos) continue;
    std::string answer = phrases[i];
    answer.replace(question, 14, " ответ ");  // " вопрос " is 14 bytes in UTF-8
    EXPECT_EQ(phrases[i + 1], answer) << "phrase " << i;
    ++seen[phrases[i]];
  }
  return seen;
}

// Two and then six programs on one directory at once, for a few rounds:
// imports and chats teaching, a rebuild, a probe. Every exchange reported
// stored is there exactly once, whole, and check finds nothing.
TEST(ProgramTest, ProgramsOnOneMemoryAtOnceLoseAndMixNothing) {
  constexpr int kRounds = 3;
  constexpr int kExchanges = 300;
  struct Mix {
    std::vector<std::string> imports, chats;
    bool rebuildAndAsk;
  };
  const Mix mixes[] = {{{"А"}, {"Б"}, false}, {{"А", "Б"}, {"В", "Г"}, true}};
  for (const Mix& mix : mixes) {
    const int programs =
        static_cast<int>(mix.imports.size() + mix.chats.size()) + (mix.rebuildAndAsk ? 2 : 0);
    SCOPED_TRACE(std::to_string(programs) + " programs");
    TempDir dir;
    std::vector<std::unique_ptr<TempFile>> texts;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> inputs;
    for (const std::string& name : mix.imports) {
      texts.push_back(std::make_unique<TempFile>(SpeakerText(name, kExchanges, false)));
      runs.push_back({"-C", dir.Path(), "import", texts.back()->Path()});
      inputs.push_back("");
    }
    for (const std::string& name : mix.chats) {
      texts.push_back(std::make_unique<TempFile>(SpeakerText(name, kExchanges, true)));
      runs.push_back({"-C", dir.Path(), "chat"});
      inputs.push_back(texts.back()->Path());
    }
    if (mix.rebuildAndAsk) {
      runs.push_back({"-C", dir.Path(), "rebuild"});
      runs.push_back({"-C", dir.Path(), "ask", "А вопрос 7"});
    }
    ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}).code, 0);  // a memory to ask
    int stored = 0;
    for (int round = 0; round < kRounds; ++round) {
      const std::vector<Program> done = RunTogether(runs, inputs);
      for (size_t i = 0; i < done.size(); ++i) {
        // The ask may run before any import has stored its question: no
        // answer then, which it says by its own status.
        if (runs[i][2] == "ask" && done[i].code == kExitNoAnswer) continue;
        ASSERT_EQ(done[i].code, 0) << done[i].output;
        if (done[i].output.rfind("stored ", 0) == 0) stored += std::stoi(done[i].output.substr(7));
        // A chat warns of every exchange it could not store; none here.
        if (runs[i][2] == "chat") {
          EXPECT_EQ(done[i].output.find("zhuvi-tool:"), std::string::npos) << done[i].output;
          stored += kExchanges;
        }
      }
    }
    const int speakers = static_cast<int>(mix.imports.size() + mix.chats.size());
    EXPECT_EQ(stored, kRounds * kExchanges * speakers);
    const std::map<std::string, int> seen = ExchangesOf(dir.Path());
    EXPECT_EQ(seen.size(), static_cast<size_t>(kExchanges * speakers));
    for (const auto& [question, times] : seen) EXPECT_EQ(times, kRounds) << question;
    const Program check = RunProgram({"-C", dir.Path(), "check"});
    EXPECT_EQ(check.code, 0) << check.output;
    std::cout << "[ together ] " << programs << " programs, " << kRounds << " rounds: " << stored
              << " exchanges stored, each found once\n";
  }
}

// An import, a chat or a rebuild killed at a random moment leaves whole
// exchanges: the import all of its own or none, the chat the first of its
// own up to some point, every exchange stored before still there, and an
// index that check finds sound (the next command plays back the journal).
TEST(ProgramTest, KilledProgramsLeaveWholeExchangesAndASoundIndex) {
  constexpr int kExchanges = 400;
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}).code, 0);  // the memory to keep
  int killed = 0;
  std::map<std::string, int> before;
  std::mt19937 random(20261218);
  for (int attempt = 0; attempt < 18; ++attempt) {
    const std::string name = "К" + std::to_string(attempt);
    const int kind = attempt % 3;
    const TempFile text(SpeakerText(name, kExchanges, kind == 1));
    std::vector<std::string> args = {"-C", dir.Path()};
    if (kind == 0) args.insert(args.end(), {"import", text.Path()});
    if (kind == 1) args.push_back("chat");
    if (kind == 2) args.push_back("rebuild");
    const int after = 1000 + static_cast<int>(random() % 60000);
    if (RunAndKill(args, after, kind == 1 ? text.Path() : "")) ++killed;

    const Program check = RunProgram({"-C", dir.Path(), "check"});
    EXPECT_EQ(check.code, 0) << "attempt " << attempt << ": " << check.output;
    const std::map<std::string, int> now = ExchangesOf(dir.Path());
    int own = 0;
    for (const auto& [question, times] : now) {
      EXPECT_EQ(times, 1) << question;
      if (question.rfind(name + " ", 0) == 0) ++own;
    }
    for (const auto& [question, times] : before) {
      EXPECT_EQ(now.count(question), 1u) << "attempt " << attempt << " lost " << question;
    }
    if (kind == 0) {
      EXPECT_TRUE(own == 0 || own == kExchanges) << own;
    }
    for (int i = 0; i < own; ++i) {
      EXPECT_EQ(now.count(name + " вопрос " + std::to_string(i)), 1u) << "attempt " << attempt;
    }
    EXPECT_EQ(now.size(), before.size() + own);
    before = now;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(killed, 0) << "no program was still running when killed";
  std::cout << "[ kills    ] " << killed
            << " of 18 imports, chats and rebuilds killed while they ran, " << before.size()
            << " exchanges kept whole\n";
}

// A rebuild killed at any moment leaves the index it found, or the whole new
// one: it is made beside fc.pas and put in its place in one step.
TEST(ProgramTest, KilledRebuildLeavesAWholeIndex) {
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", zhuvi::test::CorpusPath()}).code,
            1);  // stopped at the size limit
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "rebuild"}).code, 0);
  const std::string rebuilt = dir.File(kIndexFileName);
  // An index that is whole but not the rebuild's: a few records of it.
  const std::string before = rebuilt.substr(0, 60 * kIndexNodeSize);
  int killed = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    WriteFile((dir / kIndexFileName).string(), before);
    if (RunAndKill({"-C", dir.Path(), "rebuild"}, 2000 + attempt * 6000)) ++killed;
    const std::string after = dir.File(kIndexFileName);
    EXPECT_TRUE(after == before || after == rebuilt)
        << "attempt " << attempt << ": " << after.size() << " bytes";
  }
  EXPECT_GT(killed, 0) << "no rebuild was still running when killed";
  std::cout << "[ kills    ] " << killed << " rebuilds killed while they ran\n";
}

}  // namespace
}  // namespace zhuvi::tool::test
