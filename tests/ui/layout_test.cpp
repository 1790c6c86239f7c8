// The window as the layout builds it, before anything runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "testing/memory_file_system.h"
#include "ui/form1.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Builds the window over an empty in-memory file system without showing it, and compares its
// controls with the values the layout must give them. Each test reads one aspect from the fresh
// form: geometry, stacking, colours, texts and fonts, memo behaviour, tab order or pictures. As
// the show handler has not run, the values are those of construction alone, with no log text yet.
// The last test needs no form and reads what is set on the application as a whole.
class Layout : public ::testing::Test {
 protected:
  // The order of these members matters: the memory is built on the file system and the form on the
  // memory, and they are destroyed in reverse.
  MemoryFileSystem fs;
  PhraseMemory memory{fs};
  TForm1 form{memory, std::string()};  // not shown: FormShow has not run
};

struct Place {
  const char* name;
  int left, top, width, height;
  bool visible;
};

TEST_F(Layout, ControlsStandWhereTheLayoutPutsThem) {
  // Image2 to Image8 share one place and all start hidden, so at most one of them should be shown
  // at a time.
  const Place places[] = {
      {"Gauge1", 24, 16, 113, 25, false}, {"Image1", 48, 264, 65, 57, true},
      {"Image2", 48, 352, 65, 57, false}, {"Image3", 48, 352, 65, 57, false},
      {"Image4", 48, 352, 65, 57, false}, {"Image5", 48, 352, 65, 57, false},
      {"Image6", 48, 352, 65, 57, false}, {"Image7", 48, 352, 65, 57, false},
      {"Image8", 48, 352, 65, 57, false}, {"Memo1", 160, 16, 513, 233, true},
      {"Memo2", 160, 248, 513, 97, true}, {"Memo3", 160, 344, 513, 97, true},
      {"Button1", 40, 48, 81, 25, true},  {"Button2", 48, 416, 65, 25, true},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    auto* w = form.findChild<QWidget*>(p.name);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->geometry(), QRect(p.left, p.top, p.width, p.height));
    // isVisible would be false for every control here, since their window is not shown. isHidden
    // tells whether the control itself was hidden.
    EXPECT_EQ(!w->isHidden(), p.visible);
  }
  // Labels size themselves to their captions from where they stand.
  for (auto [label, left, top] :
       {std::tuple{form.Label1, 16, 456}, std::tuple{form.Label2, 64, 328},
        std::tuple{form.Label3, 344, 464}}) {
    SCOPED_TRACE(label->objectName().toStdString());
    EXPECT_EQ(label->pos(), QPoint(left, top));
    // The size follows from the caption and the font in use, so it is compared with the label's
    // own hint instead of fixed numbers.
    EXPECT_EQ(label->size(), label->sizeHint());
    EXPECT_FALSE(label->isHidden());
  }
}

TEST_F(Layout, LaterControlsLieAbove) {
  // Creation order is stacking order: the memos overlap by one pixel row.
  const QObjectList& children = form.children();
  // A higher index lies nearer the top. Memo1 covers rows 16 to 248 and Memo2 starts at row 248,
  // so the order decides who paints the shared row. The images show that creation does not follow
  // their numbers.
  auto at = [&](QObject* w) { return children.indexOf(w); };
  EXPECT_LT(at(form.Label2), at(form.Gauge1));
  EXPECT_LT(at(form.Image5), at(form.Image8));
  EXPECT_LT(at(form.Image7), at(form.Image3));
  EXPECT_LT(at(form.Memo1), at(form.Memo2));
  EXPECT_LT(at(form.Memo2), at(form.Memo3));
  EXPECT_LT(at(form.Memo3), at(form.Button1));
  EXPECT_LT(at(form.Button1), at(form.Button2));
}

