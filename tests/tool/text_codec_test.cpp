/*
 * Checks the tool's text conversions: phrases to escaped lines and back, UTF-8 or Windows-1251
 * input to Windows-1251 bytes, line breaks for memo and display text, and encoding names. A table
 * and a seeded random loop both send phrases through EscapePhrase and then UnescapeLine, so the
 * two must stay inverses. The decoding tests use strings of their own and check DecodeText's
 * returned flag before the bytes or the message.
 */
#include "tool/text_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "text/cp1251.h"
#include "tool_test_support.h"

namespace zhuvi::tool {
namespace {

using test::W;

struct EscapeCase {
  std::string phrase;
  std::string line;
};

// Only the pair CR LF becomes the short \n; a CR or LF alone is written as its hex code. In
// "\r\r\n" the first CR is alone and gives \x0D, then the pair gives \n.
TEST(EscapeTest, PhrasesAndTheirLines) {
  const EscapeCase cases[] = {
      {"", " "},
      {"a\\b", "a\\\\b"},
      {"\r\n", "\\n"},
      {"one\r\ntwo\r\n", "one\\ntwo\\n"},
      {"a\rb", "a\\x0Db"},
      {"a\nb", "a\\x0Ab"},
      {"\n\r", "\\x0A\\x0D"},
      {"\r\r\n", "\\x0D\\n"},
      {"\x98", "\\x98"},
      {"\\n", "\\\\n"},
      {W("D:\\TEMP ?"), W("D:\\\\TEMP ?")},
      {"tab\there", "tab\there"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapePhrase(c.phrase), c.line) << c.line;
    const std::string back = UnescapeLine(c.line);
    // The empty phrase comes back as one blank, which squeezing stores as nothing.
    EXPECT_EQ(back, c.phrase.empty() ? " " : c.phrase) << c.line;
  }
}

// A backslash is replaced only where a complete escape follows, and \x needs two hex digits, in
// either case.
TEST(EscapeTest, BackslashesOfOrdinaryTextStay) {
  EXPECT_EQ(UnescapeLine("D:\\TEMP"), "D:\\TEMP");
  EXPECT_EQ(UnescapeLine("end\\"), "end\\");
  EXPECT_EQ(UnescapeLine("\\x4"), "\\x4");
  EXPECT_EQ(UnescapeLine("\\xZ1"), "\\xZ1");
  EXPECT_EQ(UnescapeLine("\\t\\r"), "\\t\\r");
  EXPECT_EQ(UnescapeLine("\\x4a\\x4A"), "JJ");
}

TEST(EscapeTest, EveryPhraseComesBackFromItsLine) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    // The length runs from 1 to 12, since an empty phrase would come back as a blank and fail the
    // comparison.
    std::string phrase(random() % 12 + 1, ' ');
    for (char& b : phrase) {
      // Any byte but the separator, with line-break and backslash bytes often.
      const unsigned pick = random() % 8;
      b = pick == 0   ? '\r'
          : pick == 1 ? '\n'
          : pick == 2 ? '\\'
                      : static_cast<char>(random() % 255 + 1);
      if (b == '\x01') b = 'x';
    }
    const std::string line = EscapePhrase(phrase);
    ASSERT_EQ(line.find('\n'), std::string::npos);
    ASSERT_EQ(line.find('\r'), std::string::npos);
    ASSERT_EQ(UnescapeLine(line), phrase);
  }
}

TEST(DecodeTest, Utf8) {
  std::string out, error;
  ASSERT_TRUE(DecodeText("Привет, Ёж!", Encoding::kUtf8, out, error));
  EXPECT_EQ(out, "\xCF\xF0\xE8\xE2\xE5\xF2, \xA8\xE6!");
  // Characters that Windows-1251 cannot hold become '?'.
  ASSERT_TRUE(
      DecodeText("a\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80z", Encoding::kUtf8, out, error));
  // A character without a code gives one '?', however many bytes it took, while the euro sign has
  // its own code, 0x88.
  EXPECT_EQ(out, "a\x88??z");
}

TEST(DecodeTest, InvalidUtf8NamesTheColumn) {
  // Columns count from 1 and name the first byte of the bad sequence: the surrogate after "x" is
  // at 2.
  const std::pair<std::string, int> cases[] = {
      {"ab\xD0", 3},                        // cut short
      {"\xC0\x80", 1},                      // overlong
      {"x\xED\xA0\x80", 2},                 // a surrogate
      {"\xFF", 1},          {"ok\x80", 3},  // a lone continuation byte
  };
  for (const auto& [bytes, column] : cases) {
    std::string out, error;
    EXPECT_FALSE(DecodeText(bytes, Encoding::kUtf8, out, error));
    EXPECT_NE(error.find("column " + std::to_string(column)), std::string::npos) << error;
    EXPECT_NE(error.find("not valid UTF-8"), std::string::npos) << error;
  }
}

TEST(DecodeTest, Windows1251TakesEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string out, error;
  ASSERT_TRUE(DecodeText(all, Encoding::kWindows1251, out, error));
  EXPECT_EQ(out, all);
  // And UTF-8 gives the same bytes for the same characters, U+0098 for 0x98.
  ASSERT_TRUE(DecodeText(Cp1251ToUtf8(all), Encoding::kUtf8, out, error));
  EXPECT_EQ(out, all);
}

TEST(DecodeTest, DecomposedLettersAreStoredComposed) {
  std::string out, error;
  // и + combining breve, е + combining diaeresis, і + combining diaeresis.
  ASSERT_TRUE(DecodeText("\xD0\xB8\xCC\x86 \xD0\xB5\xCC\x88 \xD1\x96\xCC\x88", Encoding::kUtf8, out,
                         error));
  EXPECT_EQ(out, W("й ё ї"));
}

TEST(TextTest, MemoTextHasCrLfLineBreaks) {
  EXPECT_EQ(ToMemoText("a\nb"), "a\r\nb");
  EXPECT_EQ(ToMemoText("a\r\nb\n"), "a\r\nb\r\n");
  EXPECT_EQ(PhraseForDisplay("a\r\nb"), "a\nb");
  // The literal is split because a hex escape takes in all hex digits that follow: "\x01a" would
  // be the single byte 0x1A.
  EXPECT_EQ(QuotedPhrase(std::string("\x01") + "a\r\n"), "\"\\x01a\\n\"");
  EXPECT_EQ(QuotedPhrase(""), "\"\"");
}

TEST(TextTest, EncodingNames) {
  EXPECT_EQ(ParseEncoding("UTF-8"), Encoding::kUtf8);
  EXPECT_EQ(ParseEncoding("windows-1251"), Encoding::kWindows1251);
  EXPECT_EQ(ParseEncoding("CP1251"), Encoding::kWindows1251);
  EXPECT_FALSE(ParseEncoding("koi8-r"));
}

}  // namespace
}  // namespace zhuvi::tool
