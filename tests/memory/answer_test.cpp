// Answer selection: the windows at the archive's end and the best match.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

// An archive with two stored replies and a last phrase of distinct bytes, and
// an index into which a test puts chains cut from windows at its end.
class Selection : public ::testing::Test {
 protected:
  const std::string last = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
  const std::string arx =
      Header() + "\x01" + W("ОТВЕТ Один") + "\x01" + "reply two" + "\x01" + last;
  const int32_t replyOne = 102;
  const int32_t replyTwo = 102 + 10 + 1;
  Files files{arx};
  PhraseMemory memory{files.fs};

  void SetUp() override {
    memory.OpenArchive();
    memory.OpenIndex();
  }

  // Inserts the first `depth` keys of window `shift` with the reply position.
  void Put(int shift, int depth, int32_t reply) {
    const auto keys = KeysOf(arx.substr(arx.size() - 28 - shift, 28));
    auto& s = memory.State();
    std::copy(keys.begin(), keys.end(), s.Keys);
    s.ChainLength = static_cast<uint8_t>(depth);
    s.ChainLevel = 1;
    s.ReplyStart = reply;
    memory.InsertChain();
  }

  std::string Answer(int32_t phraseLength) {
    memory.State().PhraseLength = phraseLength;
    memory.SelectAnswer();
    return memory.State().WorkText;
  }
};

TEST_F(Selection, NewIndexGivesEmptyReply) {
  EXPECT_EQ(Answer(40), "");
  EXPECT_EQ(memory.State().BestLevel, 0);
  EXPECT_EQ(memory.State().BestReplyPos, 101);
}

struct WindowCase {
  int32_t phraseLength;
  int windows;
  int32_t raisedTo;
};

void PrintTo(const WindowCase& c, std::ostream* os) {
  *os << c.phraseLength;
}

class WindowCount : public Selection, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(WindowCount, LastWindowReachedAndNoFurther) {
  const auto c = GetParam();
  Put(c.windows - 1, 1, replyOne);  // found by the last window
  Put(c.windows, 2, replyTwo);      // deeper, but one window too far back
  EXPECT_EQ(Answer(c.phraseLength), W("ОТВЕТ Один"));
  EXPECT_EQ(memory.State().BestLevel, 1);
  EXPECT_EQ(memory.State().PhraseLength, c.raisedTo);
}

INSTANTIATE_TEST_SUITE_P(ByPhraseLength, WindowCount,
                         ::testing::Values(WindowCase{-3, 1, 2}, WindowCase{0, 1, 2},
                                           WindowCase{1, 1, 2}, WindowCase{2, 1, 2},
                                           WindowCase{3, 2, 3}, WindowCase{15, 14, 15},
                                           WindowCase{16, 15, 16}, WindowCase{500, 15, 500}),
                         [](const auto& info) {
                           const int32_t n = info.param.phraseLength;
                           return "Length" +
                                  (n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n));
                         });

TEST_F(Selection, DepthBeatsShift) {
  Put(0, 1, replyOne);
  Put(5, 2, replyTwo);
  EXPECT_EQ(Answer(40), "reply two");
  EXPECT_EQ(memory.State().BestLevel, 2);
}

TEST_F(Selection, SmallerShiftWinsATie) {
  Put(4, 3, replyTwo);
  Put(2, 3, replyOne);
  EXPECT_EQ(Answer(40), W("ОТВЕТ Один"));  // the capitals come back as stored
  EXPECT_EQ(memory.State().BestLevel, 3);
}

TEST_F(Selection, ReplyAtOrBeyondArchiveEndIsPassedOver) {
  const auto size = static_cast<int32_t>(arx.size());
  Put(0, 7, size);
  Put(1, 6, size + 40);
  Put(3, 2, replyTwo);
  EXPECT_EQ(Answer(40), "reply two");
}

TEST_F(Selection, ReplyRunsToEndOfFileWhenItIsTheLastPhrase) {
  Put(0, 4, static_cast<int32_t>(arx.size() - last.size()));
  EXPECT_EQ(Answer(40), last);
}

TEST(SelectAnswer, HeaderOnlyArchiveAnswersEmpty) {
  Files files(Header());
  PhraseMemory memory(files.fs);
  memory.OpenArchive();
  memory.OpenIndex();
  memory.State().PhraseLength = 0;
  memory.SelectAnswer();
  EXPECT_EQ(memory.State().WorkText, "");
  EXPECT_EQ(memory.Archive().Position(), 101);
}

TEST(SelectAnswer, HumanEchoingTheProgramGetsItsOwnPhraseBack) {
  // The program's phrase was indexed pointing at the human's phrase, which
  // ends the same way: the reply is the human's phrase itself.
  Files files(Header());
  PhraseMemory memory(files.fs);
  EXPECT_EQ(TeachCommand(memory, W("Как дела, друг мой?"), W("Хорошо, друг мой?")),
            W("Хорошо, друг мой?"));
}

TEST(SelectAnswer, LearnsAnExchangeCaseInsensitively) {
  Files files(Header());
  PhraseMemory memory(files.fs);
  TeachCommand(memory, W("Здравствуй!"), W("Привет"));
  TeachCommand(memory, W("Как дела?"), W("Хорошо"));
  EXPECT_EQ(TeachCommand(memory, W("Что нового?"), W("ПРИВЕТ")), W("Как дела?"));
}

TEST(SelectAnswer, WindowObserverSeesEachWindowAndTheOnesThatRaisedTheMatch) {
  Files files(Header());
  PhraseMemory memory(files.fs);
  TeachCommand(memory, W("Как дела у тебя?"), W("Хорошо"));
  TeachCommand(memory, W("Что нового?"), W("Ничего"));
  const std::string plain = ProbeCommand(memory, W("ну, как дела у тебя?"));

  std::vector<int32_t> shifts;
  std::vector<int32_t> raised;
  memory.SetWindowObserver([&](int32_t shift, bool up) {
    shifts.push_back(shift);
    if (up) raised.push_back(shift);
    memory.Archive().Seek(0);  // it may read the archive: the selection seeks anew
  });
  EXPECT_EQ(ProbeCommand(memory, W("ну, как дела у тебя?")), plain);
  memory.SetWindowObserver(nullptr);
  ASSERT_EQ(shifts.size(), static_cast<size_t>(AnswerWindows(memory.State().PhraseLength)));
  for (size_t s = 0; s < shifts.size(); ++s) EXPECT_EQ(shifts[s], static_cast<int32_t>(s));
  ASSERT_FALSE(raised.empty());
  EXPECT_EQ(raised.front(), 0);  // the window at the end matches first
  EXPECT_EQ(plain, W("Хорошо"));
}

}  // namespace
}  // namespace zhuvi::test
