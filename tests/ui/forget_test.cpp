// F8 and the log's context menu: the last exchange taken back after one
// question, the window as a start shows it afterwards, keys ignored while it
// runs.
#include "commands/forget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Answers the window's questions, noting each, while alive.
class Answers {
 public:
  // The lambda holds this, so the object must stay where it was built while installed. The
  // question is recorded before meanwhile runs, so meanwhile acts while the asking code still
  // waits for its answer.
  explicit Answers(bool yes, std::function<void()> meanwhile = {})
      : previous_(SetConfirmer([this, yes, meanwhile](QWidget*, const QString& question,
                                                      const QString& detail, const QString&) {
          // Question and detail are kept as one string, so a test can search both without knowing
          // which of them carries a given text.
          questions.push_back(question + u'\n' + detail);
          if (meanwhile) meanwhile();
          return yes;
        })) {}
  // Puts the earlier confirmer back before the members are destroyed, so no later question reaches
  // a dead list.
  ~Answers() { SetConfirmer(previous_); }
  QStringList questions;

 private:
  // Declared after questions, so the list already exists when the initializer installs the lambda
  // that writes to it.
  Confirmer previous_;
};

// Four exchanges are in the archive from the start. The tests that forget teach a fifth and expect
// the archive's bytes to return to what they were before it.
class Forget : public TaughtWindow {
 protected:
  Forget()
      : TaughtWindow({
            {"Расскажи что-нибудь длинное, чтобы архив стал больше своего хвоста.",
             "Жил-был программист, который писал собеседника и учил его словам."},
            {"А что было потом с этим программистом и его собеседником?",
             "Собеседник выучил много фраз, а программист перешёл на другой язык."},
            {"Как дела?", "Хорошо, а у тебя?"},
            {"Какая погода?", "Идёт дождь."},
        }) {}

  // The window a start on a copy of the files shows.
  std::vector<std::string> StartedTexts() {
    MemoryProgram started(Arx(), Fc());
    return {GetMemoText(started.Form().Memo1), GetMemoText(started.Form().Memo2),
            GetMemoText(started.Form().Memo3)};
  }
  // The same order of boxes as in StartedTexts, so the two vectors compare box by box.
  std::vector<std::string> Texts() const {
    return {GetMemoText(form->Memo1), GetMemoText(form->Memo2), GetMemoText(form->Memo3)};
  }
};

TEST_F(Forget, F8AsksOnceThenForgetsAndShowsWhatAStartShows) {
  // Taken before Teach: forgetting must give back exactly these bytes.
  const std::string arx = Arx();
  Teach("Ты кто?", "Я ошибка, которую надо забыть.");
  program->Type(form->Memo3, "набрано");
  Answers answers(true);
  program->Key(Qt::Key_F8);
  ASSERT_EQ(answers.questions.size(), 1);
  EXPECT_TRUE(answers.questions[0].contains(QStringLiteral("ЖУВИ: Ты кто?\nЧЕЛОВЕК: Я ошибка")))
      << answers.questions[0].toStdString();
  EXPECT_TRUE(answers.questions[0].contains(QStringLiteral("Я ошибка, которую надо забыть.")));
  EXPECT_TRUE(answers.questions[0].contains(QStringLiteral("forgotten.txt")));
  EXPECT_EQ(Arx(), arx);
  // The expected index is made by a rebuild from the earlier archive alone, in a separate file
  // system, so the index left by the forget is held to what the archive implies.
  MemoryFileSystem rebuilt;
  rebuilt.SetContents(kArchiveFileName, arx);
  {
    PhraseMemory memory(rebuilt);
    zhuvi::test::RebuildCommand(memory);
  }
  EXPECT_EQ(Fc(), rebuilt.Contents(kIndexFileName));
  EXPECT_EQ(fs.Contents(kForgottenFileName), "Ты кто?\nЯ ошибка, которую надо забыть.\n");
  // Compared before the undo below, which puts the typed text back into Memo3 and would make the
  // two differ.
  EXPECT_EQ(Texts(), StartedTexts());
  EXPECT_EQ(QApplication::focusWidget(), form->Memo2);
  EXPECT_FALSE(form->Gauge1->isVisible());
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join('\n').toStdString();
  // The text typed before it can be had back.
  form->Memo3->undo();
  EXPECT_EQ(program->Text(form->Memo3), W("набрано"));
}

