#include "text/cp1251.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zhuvi {
namespace {

TEST(Cp1251, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp1251Strict(Cp1251ToUtf8(all)), all);
  // The unassigned byte stands for U+0098 both ways, as on Windows.
  EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");
}

TEST(Cp1251, KnownLetters) {
  EXPECT_EQ(Utf8ToCp1251("ЖУВИ Ёё Ґґ Її Єє Іі Ўў №"),
            "\xC6\xD3\xC2\xC8 \xA8\xB8 \xA5\xB4 \xAF\xBF \xAA\xBA \xB2\xB3 \xA1\xA2 \xB9");
  EXPECT_EQ(Cp1251ToUtf8("\xC0\xFF\x85\x96"), "Ая…–");
}

TEST(Cp1251, UnrepresentableBecomesQuestionMark) {
  size_t missing = 0;
  EXPECT_EQ(Utf8ToCp1251("a😀b中c", &missing), "a?b?c");
  EXPECT_EQ(missing, 2u);
  EXPECT_EQ(Utf8ToCp1251("bad\xFF\xC3"), "bad??");
  EXPECT_FALSE(Utf8ToCp1251Strict("中").has_value());
  EXPECT_FALSE(Utf8ToCp1251Strict("\xC3").has_value());
  EXPECT_FALSE(Utf8ToCp1251Strict("\xC0\x80").has_value());  // overlong
}

// Text is composed (NFC) before it is converted. The expected bytes are
// Python's unicodedata.normalize("NFC", ...) encoded to Windows-1251 with '?'.
struct ComposedCase {
  const char* name;
  const char* utf8;
  const char* cp1251;
};

class Composed : public ::testing::TestWithParam<ComposedCase> {};

TEST_P(Composed, GivesTheLettersOfTheComposedForm) {
  EXPECT_EQ(Utf8ToCp1251(GetParam().utf8), GetParam().cp1251);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Composed,
    ::testing::Values(
        ComposedCase{"ShortI", "\xD0\xB8\xCC\x86", "\xE9"},                   // и + breve
        ComposedCase{"CapitalYo", "\xD0\x95\xCC\x88", "\xA8"},                // Е + diaeresis
        ComposedCase{"UkrainianYi", "\xD1\x96\xCC\x88", "\xBF"},              // і + diaeresis
        ComposedCase{"ShortU", "\xD0\xA3\xCC\x86", "\xA1"},                   // У + breve
        ComposedCase{"MacedonianGje", "\xD0\xB3\xCC\x81", "\x83"},            // г + acute
        ComposedCase{"MarkBelowFirst", "\xD0\xB8\xCC\xA3\xCC\x86", "\xE9?"},  // reordered
        ComposedCase{"BlockedBySameClass", "\xD0\xB8\xCC\x81\xCC\x86", "\xE8??"},
        ComposedCase{"KelvinSign", "\xE2\x84\xAA", "K"},
        ComposedCase{"GreekQuestionMark", "\xCD\xBE", ";"},
        ComposedCase{"ExcludedFromComposition", "\xE0\xA5\x98", "??"},  // क़ stays क + ़
        ComposedCase{"HangulJamo", "\xE1\x84\x80\xE1\x85\xA1", "?"},
        ComposedCase{"LoneMark", "\xCC\x86\xD0\xB8", "?\xE8"},
        ComposedCase{"AlreadyComposed", "\xD0\xB9\xD1\x91", "\xE9\xB8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text without a character that composing could change is converted in one
// pass; with one, it is composed first. A combining acute after a line feed
// composes with nothing and cannot be held, so appending it sends the text
// the long way and must add exactly "\n?" to what the short way gives.
TEST(Cp1251, OnePassGivesWhatComposingGives) {
  const std::vector<std::string> pieces = {"a",
                                           "Z",
                                           " ",
                                           "\xD0\x9F",
                                           "\xD1\x8F",
                                           "\xD0\x81",
                                           "\xE2\x82\xAC",
                                           "\xE2\x84\x96",
                                           "\xC2\xA0",
                                           "\xF0\x9F\x98\x80",
                                           "\xC0\x80",
                                           "\xC1\xBF",
                                           "\xC2",
                                           "\xE2\x82",
                                           "\x80",
                                           "\xFF",
                                           "\xED\xA0\x80",
                                           "\xC3\xA9",
                                           "\xD2\x91",
                                           "\x01"};
  std::mt19937 random(2718);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int n = static_cast<int>(random() % 12);
    for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
    size_t shortMissing = 0, longMissing = 0;
    const std::string shortWay = Utf8ToCp1251(text, &shortMissing);
    const std::string longWay = Utf8ToCp1251(text + "\n\xCC\x81", &longMissing);
    EXPECT_EQ(longWay, shortWay + "\n?") << round;
    EXPECT_EQ(longMissing, shortMissing + 1) << round;
    // The checked conversion: the same bytes for valid text, the offset of
    // the first malformed sequence otherwise, either way.
    for (const std::string& given : {text, text + "\n\xCC\x81", "\xCC\x81" + text}) {
      size_t firstBad = std::string::npos;
      for (size_t i = 0; i < given.size() && firstBad == std::string::npos;) {
        const size_t at = i;
        char32_t ignored;
        if (!DecodeUtf8(given, i, ignored)) firstBad = at;
      }
      std::string checked;
      size_t missing = 0, malformedAt = 0;
      const bool valid = Utf8ToCp1251Checked(given, checked, &missing, &malformedAt);
      EXPECT_EQ(valid, firstBad == std::string::npos) << round;
      if (valid) {
        size_t expectedMissing = 0;
        EXPECT_EQ(checked, Utf8ToCp1251(given, &expectedMissing)) << round;
        EXPECT_EQ(missing, expectedMissing) << round;
      } else {
        EXPECT_EQ(malformedAt, firstBad) << round;
      }
    }
  }
}

}  // namespace
}  // namespace zhuvi
