#include <gtest/gtest.h>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

// The value after "name: " on the output line that starts with it.
std::string Field(const std::string& out, const std::string& name) {
  for (const auto& line : Lines(out)) {
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  return "<no " + name + ">";
}

class AskTest : public ::testing::Test {
 protected:
  // Archive: header, раз, привет, пока, раз. The stored привет follows раз
  // and is answered by пока.
  void SetUp() override {
    WindowSession(fs_, {{W("раз"), W("привет")}, {W("пока"), W("раз")}});
    arx_ = fs_.Contents(kArchiveFileName);
    fc_ = fs_.Contents(kIndexFileName);
  }
  void ExpectFilesUnchanged() {
    EXPECT_EQ(fs_.Contents(kArchiveFileName), arx_);
    EXPECT_EQ(fs_.Contents(kIndexFileName), fc_);
  }
  int32_t PositionOf(const std::string& text) { return static_cast<int32_t>(arx_.find(W(text))); }
  MemoryFileSystem fs_;
  std::string arx_, fc_;
};

TEST_F(AskTest, AnswersAsF1AndStoresNothing) {
  const Result r = Tool(fs_, {"ask", "привет"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "пока\n");
  ExpectFilesUnchanged();
  // Words are joined by blanks. Nothing matching writes nothing to standard
  // output, says so on standard error and exits with a status of its own.
  const Result none = Tool(fs_, {"ask", "совсем", "другое"});
  EXPECT_EQ(none.code, 3);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "zhuvi-tool: ask: no stored reply matches \"совсем другое\"\n");
  ExpectFilesUnchanged();
}

// A text that loses characters on its way in is answered with a warning;
// --strict refuses it.
TEST_F(AskTest, LostCharactersAreSaid) {
  Result r = Tool(fs_, {"ask", "привет ☕"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "zhuvi-tool: ask: TEXT: 1 character that Windows-1251 cannot hold became ? (the "
            "first at column 8)\n");
  r = Tool(fs_, {"--strict", "ask", "привет ☕"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  ExpectFilesUnchanged();
}

// "привет!" is matched by the window one byte before the probe's end: its
// last 8 bytes, "з" SEPARATOR "привет", are the stored привет's ending; the
// 9th byte before differs (the header's last byte against "а" of пока).
TEST_F(AskTest, ExplainNamesDepthWindowReplyAndPhrase) {
  const Result r = Tool(fs_, {"ask", "--explain", "привет!!"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "пока");
  EXPECT_EQ(Field(r.out, "depth").substr(0, 6), "2 of 7");
  EXPECT_EQ(Field(r.out, "window").substr(0, 28), "shift 1 of the 6 windows tri");
  EXPECT_EQ(Field(r.out, "matched ending"), "\"з\\x01привет\"");
  EXPECT_EQ(Field(r.out, "reply position"), std::to_string(PositionOf("\x01пока") + 1));
  const int32_t phrase = PositionOf("\x01привет") + 1;
  EXPECT_EQ(Field(r.out, "matched phrase"), "\"привет\" (positions " + std::to_string(phrase) +
                                                " to " + std::to_string(phrase + 5) + ")");
  ExpectFilesUnchanged();
  // The explanation does not change the answer.
  EXPECT_EQ(Tool(fs_, {"ask", "привет!!"}).out, "пока\n");
}

TEST_F(AskTest, ExplainWithoutAMatch) {
  const Result r = Tool(fs_, {"ask", "--explain", "xyz"});
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.out,
            "depth: 0 (no stored ending matches in the 2 windows tried; the answer is "
            "empty)\n");
  EXPECT_EQ(r.err, "zhuvi-tool: ask: no stored reply matches \"xyz\"\n");
  ExpectFilesUnchanged();
}

// The header's last bytes are indexed as the phrase before the first one.
TEST(AskHeaderTest, ExplainNamesTheHeader) {
  MemoryFileSystem fs = NewFiles();
  const std::string header = fs.Contents(kArchiveFileName);
  WindowSession(fs, {{"first", "second"}});
  const std::string tail = U(header.substr(kArchiveHeaderLength - 10));
  const Result r = Tool(fs, {"--encoding", "utf-8", "ask", "--explain", "--", tail});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Lines(r.out)[0], "first");
  EXPECT_EQ(Field(r.out, "reply position"), "102");
  EXPECT_NE(Field(r.out, "matched phrase").find("header"), std::string::npos) << r.out;
}

TEST_F(AskTest, RefusedAtTheSizeLimit) {
  std::string full = arx_ + "\x01" + std::string(ArchiveSizeLimit - arx_.size() - 1, 'a');
  ASSERT_EQ(full.size(), static_cast<size_t>(ArchiveSizeLimit));
  fs_.SetContents(kArchiveFileName, full);
  const Result r = Tool(fs_, {"ask", "привет"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("size limit"), std::string::npos) << r.err;
  EXPECT_EQ(fs_.Contents(kArchiveFileName), full);
  // One byte less is still answered.
  full.pop_back();
  fs_.SetContents(kArchiveFileName, full);
  EXPECT_EQ(Tool(fs_, {"ask", "привет"}).code, 0);
}

TEST_F(AskTest, BadText) {
  EXPECT_EQ(Tool(fs_, {"ask"}).code, 2);
  const Result r = Tool(fs_, {"ask", "\xD0"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not valid UTF-8"), std::string::npos);
  ExpectFilesUnchanged();
}

// --encoding names the data's encoding only: the argument is read as the
// locale writes it (UTF-8 here) and the answer, a phrase on redirected
// output, comes in Windows-1251; on a terminal it follows the locale.
TEST_F(AskTest, TheArgumentFollowsTheLocaleAndTheAnswerTheData) {
  Result r = Tool(fs_, {"--encoding", "windows-1251", "ask", "привет"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, W("пока\n"));
  r = Tool(fs_, {"--encoding", "windows-1251", "ask", "привет"}, "", Terminals{false, true, true});
  EXPECT_EQ(r.out, "пока\n");
  // Windows-1251 bytes as an argument are not UTF-8 text, whatever the option.
  r = Tool(fs_, {"--encoding", "windows-1251", "ask", W("привет")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("not valid UTF-8"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zhuvi::tool::test
