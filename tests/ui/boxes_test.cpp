// The boxes lose nothing typed and say what they are for: F1's answer and the
// rewrite are taken back with the memo's undo, an empty box shows in grey
// what it is for (never stored), a key that only moves the cursor says why,
// and the buttons have tooltips.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

#include "i18n/messages.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// The answer to "Как дела?" has a line break, which the undo must give back
// as it was.
class Boxes : public TaughtWindow {
 protected:
  Boxes() : TaughtWindow({{"Как дела?", "Хорошо.\nА у тебя?"}}) {}

  // Typed key by key, as a person does, into the memo.
  void TypeKeys(QPlainTextEdit* memo, const char* words) {
    memo->setFocus();
    QTest::keyClicks(memo, QString::fromLatin1("my "));
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, QString::fromLatin1(words));
  }
  void Undo(QPlainTextEdit* memo) { QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier); }
};

struct UndoCase {
  const char* name;
  bool undo;           // Ctrl+Z after F1
  const char* stored;  // what Esc then stores as the human's phrase
};

class F1ThenEsc : public Boxes, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(F1ThenEsc, EscStoresWhatTheLowerBoxHolds) {
  const UndoCase& c = GetParam();
  program->Type(form->Memo2, "Как дела?");
  TypeKeys(form->Memo3, "words");
  ASSERT_EQ(GetMemoText(form->Memo3), "my \r\nwords");
  program->Key(Qt::Key_F1);
  ASSERT_EQ(GetMemoText(form->Memo3), W("Хорошо.\r\nА у тебя?"));
  if (c.undo) Undo(form->Memo3);
  EXPECT_EQ(GetMemoText(form->Memo3), W(c.stored));

