// The toolkit layer: memo text as Windows-1251 with CR LF, the gauge, keys.
#include "ui/toolkit.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QPlainTextEdit>

#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

TEST(MemoText, EveryPrintableByteAndCrLfReadsBackUnchanged) {
  std::string bytes;
  for (int b = 0x20; b <= 0xFF; ++b) {
    bytes += static_cast<char>(b);
    if (b % 16 == 0) bytes += "\r\n";
  }
  bytes += "\r\n\r\n";  // a text may end in line breaks
  QPlainTextEdit memo;
  SetMemoText(&memo, bytes);
  EXPECT_EQ(GetMemoText(&memo), bytes);
  EXPECT_EQ(memo.document()->blockCount(), 14 + 2 + 1);  // a line per break, and the last
}

TEST(MemoText, EmptyTextStaysEmpty) {
  QPlainTextEdit memo;
  SetMemoText(&memo, "abc");
  SetMemoText(&memo, "");
  EXPECT_EQ(GetMemoText(&memo), "");
}

TEST(MemoText, LoneCrAndLfComeBackAsCrLf) {
  QPlainTextEdit memo;
  SetMemoText(&memo, "a\rb\nc\r\n\n\rd");
  EXPECT_EQ(GetMemoText(&memo), "a\r\nb\r\nc\r\n\r\n\r\nd");
}

TEST(MemoText, CyrillicShowsAsUnicode) {
  QPlainTextEdit memo;
  SetMemoText(&memo, W("Ёжик, ЖУВИ!"));
  EXPECT_EQ(memo.toPlainText(), QString::fromUtf8("Ёжик, ЖУВИ!"));
}

struct TypedCase {
  const char* name;
  QString typed;
  std::string bytes;
};

class TypedText : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedText, BecomesWindows1251) {
  QPlainTextEdit memo;
  memo.setPlainText(GetParam().typed);
  EXPECT_EQ(GetMemoText(&memo), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Memo, TypedText,
    ::testing::Values(
        TypedCase{"Ukrainian", QString::fromUtf8("Їжак і ґанок, Є"), W("Їжак і ґанок, Є")},
        TypedCase{"Chinese", QString::fromUtf8("a漢字b"), "a??b"},
        // One character beyond the Basic Multilingual Plane, two UTF-16 units: one '?'.
        TypedCase{"Emoji", QString::fromUtf8("x\xF0\x9F\x98\x80y"), "x?y"},
        TypedCase{"NoBreakSpace",
                  QString::fromUtf8("a\xC2\xA0"
                                    "b"),
                  "a\xA0"
                  "b"},
        TypedCase{"LineSeparator",
                  QString::fromUtf8("a\xE2\x80\xA8"
                                    "b"),
                  "a\r\nb"},
        TypedCase{"Latin1NotInCodePage", QString::fromUtf8("é"), "?"},
        // Pasted text may hold letters decomposed into base and mark.
        TypedCase{"DecomposedShortI", QString::fromUtf8("\xD0\xB8\xCC\x86"), "\xE9"},
        TypedCase{"DecomposedYo", QString::fromUtf8("\xD0\x95\xCC\x88\xD0\xB6"), "\xA8\xE6"},
        TypedCase{"UnassignedByteAsItsControl", QString(QChar(char16_t{0x98})), "\x98"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MemoText, EveryCharacterArrivesComposedOrAsQuestionMarks) {
  // Qt's own normalisation is the oracle: each character of the Basic
  // Multilingual Plane reaches the archive as its composed form (NFC), each
  // character of which is either held by Windows-1251 or a '?'.
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c == 0x2028 || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1) continue;
    const QString typed(QChar(static_cast<char16_t>(c)));
    const QList<uint> composed = typed.normalized(QString::NormalizationForm_C).toUcs4();
    const std::string bytes = BytesFromMemoText(typed);
    ASSERT_EQ(bytes.size(), static_cast<size_t>(composed.size())) << std::hex << uint32_t{c};
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '?') continue;
      EXPECT_EQ(MemoTextFromBytes(bytes.substr(i, 1)).toUcs4(),
                QList<uint>{composed[static_cast<qsizetype>(i)]})
          << std::hex << uint32_t{c};
    }
  }
}

