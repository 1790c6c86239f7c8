#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

std::string Script(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& line : lines) s += line + "\n";
  return s;
}

// A line that loses characters is stored with a warning, or with --strict
// not at all.
TEST(ChatTest, LostCharactersAreSaid) {
  MemoryFileSystem fs;
  Result r = Tool(fs, {"chat"}, Script({"привет", "кофе ☕", "/quit"}));
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "zhuvi-tool: chat: in that line, 1 character that Windows-1251 cannot hold became ? "
            "(the first at column 6)\n");
  EXPECT_NE(fs.Contents(kArchiveFileName).find(W("\x01кофе ?")), std::string::npos);
  MemoryFileSystem strict;
  r = Tool(strict, {"--strict", "chat"}, Script({"привет", "кофе ☕", "/quit"}));
  ASSERT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("(--strict); nothing was stored"), std::string::npos) << r.err;
  EXPECT_EQ(strict.Contents(kArchiveFileName).find(W("кофе")), std::string::npos);
}

// On a terminal chat edits lines (the arrow keys move in them) and takes a
// line of any length, which a terminal's own line editing cuts at 4095 bytes
// (and inside a Cyrillic letter).
TEST(ChatTest, OnATerminalLinesAreEditedAndOfAnyLength) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  std::string letters;
  for (int i = 0; i < 3000; ++i) letters += "ж";  // 6000 bytes
  int code = -1;
  const std::string shown =
      RunOnTerminal({"-C", dir.Path(), "chat"},
                    {"привет\r", letters + "\r", "abc\x1b[DX\r", "ok\r", "/quit\r"}, code);
  EXPECT_EQ(code, 0) << shown.substr(0, 2000);
  const Program exported = RunProgram({"-C", dir.Path(), "export"});
  const std::vector<std::string> phrases = Lines(exported.output);
  ASSERT_EQ(phrases.size(), 4u) << exported.output.substr(0, 500);
  EXPECT_EQ(phrases[0], "привет");
  EXPECT_EQ(phrases[1], letters);
  EXPECT_EQ(phrases[2], "abXc");  // X typed after one step left
  EXPECT_EQ(phrases[3], "ok");
}

#ifndef _WIN32
// Sets an environment variable (or unsets it, for nullptr) while alive.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~ScopedVariable() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// The lines typed in one chat are there in the next, with the editor's
// "previous line" key (Ctrl-P), kept in $XDG_STATE_HOME/zhuvi, else (a
// relative one does not count) in ~/.local/state/zhuvi.
TEST(ChatTest, OnATerminalTheHistoryIsKeptBetweenRuns) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  for (const bool xdg : {true, false}) {
    SCOPED_TRACE(xdg ? "XDG_STATE_HOME" : "HOME");
    TempDir dir, home;
    const std::filesystem::path file =
        (xdg ? home / "state" : home / ".local" / "state") / "zhuvi" / "chat_history";
    const std::string state = (home / "state").string();
    const ScopedVariable stateVariable("XDG_STATE_HOME", xdg ? state.c_str() : "state");
    const ScopedVariable homeVariable("HOME", home.Path().c_str());
    int code = -1;
    std::string shown =
        RunOnTerminal({"-C", dir.Path(), "chat"}, {"привет\r", "как дела\r", "/quit\r"}, code);
    ASSERT_EQ(code, 0) << shown;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    // Ctrl-P three times: "/quit", "как дела", "привет".
    shown = RunOnTerminal({"-C", dir.Path(), "chat"},
                          {"\x10\x10\r", "\x10\x10\x10\x10\r", "/quit\r"}, code);
    ASSERT_EQ(code, 0) << shown;
    const std::vector<std::string> phrases = Lines(RunProgram({"-C", dir.Path(), "export"}).output);
    EXPECT_EQ(phrases, (std::vector<std::string>{"привет", "как дела", "как дела", "привет"}))
        << shown;
  }
}

