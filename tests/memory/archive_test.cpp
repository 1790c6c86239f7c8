// The archive: its header, the squeezing writer and the tail reader.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

struct SqueezeCase {
  const char* name;
  std::string text;
  std::string written;
  int32_t length;
};

void PrintTo(const SqueezeCase& c, std::ostream* os) {
  *os << c.name;
}

class Squeezing : public ::testing::TestWithParam<SqueezeCase> {};

TEST_P(Squeezing, WritesTheSqueezedBytesAndCountsThem) {
  const auto& c = GetParam();
  Files files(Header());
  PhraseMemory memory(files.fs);
  memory.OpenArchive();
  memory.WriteSeparator();
  memory.State().WorkText = c.text;
  memory.WritePhraseText();
  memory.CloseArchive();
  EXPECT_EQ(files.Arx(), Header() + "\x01" + c.written);
  EXPECT_EQ(memory.State().PhraseLength, c.length);
  EXPECT_EQ(static_cast<size_t>(c.length), c.written.size());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Squeezing,
    ::testing::Values(
        SqueezeCase{"BlanksAndBangs", W("да   нет!!!"), W("да нет!"), 7},
        SqueezeCase{"LineBreaksStay", "\r\n\r\n", "\r\n\r\n", 4},
        SqueezeCase{"BlanksBeforeLineBreak", W("да  \r\n"), W("да \r\n"), 5},
        SqueezeCase{"TrailingBlankDropped", W("привет!!! "), W("привет!"), 7},
        SqueezeCase{"DoubledControls", "\r\r\n\n", "\r\n", 2},
        SqueezeCase{"ThreeDots", "...", ".", 1},
        SqueezeCase{"DotsBetweenLetters", "a..b", "a.b", 3},
        SqueezeCase{"AlternatingNotSqueezed", " . .", " . .", 4},
        SqueezeCase{"LettersNeverSqueezed", W("ааа"), W("ааа"), 3},
        SqueezeCase{"DigitsNeverSqueezed", "1000", "1000", 4},
        SqueezeCase{"QuestionMarksStay", "??", "??", 2},
        SqueezeCase{"OnlyBlanksBecomeEmpty", "  ", "", 0}, SqueezeCase{"Empty", "", "", 0},
        SqueezeCase{"SlashIsSqueezedColonIsNot", "//::", "/::", 3},
        SqueezeCase{"ZeroBytesSqueezed", std::string("a\0\0b", 4), std::string("a\0b", 3), 3},
        // A 0x01 would read back as a phrase boundary: it is left out, alone or in a run.
        SqueezeCase{"SeparatorByteLeftOut",
                    "ab\x01"
                    "cd",
                    "abcd", 4},
        SqueezeCase{"SeparatorRunLeftOut",
                    "a\x01\x01\x01"
                    "b",
                    "ab", 2},
        SqueezeCase{"SeparatorOnlyText", "\x01", "", 0},
        // It goes before the squeeze: the run it split is one run, so that
        // teaching what was stored stores it again unchanged.
        SqueezeCase{"SeparatorBetweenARun",
                    "x,\x01,y"
                    " \x01 ",
                    "x,y", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WritePhraseText, LongTextsAreWrittenWhole) {
  for (const size_t n : {255u, 256u, 300u, 5000u}) {
    Files files(Header());
    PhraseMemory memory(files.fs);
    memory.OpenArchive();
    memory.WriteSeparator();
    memory.State().WorkText.assign(n, '\xE0');
    memory.WritePhraseText();
    memory.CloseArchive();
    EXPECT_EQ(memory.State().PhraseLength, static_cast<int32_t>(n));
    EXPECT_EQ(files.Arx().size(), 102 + n);
  }
}

TEST(WritePhraseText, SeparatorInTextKeepsSpeakersApart) {
  // Without the mend the 0x01 would split the program's phrase in two, and the
  // tail would show the second half as the human's answer.
  Files files(Header());
  PhraseMemory memory(files.fs);
  TeachCommand(memory, W("раз\x01два"), W("ответ"));
  memory.OpenArchive();
  memory.ReadTail();
  EXPECT_EQ(memory.State().PreviousPhrase, W("раздва"));
  EXPECT_EQ(memory.State().LastPhrase, W("ответ"));
}

TEST(CreateArchive, WritesExactly101HeaderBytesWithoutSeparator) {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  memory.CreateArchive();
  const std::string arx = fs.Contents(kArchiveFileName);
  ASSERT_EQ(arx.size(), 101u);
  EXPECT_EQ(arx.find('\x01'), std::string::npos);
  EXPECT_EQ(arx, PhraseMemory::CreditText().substr(0, 101));
  EXPECT_GE(PhraseMemory::CreditText().size(), 101u);
  EXPECT_NE(ErrorOf([&] { memory.Archive(); }), "") << "CreateArchive left arx.pas open";
}

// --- ReadTail ---

struct Tail {
  std::string last, previous;
};

Tail ReadTailOf(const std::string& arx, int64_t startAt = -1) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, arx);
  PhraseMemory memory(fs);
  memory.OpenArchive();
  if (startAt >= 0) memory.Archive().Seek(startAt);
  memory.ReadTail();
  EXPECT_EQ(memory.Archive().Position(), static_cast<int64_t>(arx.size()));
  return {memory.State().LastPhrase, memory.State().PreviousPhrase};
}