struct LineCase {
  const char* name;
  std::string before;
  std::string after;
};

class AddLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(AddLine, StartsANewLine) {
  QPlainTextEdit memo;
  SetMemoText(&memo, GetParam().before);
  AddMemoLine(&memo, "x\r\ny");
  EXPECT_EQ(GetMemoText(&memo), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Memo, AddLine,
                         ::testing::Values(LineCase{"Empty", "", "x\r\ny\r\n"},
                                           LineCase{"EndsInLineBreak", "a\r\n", "a\r\nx\r\ny\r\n"},
                                           LineCase{"EndsInText", "a\r\nb", "a\r\nb\r\nx\r\ny"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Gauge, ClampsProgressToItsRange) {
  TGauge gauge;
  EXPECT_EQ(gauge.MinValue(), 0);
  EXPECT_EQ(gauge.MaxValue(), 100);
  gauge.SetMaxValue(200);
  gauge.SetProgress(50);
  EXPECT_EQ(gauge.PercentDone(), 25);
  gauge.SetProgress(1000);
  EXPECT_EQ(gauge.Progress(), 200);
  EXPECT_EQ(gauge.PercentDone(), 100);
  gauge.SetProgress(-5);
  EXPECT_EQ(gauge.Progress(), 0);
  gauge.SetProgress(150);
  gauge.SetMaxValue(100);  // a smaller range takes the progress with it
  EXPECT_EQ(gauge.Progress(), 100);
}

TEST(Gauge, NegativeMaximumBecomesAnEmptyRange) {
  TGauge gauge;
  gauge.SetMaxValue(-12);
  EXPECT_EQ(gauge.MaxValue(), 0);
  gauge.SetProgress(7);
  EXPECT_EQ(gauge.Progress(), 0);
  EXPECT_EQ(gauge.PercentDone(), 0);
}

TEST(Gauge, LargeArchivesDoNotOverflowThePercentage) {
  TGauge gauge;
  gauge.SetMaxValue(2'000'000'000);
  gauge.SetProgress(1'999'999'999);
  EXPECT_EQ(gauge.PercentDone(), 99);
}

TEST(Gauge, DrawsThePercentage) {
  TGauge gauge;
  gauge.resize(113, 25);
  gauge.SetMaxValue(4);
  gauge.SetProgress(2);
  const QImage image = gauge.grab().toImage();
  // Black bar on the left half, white on the right, a border all round.
  EXPECT_EQ(image.pixelColor(5, 3), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(107, 3), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 12), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(112, 12), QColor(Qt::black));
  // The label "50%" puts dark pixels into the white half's middle.
  bool textDrawn = false;
  for (int x = 57; x < 75 && !textDrawn; ++x) {
    for (int y = 5; y < 20; ++y) textDrawn |= image.pixelColor(x, y).lightness() < 128;
  }
  EXPECT_TRUE(textDrawn);
}

TEST(VirtualKeys, OnlyEscapeIs27AndOnlyF1Is112) {
  EXPECT_EQ(VirtualKeyOf(Qt::Key_Escape), kVkEscape);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_F1), kVkF1);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_F2), 113);
  EXPECT_EQ(VirtualKeyOf(Qt::Key_A), 65);
  const QMetaEnum keys = QMetaEnum::fromType<Qt::Key>();
  for (int i = 0; i < keys.keyCount(); ++i) {
    const int key = keys.value(i);
    const uint16_t vk = VirtualKeyOf(key);
    if (key != Qt::Key_Escape) {
      EXPECT_NE(vk, kVkEscape) << keys.key(i);
    }
    if (key != Qt::Key_F1) {
      EXPECT_NE(vk, kVkF1) << keys.key(i);
    }
  }
  // Cyrillic letters arrive as their own code points; they are no dialogue keys.
  EXPECT_EQ(VirtualKeyOf(0x0416), 0);
}

}  // namespace
}  // namespace zhuvi::uitest
