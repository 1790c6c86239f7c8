/*
 * Converts between Windows-1251 and UTF-8 both ways; for what does not fit, the plain conversion
 * gives '?' and the strict one no value.
 */
#include "cp1251.h"

#include <gtest/gtest.h>

namespace zhuvi {
namespace {

TEST(Cp1251, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) {
    // Windows-1251 assigns no character to 0x98.
    if (b != 0x98) all += static_cast<char>(b);
  }
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp1251Strict(Cp1251ToUtf8(all)), all);
}

TEST(Cp1251, KnownLetters) {
  EXPECT_EQ(Utf8ToCp1251("ЖУВИ Ёё Ґґ Її Єє Іі Ўў №"),
            "\xC6\xD3\xC2\xC8 \xA8\xB8 \xA5\xB4 \xAF\xBF \xAA\xBA \xB2\xB3 \xA1\xA2 \xB9");
  EXPECT_EQ(Cp1251ToUtf8("\xC0\xFF\x85\x96"), "Ая…–");
}

TEST(Cp1251, UnrepresentableBecomesQuestionMark) {
  EXPECT_EQ(Utf8ToCp1251("a😀b中c"), "a?b?c");
  // 0xFF never occurs in UTF-8 and 0xC3 lacks its continuation byte: one '?' each.
  EXPECT_EQ(Utf8ToCp1251("bad\xFF\xC3"), "bad??");
  EXPECT_FALSE(Utf8ToCp1251Strict("中").has_value());
  EXPECT_FALSE(Utf8ToCp1251Strict("\xC3").has_value());
  EXPECT_FALSE(Utf8ToCp1251Strict("\xC0\x80").has_value());  // overlong
}

}  // namespace
}  // namespace zhuvi