  const std::string arx = Arx();
  program->Key(Qt::Key_Escape);
  EXPECT_EQ(Arx(), arx + "\x01" + W("Как дела?") + "\x01" + W(c.stored));
  EXPECT_EQ(GetMemoText(form->Memo3), "");
  EXPECT_TRUE(errors.Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, F1ThenEsc,
                         ::testing::Values(UndoCase{"UndoGivesTheTypedTextBack", true,
                                                    "my \r\nwords"},
                                           UndoCase{"AnswerKept", false, "Хорошо.\r\nА у тебя?"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Boxes, OneUndoAfterF1AndRedoAgain) {
  program->Type(form->Memo2, "Как дела?");
  TypeKeys(form->Memo3, "words");
  program->Key(Qt::Key_F1);
  Undo(form->Memo3);
  ASSERT_EQ(GetMemoText(form->Memo3), "my \r\nwords");
  // A second undo goes on into the typing, as in any text box.
  Undo(form->Memo3);
  EXPECT_NE(GetMemoText(form->Memo3), "my \r\nwords");
  QTest::keyClick(form->Memo3, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(form->Memo3, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(GetMemoText(form->Memo3), W("Хорошо.\r\nА у тебя?"));
}

TEST_F(Boxes, AnAnswerEqualToTheTypedTextLeavesTheUndoAlone) {
  program->Type(form->Memo2, "Как дела?");
  program->Type(form->Memo3, "Хорошо.\nА у тебя?");
  program->Key(Qt::Key_F1);
  EXPECT_FALSE(form->Memo3->document()->isUndoAvailable());
}

TEST_F(Boxes, TheRewriteTakesBackWithUndo) {
  program->Type(form->Memo2, "Как дела?");
  TypeKeys(form->Memo2, "line");
  TypeKeys(form->Memo3, "reply");
  const std::string memo2 = GetMemoText(form->Memo2);
  program->Click(form->Button1);
  // The archive's last phrase has no stored reply: both boxes end empty.
  ASSERT_EQ(GetMemoText(form->Memo2), "");
  ASSERT_EQ(GetMemoText(form->Memo3), "");
  Undo(form->Memo2);
  Undo(form->Memo3);
  EXPECT_EQ(GetMemoText(form->Memo2), memo2);
  EXPECT_EQ(GetMemoText(form->Memo3), "my \r\nreply");
  EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_F(Boxes, TheRewritesAnswerIsTakenBackToTheEmptiedBoxThenToTheTypedText) {
  Teach("Хорошо.\nА у тебя?", "Тоже.");  // the last phrase, "Тоже.", now has an answer
  Teach("Тоже.", "Хорошо.\nА у тебя?");
  program->Type(form->Memo2, "Как дела?");
  TypeKeys(form->Memo2, "line");
  const std::string memo2 = GetMemoText(form->Memo2);
  program->Click(form->Button1);
  ASSERT_EQ(GetMemoText(form->Memo2), W("Тоже."));
  Undo(form->Memo2);
  EXPECT_EQ(GetMemoText(form->Memo2), "");
  Undo(form->Memo2);
  EXPECT_EQ(GetMemoText(form->Memo2), memo2);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_F(Boxes, EscAfterStoringStartsTheUndoAnew) {
  // What Esc stored is not to be brought back and stored twice by mistake.
  program->Type(form->Memo2, "a");
  TypeKeys(form->Memo3, "b");
  program->Key(Qt::Key_Escape);
  EXPECT_FALSE(form->Memo3->document()->isUndoAvailable());
  EXPECT_FALSE(form->Memo2->document()->isUndoAvailable());
}

// ------------------------------------------------------------ placeholders

// The memo as drawn, with its placeholder or without one.
QImage Drawn(QPlainTextEdit* memo, bool placeholder) {
  const QString text = memo->placeholderText();
  if (!placeholder) memo->setPlaceholderText(QString());
  const QImage image = memo->grab().toImage();
  memo->setPlaceholderText(text);
  return image;
}

TEST_F(Boxes, EveryBoxSaysWhatItIsForWhileEmptyAndOnlyThen) {
  for (QPlainTextEdit* memo : {form->Memo1, form->Memo2, form->Memo3}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    EXPECT_FALSE(memo->placeholderText().isEmpty());
    memo->setPlainText(QString());
    EXPECT_EQ(GetMemoText(memo), "");
    EXPECT_NE(Drawn(memo, true), Drawn(memo, false));
    memo->setPlainText(QStringLiteral("x"));
    EXPECT_EQ(Drawn(memo, true), Drawn(memo, false));
  }
  EXPECT_NE(form->Memo2->placeholderText(), form->Memo3->placeholderText());
}

struct EmptyCase {
  const char* name;
  Qt::Key key;
  const char* memo2;
  const char* memo3;
};

class PlaceholderNeverStored : public Boxes, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(PlaceholderNeverStored, EmptyBoxesStoreNothingAndFilledOnesOnlyTheirText) {
  const EmptyCase& c = GetParam();
  program->Type(form->Memo2, c.memo2);
  program->Type(form->Memo3, c.memo3);
  const std::string arx = Arx();
  program->Key(c.key);
  EXPECT_EQ(Arx(), arx);
  for (QPlainTextEdit* memo : {form->Memo2, form->Memo3}) {
    EXPECT_EQ(Arx().find(BytesFromMemoText(memo->placeholderText())), std::string::npos);
  }
  // Filled, they give their text and nothing of the placeholder.
  Teach("a", "b");
  EXPECT_EQ(Arx(), arx +
                       "\x01"
                       "a\x01"
                       "b");
  EXPECT_TRUE(errors.Messages().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, PlaceholderNeverStored,
                         ::testing::Values(EmptyCase{"EscWithBothEmpty", Qt::Key_Escape, "", ""},
                                           EmptyCase{"EscWithMemo2Empty", Qt::Key_Escape, "", "b"},
                                           EmptyCase{"EscWithMemo3Empty", Qt::Key_Escape, "a", ""},
                                           EmptyCase{"F1WithMemo2Empty", Qt::Key_F1, "", "b"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ the hint

struct HintCase {
  const char* name;
  Qt::Key key;
  const char* memo2;
  const char* memo3;
  const char* box;   // the empty box, which gets the cursor and the hint
  const char* hint;  // in English
};

class EmptyBoxHint : public Boxes, public ::testing::WithParamInterface<HintCase> {};

// A tooltip that no hint is, to tell a hint from what an earlier test left.
void ShowOtherTip(QWidget* widget) {
  QToolTip::showText(widget->mapToGlobal(QPoint(0, 0)), QStringLiteral("other"), widget);
}

TEST_P(EmptyBoxHint, TheKeyThatOnlyMovesTheCursorSaysWhyByTheBox) {
  const HintCase& c = GetParam();
  ShowOtherTip(form);
  program->Type(form->Memo2, c.memo2);
  program->Type(form->Memo3, c.memo3);
  form->Memo1->setFocus();
  program->Key(c.key);
  ASSERT_EQ(form->focusWidget()->objectName(), QString(c.box));
  ASSERT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), Tr(c.hint));
  // By the box.
  const QWidget* box = form->focusWidget();
  const QRect where(box->mapToGlobal(QPoint(0, 0)), box->size());
  const QWidget* tip = nullptr;
  for (const QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String("qtooltip_label") && w->isVisible()) tip = w;
  }
  ASSERT_NE(tip, nullptr);
  // At the box's height; a tip too wide for the screen beside the box is
  // moved left by the toolkit, so only its line is checked.
  const int tipTop = tip->geometry().top();
  EXPECT_TRUE(tipTop >= where.top() - 40 && tipTop <= where.bottom() + 40)
      << tip->geometry().x() << "," << tipTop;
  // Never in a box.
  EXPECT_EQ(GetMemoText(form->Memo2), c.memo2);
  EXPECT_EQ(GetMemoText(form->Memo3), c.memo3);

  // The next key types as ever.
  QTest::keyClick(form->focusWidget(), Qt::Key_Q);
  EXPECT_TRUE(GetMemoText(qobject_cast<QPlainTextEdit*>(form->focusWidget())).ends_with("q"));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, EmptyBoxHint,
    ::testing::Values(
        HintCase{"EscWithMemo2Empty", Qt::Key_Escape, "", "b", "Memo2",
                 "Nothing is stored while this box is empty: write ЖУВИ's line here."},
        HintCase{"EscWithMemo3Empty", Qt::Key_Escape, "a", "", "Memo3",
                 "Nothing is stored while this box is empty: write your reply here."},
        HintCase{"F1WithMemo2Empty", Qt::Key_F1, "", "b", "Memo2",
                 "F1 answers the line in this box: write one here first."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Boxes, KeysThatDoTheirWorkGiveNoHint) {
  ShowOtherTip(form);
  program->Type(form->Memo2, "a");
  program->Key(Qt::Key_F3);
  program->Key(Qt::Key_F1);
  program->Type(form->Memo3, "b");  // F1 found no answer to "a"
  program->Key(Qt::Key_Escape);
  const QString tip = QToolTip::text();
  EXPECT_TRUE(tip.isEmpty() || tip == QLatin1String("other")) << tip.toStdString();
}

// ------------------------------------------------------------ tooltips

TEST_F(Boxes, TheButtonsSayWhatTheyDo) {
  for (QPushButton* button : {form->Button1, form->Button2}) {
    SCOPED_TRACE(button->objectName().toStdString());
    ASSERT_FALSE(button->toolTip().isEmpty());
    // As the mouse resting on it asks.
    QHelpEvent rest(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(button, &rest);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), button->toolTip());
    QToolTip::hideText();
  }
  EXPECT_NE(form->Button1->toolTip(), form->Button2->toolTip());
}

}  // namespace
}  // namespace zhuvi::uitest