// A stored phrase holding an escape sequence (ESC [ 2 J clears the screen)
// is shown with its control bytes escaped on a terminal, by chat, ask and
// export; through a pipe it comes byte for byte.
TEST(ChatTest, OnATerminalStoredControlBytesAreShownEscaped) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const TempFile text("Привет\n\x1b[2Jэкран\x07\\x0Dскрыто\n");  // a CR, escaped
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", text.Path()}).code, 0);
  const std::string escaped = "\\x1B[2Jэкран\\x07\\x0Dскрыто";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> typed;
  } const cases[] = {
      {{"ask", "Привет"}, {}},
      {{"export"}, {}},
      {{"chat"}, {"/probe Привет\r", "/quit\r"}},
      {{"forget", "--last", "1", "--dry-run"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> args = {"-C", dir.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    int code = -1;
    const std::string shown = RunOnTerminal(args, c.typed, code);
    EXPECT_EQ(code, 0) << shown;
    EXPECT_NE(shown.find(escaped), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\x1b[2J"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
  }
  const std::string phrase = "\x1b[2Jэкран\x07\rскрыто";
  EXPECT_EQ(RunProgram({"-C", dir.Path(), "ask", "Привет"}).output, phrase + "\n");
  EXPECT_EQ(RunProgram({"-C", dir.Path(), "export"}).output,
            "Привет\n\x1b[2Jэкран\x07\\x0Dскрыто\n");
}
#endif

// A session on new files: the index is too small for the show handler to
// answer, so the program has no line and the person gives it one.
TEST(ChatTest, FollowsTheWindowsSemantics) {
  MemoryFileSystem fs;
  const Result r = Tool(fs, {"chat"},
                        Script({
                            "/probe как дела",   // F1 before any Esc
                            "привет",            // the line the program should have said
                            "/fix привет всем",  // corrected before it is answered
                            "здравствуй",        // Esc: stored; no answer is found
                            "как дела",          // the program's line again
                            "хорошо",            // Esc
                            "",                  // an empty answer stores nothing
                            "привет всем",       // the program's line
                            "/probe",            // F1 on the program's own line
                            "/rebuild",
                            "пока",           // the answer to хорошо is empty again
                            "//до свидания",  // a leading / is typed twice
                            "/quit",
                        }));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The same events straight through the engine, in one program run.
  MemoryFileSystem expected;
  PhraseMemory memory(expected);
  zhuvi::test::StartUpCommand(memory);
  auto f1 = [&](const std::string& text) { return U(zhuvi::test::ProbeCommand(memory, W(text))); };
  auto esc = [&](const std::string& program, const std::string& human) {
    return U(zhuvi::test::TeachCommand(memory, W(program), W(human)));
  };
  EXPECT_EQ(f1("как дела"), "");
  EXPECT_EQ(esc("привет всем", "здравствуй"), "");
  EXPECT_EQ(esc("как дела", "хорошо"), "");
  EXPECT_EQ(f1("привет всем"), "здравствуй");
  EXPECT_EQ(zhuvi::test::RebuildCommand(memory), "");
  esc("пока", "/до свидания");
  EXPECT_EQ(fs.Contents(kArchiveFileName), expected.Contents(kArchiveFileName));
  EXPECT_EQ(fs.Contents(kIndexFileName), expected.Contents(kIndexFileName));

  EXPECT_NE(r.out.find("fewer than 53 records"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(no stored reply matches)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ЖУВИ would answer: здравствуй"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Index rebuilt: 4 phrases indexed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ЖУВИ: как дела\nЧЕЛОВЕК: хорошо\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ЖУВИ has no answer"), std::string::npos) << r.out;
}

// With a dialogue on file the session starts as the window does: the last
// exchange, then the program's answer to it.
TEST(ChatTest, StartsWithTheShowHandlersAnswer) {
  MemoryFileSystem fs;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 15; ++i) {
    pairs.push_back({"question number " + std::to_string(i % 3) + " here",
                     "answer number " + std::to_string(i) + " here"});
  }
  pairs.push_back({"last question", "question number 1 here"});
  WindowSession(fs, pairs);
  std::string answer;
  {
    PhraseMemory memory(fs);
    ASSERT_TRUE(zhuvi::test::ShowCommand(memory, answer));
  }
  ASSERT_FALSE(answer.empty());
  ASSERT_GT(fs.Contents(kArchiveFileName).size(), 530u);
  const std::string arx = fs.Contents(kArchiveFileName);
  const Result r = Tool(fs, {"chat"}, "/quit\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find(
                "The last exchange:\nЖУВИ: last question\nЧЕЛОВЕК: question number 1 here\nЖУВИ: " +
                answer + "\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx);

  // Answering it stores that answer as the program's phrase.
  ASSERT_EQ(Tool(fs, {"chat"}, "my reply\n").code, 0);  // the end of input ends it too
  EXPECT_EQ(fs.Contents(kArchiveFileName), arx + "\x01" + answer + "\x01my reply");
}

TEST(ChatTest, SizeLimitStoresNothing) {
  MemoryFileSystem fs = NewFiles();
  const std::string full = fs.Contents(kArchiveFileName) + "\x01" +
                           std::string(ArchiveSizeLimit - kArchiveHeaderLength - 1, 'a');
  fs.SetContents(kArchiveFileName, full);
  const Result r = Tool(fs, {"chat"}, Script({"program line", "human line", "/probe x", "/quit"}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(fs.Contents(kArchiveFileName), full);
  size_t refusals = 0;
  for (size_t at = 0; (at = r.out.find("at or above the size limit", at)) != std::string::npos;
       ++at) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 2u) << r.out;
}

TEST(ChatTest, BadLinesAndErrorsDoNotEndTheDialogue) {
  MemoryFileSystem fs;
  WindowSession(fs, {{"one two three four", "five six seven"}});
  auto nodes = Nodes(fs.Contents(kIndexFileName));
  nodes[1].Left = nodes[1].Right = 1;  // loops at the root: every walk fails until a rebuild
  fs.SetContents(kIndexFileName, NodesBytes(nodes));
  const Result r = Tool(fs, {"chat"},
                        Script({"\xD0", "/nonsense", "/fix", "the program", "first", "/rebuild",
                                "the program", "second", "/quit"}));
  EXPECT_EQ(r.code, 2);  // an input/output error happened on the way
  const auto errors = Lines(r.err);
  ASSERT_EQ(errors.size(), 2u) << r.err;
  EXPECT_NE(errors[0].find("not valid UTF-8"), std::string::npos);
  EXPECT_NE(errors[1].find("loop"), std::string::npos);
  EXPECT_NE(r.out.find("unknown command /nonsense"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("/fix needs"), std::string::npos) << r.out;
  // The failed Esc stopped at its first step, before it wrote anything; after
  // the rebuild the dialogue goes on.
  const std::string arx = fs.Contents(kArchiveFileName);
  EXPECT_EQ(arx.substr(arx.size() - 34),
            "\x01"
            "five six seven\x01the program\x01second");
  EXPECT_EQ(Tool(fs, {"check"}).code, 0);
}

}  // namespace
}  // namespace zhuvi::tool::test