TEST(ReadTail, ThreeSeparatorsInWindowGiveLastTwoPhrasesWhole) {
  const std::string arx =
      Header() + "\x01" + std::string(400, 'a') + "\x01" + "first" + "\x01" + "second\r\nline";
  const Tail t = ReadTailOf(arx);
  EXPECT_EQ(t.previous, "first");
  EXPECT_EQ(t.last, "second\r\nline");
}

TEST(ReadTail, LongLastPhraseGivesItsLast530Bytes) {
  std::string phrase;
  for (int i = 0; i < 600; ++i) phrase += static_cast<char>('a' + i % 26);
  const Tail t = ReadTailOf(Header() + "\x01" + phrase);
  EXPECT_EQ(t.last, phrase.substr(70));
  EXPECT_EQ(t.previous, "");
}

TEST(ReadTail, WindowStartingInsideHeaderYieldsHeaderEnd) {
  // 600 bytes: header, separator, a phrase of 498 bytes; the window starts at 70.
  std::string header;
  for (int i = 0; i < 101; ++i) header += static_cast<char>('A' + i % 26);
  const std::string phrase(498, 'z');
  const Tail t = ReadTailOf(header + "\x01" + phrase);
  EXPECT_EQ(t.previous, header.substr(70));
  EXPECT_EQ(t.previous.size(), 31u);
  EXPECT_EQ(t.last, phrase);
}

TEST(ReadTail, SeparatorAtWindowStartLeavesPreviousEmpty) {
  const std::string arx =
      Header() + "\x01" + std::string(200, 'b') + "\x01" + std::string(529, 'c');
  const Tail t = ReadTailOf(arx);
  EXPECT_EQ(t.previous, "");
  EXPECT_EQ(t.last, std::string(529, 'c'));
}

TEST(ReadTail, WindowEdges) {
  // 530 bytes or less: the read starts where the archive stands.
  const std::string small = Header() + "\x01" + "one" + "\x01" + "two";
  EXPECT_EQ(ReadTailOf(small, 0).previous, "one");
  EXPECT_EQ(ReadTailOf(small, static_cast<int64_t>(small.size())).last, "");
  const std::string exactly530 = Header() + "\x01" + std::string(428, 'q');
  ASSERT_EQ(exactly530.size(), 530u);
  EXPECT_EQ(ReadTailOf(exactly530, static_cast<int64_t>(exactly530.size())).last, "");
  // 531 bytes: the window starts at position 1, inside the header.
  const std::string just531 = Header() + "\x01" + std::string(429, 'q');
  const Tail t = ReadTailOf(just531, static_cast<int64_t>(just531.size()));
  EXPECT_EQ(t.last, std::string(429, 'q'));
  EXPECT_EQ(t.previous, Header().substr(1));
}

TEST(ReadTail, EmptyLastPhraseAndRepeatedCalls) {
  const std::string arx = Header() + "\x01" + std::string(600, 'x') + "\x01" + "mid" + "\x01";
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, arx);
  PhraseMemory memory(fs);
  memory.OpenArchive();
  memory.ReadTail();
  EXPECT_EQ(memory.State().LastPhrase, "");
  EXPECT_EQ(memory.State().PreviousPhrase, "mid");
  memory.ReadTail();  // the same two phrases again
  EXPECT_EQ(memory.State().LastPhrase, "");
  EXPECT_EQ(memory.State().PreviousPhrase, "mid");
}

// Positions are 32-bit: an exchange (two separators and two phrases) or a
// probe (one of each) that would take the archive past 2^31 - 1 bytes does
// not fit, and one that ends exactly there does.
TEST(ArchivePositions, PhrasesFitUpToTheLastPosition) {
  constexpr int64_t kLast = kArchivePositionLimit;
  struct Case {
    int64_t size, first, second;
    bool fits;
  } cases[] = {
      {101, 10, 10, true},
      {kLast - 22, 10, 10, true},
      {kLast - 21, 10, 10, false},
      {kLast - 11, 10, -1, true},
      {kLast - 10, 10, -1, false},
      {101, int64_t{1} << 31, 0, false},
      {101, 1100000000, 1100000000, false},
      {kLast, 0, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhrasesFit(c.size, c.first, c.second), c.fits)
        << c.size << " + " << c.first << " + " << c.second;
  }
  static_assert(kArchivePositionLimit == 2147483647);
}

// Text that does not fit is the person's to shorten, not a failure of the
// disk: the programs say so in their own words (the tool exits as for bad
// input).
TEST(ArchivePositions, TextThatDoesNotFitIsRefusedForAShorterOne) {
  const std::string text(10, 'a');
  EXPECT_EQ(ErrorOf([&] { RefuseWhatDoesNotFit(kArchivePositionLimit - 11, text); }), "");
  EXPECT_EQ(RemedyOf([&] { RefuseWhatDoesNotFit(kArchivePositionLimit - 10, text); }),
            Remedy::kShorterText);
  EXPECT_EQ(ErrorOf([&] { RefuseWhatDoesNotFit(kArchivePositionLimit - 22, text, &text); }), "");
  EXPECT_EQ(RemedyOf([&] { RefuseWhatDoesNotFit(kArchivePositionLimit - 21, text, &text); }),
            Remedy::kShorterText);
  EXPECT_EQ(ErrorOf([&] { RefuseWhatDoesNotFit(kArchivePositionLimit - 21, text, &text); }),
            "arx.pas: store the exchange: the text is too long: the archive would pass 2 GiB, the "
            "most its positions can reach; nothing was stored");
}

}  // namespace
}  // namespace zhuvi::test
