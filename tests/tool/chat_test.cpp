#include <gtest/gtest.h>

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