TEST_F(Layout, TitlePositionAndColours) {
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("ЖУВИ 2.9"));
  EXPECT_EQ(form.pos(), QPoint(64, 15));
  // The client area inside a 705 x 539 window with a classic frame.
  EXPECT_EQ(form.size(), QSize(697, 512));
  EXPECT_EQ(form.palette().color(QPalette::Window), QColor(192, 192, 192));
  EXPECT_EQ(form.Memo1->palette().color(QPalette::Base), QColor(192, 192, 192));
  EXPECT_EQ(form.Memo2->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(form.Label2->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_TRUE(form.windowIcon().isNull() == false);
}

TEST_F(Layout, TextsAndFonts) {
  EXPECT_EQ(form.Label1->text(), QString::fromUtf8(" Выбери свой портрет!"));
  EXPECT_EQ(form.Label2->text(), QString::fromUtf8("ЖУВИ"));
  // Only the padding is fixed, two spaces in front and three behind; the wording between them is
  // left open.
  EXPECT_TRUE(form.Label3->text().startsWith("  ") && form.Label3->text().endsWith("   "));
  EXPECT_EQ(form.Button1->text(), QString::fromUtf8("ПЕРЕЗАПИСЬ"));
  EXPECT_EQ(form.Button2->text(), QString::fromUtf8("Человек"));
  for (auto* memo : {form.Memo1, form.Memo2, form.Memo3}) EXPECT_EQ(GetMemoText(memo), "");

  struct FontCase {
    QWidget* widget;
    const char* family;
    int points;
  };
  // The first entry names its type because the loop deduces the list's element type from it; the
  // bare braces after it could not supply one.
  for (const FontCase& f : {FontCase{&form, "MS Sans Serif", 8},
                            {form.Button1, "MS Sans Serif", 8},
                            {form.Label1, "MS Sans Serif", 8},
                            {form.Label2, "MS Sans Serif", 10},
                            {form.Memo1, "Arial", 10},
                            {form.Memo2, "MS Sans Serif", 10},
                            {form.Memo3, "MS Sans Serif", 10}}) {
    SCOPED_TRACE(f.widget->objectName().toStdString());
    // family() returns the name that was requested, not the font the system found for it, so the
    // test also passes where these fonts are not installed.
    EXPECT_EQ(f.widget->font().family(), QString::fromLatin1(f.family));
    EXPECT_EQ(f.widget->font().pointSize(), f.points);
  }
}

TEST_F(Layout, MemosScrollAndWrapAndOnlyTheLogIsReadOnly) {
  EXPECT_TRUE(form.Memo1->isReadOnly());
  EXPECT_FALSE(form.Memo2->isReadOnly());
  EXPECT_FALSE(form.Memo3->isReadOnly());
  for (auto* memo : {form.Memo1, form.Memo2, form.Memo3}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Tab must leave a memo instead of typing a tab character, or the keyboard could not get past
    // the memos in the order tested below.
    EXPECT_TRUE(memo->tabChangesFocus());
  }
}

TEST_F(Layout, TabOrder) {
  QWidget* w = form.Memo1;
  std::vector<QString> order;
  // The focus chain is a ring, so the walk ends when it is back at Memo1. It also passes through
  // widgets that Tab skips, such as labels, which the policy test filters out.
  do {
    if (w->focusPolicy() & Qt::TabFocus) order.push_back(w->objectName());
    w = w->nextInFocusChain();
  } while (w != form.Memo1);
  EXPECT_EQ(order, (std::vector<QString>{"Memo1", "Memo2", "Memo3", "Button1", "Button2"}));
}

TEST_F(Layout, PicturesAreShownUnscaledFromTheTopLeft) {
  // These are the bitmaps' own sizes, mostly larger than the 65 x 57 labels. Unscaled and aligned
  // to the top left, they lose the excess at the right and bottom: Image4, at 68 x 64, loses 3
  // columns and 7 rows.
  const std::pair<QLabel*, QSize> pictures[] = {
      {form.Image1, {69, 59}}, {form.Image2, {66, 58}}, {form.Image3, {66, 61}},
      {form.Image4, {68, 64}}, {form.Image5, {67, 57}}, {form.Image6, {66, 62}},
      {form.Image7, {68, 62}}, {form.Image8, {65, 58}},
  };
  for (const auto& [image, size] : pictures) {
    SCOPED_TRACE(image->objectName().toStdString());
    EXPECT_EQ(image->pixmap().size(), size);
    EXPECT_FALSE(image->hasScaledContents());
    EXPECT_EQ(image->alignment(), Qt::AlignLeft | Qt::AlignTop);
  }
}

TEST(Identity, VersionStringAndIcon) {
  EXPECT_EQ(QApplication::applicationVersion(), QString("2.9.0.0"));
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  // Counts the sizes the icon offers, so an icon that loads with some of its images absent fails
  // here although it is not null.
  EXPECT_EQ(icon.availableSizes().size(), 6);
}

}  // namespace
}  // namespace zhuvi::uitest