TEST_F(Forget, CancelledChangesNothing) {
  const std::string arx = Arx();
  const std::string fc = Fc();
  const std::vector<std::string> before = Texts();
  // The question is still asked once; the answer no must leave the archive, the index and the
  // boxes as they were and create no file of forgotten phrases.
  Answers answers(false);
  program->Key(Qt::Key_F8);
  EXPECT_EQ(answers.questions.size(), 1);
  EXPECT_EQ(Arx(), arx);
  EXPECT_EQ(Fc(), fc);
  EXPECT_EQ(Texts(), before);
  EXPECT_FALSE(fs.Exists(kForgottenFileName));
}

TEST_F(Forget, TheLogsContextMenuForgetsToo) {
  const std::string arx = Arx();
  Teach("Ещё одна фраза", "И ответ на неё");
  Answers answers(true);
  bool found = false;
  // Queued before the event is sent, because the menu runs its own event loop inside sendEvent:
  // the timer fires there, while the menu is open.
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* action : menu->actions()) {
      if (action->objectName() != QLatin1String("ForgetEntry")) continue;
      found = true;
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      return;
    }
    // Without the entry the menu must be closed here, or sendEvent would not return and the test
    // would hang instead of failing on found.
    menu->close();
  });
  // A text box receives its mouse and context menu events through its viewport, so the click goes
  // there.
  QWidget* log = form->Memo1->viewport();
  const QPoint at = log->rect().center();
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, log->mapToGlobal(at));
  QApplication::sendEvent(log, &click);
  ASSERT_TRUE(found);
  // The question may come only after the menu has closed, so events are run until it is recorded.
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.questions.size() == 1; }));
  EXPECT_EQ(Arx(), arx);
}

// While it forgets, a key released (here inside the question's answer, so
// that it waits for the forget's event processing) does nothing.
TEST_F(Forget, KeysAreIgnoredWhileItRuns) {
  const std::string arx = Arx();
  Teach("Последняя", "Забудь её");
  // Both boxes are filled so that an Esc that got through would have an exchange to store, and the
  // archive would then differ from arx.
  program->Type(form->Memo2, "не сохранять");
  program->Type(form->Memo3, "и это");
  Answers answers(true, [&] {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      // Posted, not sent, so both events wait in the queue until events are next processed. The
      // queue owns and deletes them.
      QCoreApplication::postEvent(form->Memo3, new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier));
    }
  });
  program->Key(Qt::Key_F8);
  // Delivers whatever is still queued, so a late Esc is also seen by the comparison.
  QCoreApplication::processEvents();
  EXPECT_EQ(Arx(), arx);
}

// Another program holds the memory: F8 waits as the other keys do, and asks
// once the memory is free.
TEST_F(Forget, WaitsForTheMemoryThenAsks) {
  const std::string arx = Arx();
  Teach("Ещё одна фраза", "И ответ на неё");
  Answers answers(true);
  {
    // The lock lasts until the end of this block. Inside it the window must be waiting with no
    // question asked; after it the question comes, then the forgetting.
    auto held = fs.HoldAsAnotherProgram(LockMode::kExclusive);
    program->Key(Qt::Key_F8);
    EXPECT_TRUE(form->WaitingForMemory());
    EXPECT_TRUE(answers.questions.isEmpty());
  }
  ASSERT_TRUE(ProcessEventsUntil([&] { return answers.questions.size() == 1; }));
  // Waited for separately, since the question is recorded before its answer is returned and so
  // before anything is forgotten.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Arx() == arx; }));
  EXPECT_FALSE(form->WaitingForMemory());
}

TEST(ForgetNothing, AnArchiveWithoutExchangesSaysSoAndAsksNothing) {
  MemoryProgram p(Header(), EmptyIndex());
  ErrorLog errors;
  // Would answer yes, so a question asked by mistake would be recorded and also acted on.
  Answers answers(true);
  p.program->Key(Qt::Key_F8);
  EXPECT_TRUE(answers.questions.isEmpty());
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("nothing to forget")))
      << QToolTip::text().toStdString();
  EXPECT_EQ(p.Arx(), Header());
  EXPECT_TRUE(errors.Messages().isEmpty());
}

}  // namespace
}  // namespace zhuvi::uitest
