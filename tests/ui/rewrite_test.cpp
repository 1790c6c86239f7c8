// ПЕРЕЗАПИСЬ: the rebuild with its gauge, its final display and its guard.
#include <gtest/gtest.h>

#include <QTest>

#include "memory/engine_state.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Clicks Button1 and checks what the rebuild leaves in the log, the answer, the gauge and both
// memory files. The Rewrite fixture teaches a dialogue that takes the archive past 530 bytes; the
// edge tests set up their own memory files: header only, short, cut off, or with an index that
// cannot be created. The expected index comes from the engine's rebuild on a separate copy. The
// last test queues a callback that runs inside the rebuild, to try keys, buttons and closing while
// it is busy.
const std::string kRunning = W(" ИДЕТ  ПЕРЕЗАПИСЬ!");
const std::string kDone = W("ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !\r\n");

// A window on memory files that know a dialogue longer than the tail window.
class Rewrite : public TaughtWindow {
 protected:
  // The order matters at the end: the last reply, "Как дела?", is the phrase that opens the fourth
  // exchange, so the answer after the rebuild is known to be "Хорошо, а у тебя?". The long
  // exchanges before it supply the bytes.
  Rewrite()
      : TaughtWindow({
            {"Расскажи что-нибудь длинное, чтобы архив стал больше своего хвоста.",
             "Жил-был программист, который писал собеседника на Паскале и учил его словам."},
            {"А что было потом с этим программистом и его собеседником?",
             "Собеседник выучил много фраз, а программист перешёл на другой язык."},
            {"И на каком же языке он пишет теперь свои программы и своих собеседников?",
             "На том, где окна рисует Qt, а файлы остались прежними, байт в байт."},
            {"Как дела?", "Хорошо, а у тебя?"},
            {"Какая погода?", "Идёт дождь."},
            {"Что читаешь?", "Книгу о море."},
            {"Ты кто?", "Как дела?"},
        }) {}
  void SetUp() override {
    // A fatal failure in the base SetUp returns from that function alone; the wrapper stops here
    // too, before a half-made window is used.
    ASSERT_NO_FATAL_FAILURE(TaughtWindow::SetUp());
    ASSERT_GT(Arx().size(), 530u);  // the log shows the exchange that ends it
  }

  // The index that the engine's own rebuild makes of the archive.
  std::string RebuiltIndex() const {
    // The copy receives the archive without an index, so the window's own index cannot influence
    // the expected bytes, and the window's files stay untouched.
    MemoryFileSystem copy;
    copy.SetContents(kArchiveFileName, Arx());
    PhraseMemory memory(copy);
    zhuvi::test::RebuildCommand(memory);
    return copy.Contents(kIndexFileName);
  }
};

TEST_F(Rewrite, TextsHaveTheirLengths) {
  // The sizes hold at one byte per Cyrillic letter: 1 + 4 + 2 + 10 + 1 = 18.
  EXPECT_EQ(kRunning.size(), 18u);
  EXPECT_EQ(kDone.size(), 23u);
}

TEST_F(Rewrite, RebuildsTheIndexAndShowsTheLastExchange) {
  // Both values are taken before the click, while the files are still as they were taught.
  const std::string arx = Arx();
  const std::string expectedIndex = RebuiltIndex();
  // Unsent text in Memo3 is dropped, not taught: afterwards the box is empty and the archive has
  // the same bytes.
  program->Type(form->Memo3, "пропадёт");
  program->Click(form->Button1);
  EXPECT_EQ(GetMemoText(form->Memo1),
            kDone + kProgramSpeakerLine + W("Ты кто?") + kHumanSpeakerLine + W("Как дела?"));
  EXPECT_EQ(GetMemoText(form->Memo2), W("Хорошо, а у тебя?"));
  EXPECT_EQ(GetMemoText(form->Memo3), "");
  EXPECT_FALSE(form->Gauge1->isVisible());
  EXPECT_EQ(form->Gauge1->MaxValue(), static_cast<int>(arx.size()) - 53);
  EXPECT_EQ(form->Gauge1->Progress(), form->Gauge1->MaxValue());
  EXPECT_EQ(form->focusWidget(), form->Memo2);
  EXPECT_EQ(Arx(), arx);
  EXPECT_EQ(Fc(), expectedIndex);
  // The length of "Как дела?", the last phrase: 3 + 1 + 5 = 9.
  EXPECT_EQ(program->Memory().State().PhraseLength, 9);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST(RewriteEdges, ArchiveOfOnlyItsHeader) {
  MemoryProgram files(Header(), EmptyIndex(2));
  ErrorLog errors;
  TForm1& form = files.Form();
  files.program->Click(form.Button1);
  // Both speaker lines appear even though there is no phrase to put after them.
  EXPECT_EQ(GetMemoText(form.Memo1), kDone + kProgramSpeakerLine + kHumanSpeakerLine);
  EXPECT_EQ(GetMemoText(form.Memo2), "");
  // The range is the archive's size less 53: 101 - 53 = 48. With nothing after the header the
  // progress stays at 0, whereas the taught archive ends at the maximum.
  EXPECT_EQ(form.Gauge1->MaxValue(), 48);
  EXPECT_EQ(form.Gauge1->Progress(), 0);
  EXPECT_FALSE(form.Gauge1->isVisible());
  EXPECT_EQ(files.Fc(), EmptyIndex(2));
  EXPECT_EQ(files.Arx(), Header());
  EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST(RewriteEdges, ArchiveWithinTheTailWindowShowsTwoEmptyPhrases) {
  MemoryFileSystem fs;
  ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  // The last reply repeats the opening of the first exchange, which in a longer archive would
  // bring up "Хорошо."; here the archive is too short for its last phrases to be read back.
  for (const auto& [memo2, memo3] :
       {std::pair{"Как дела?", "Хорошо."}, std::pair{"Ну и ну", "Как дела?"}}) {
    program.Type(form.Memo2, memo2);
    program.Type(form.Memo3, memo3);
    program.Key(Qt::Key_Escape);
  }
  ASSERT_LE(fs.Contents(kArchiveFileName).size(), 530u);
  program.Click(form.Button1);
  EXPECT_EQ(GetMemoText(form.Memo1), kDone + kProgramSpeakerLine + kHumanSpeakerLine);
  // PhraseLength 0, raised to 2: the answer to the archive's last two bytes' windows.
  EXPECT_EQ(program.Memory().State().PhraseLength, 2);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

// An archive shortened from outside below its header (which would also
// give the gauge a negative range) is reported before the rewrite shows
// anything.
TEST(RewriteEdges, ArchiveShortenedFromOutsideIsReportedBeforeTheGauge) {
  MemoryProgram files(Header(), EmptyIndex(2));
  ErrorLog errors;
  TForm1& form = files.Form();
  // Kept to show that the log is not touched at all, not even by the running text.
  const std::string log = GetMemoText(form.Memo1);
  // With 40 bytes the gauge's range would be 40 - 53 = -13.
  files.fs.SetContents(kArchiveFileName, std::string(40, 'h'));
  files.program->Click(form.Button1);
  EXPECT_FALSE(form.Gauge1->isVisible());
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_EQ(errors.Messages()[0].toStdString(),
            "arx.pas: read the header: the file holds 40 bytes, fewer than its 101-byte header: "
            "it is not a memory of this program, or it was cut short");
  EXPECT_EQ(errors.Sentences()[0].toStdString(),
            "The index could not be rebuilt. Put back arx.pas from a copy: no command of the "
            "program mends it.");
  EXPECT_EQ(GetMemoText(form.Memo1), log);
  EXPECT_EQ(files.fs.Contents(kArchiveFileName), std::string(40, 'h'));
  EXPECT_EQ(files.fs.Contents(kIndexFileName), EmptyIndex(2));
  // The guard must be released after an error too, or the second click below would be ignored.
  EXPECT_FALSE(form.Rewriting());

  // The window goes on, and the command runs again once the archive is sound.
  files.fs.SetContents(kArchiveFileName, Header());
  files.program->Click(form.Button1);
  EXPECT_FALSE(form.Gauge1->isVisible());
  // Still the one message from the first click; the second run added none.
  EXPECT_EQ(errors.Messages().size(), 1);
}

TEST(RewriteEdges, IndexThatCannotBeMadeAnewStopsBeforeTheGauge) {
  MemoryFileSystem memory;
  memory.SetContents(kArchiveFileName, Header());
  memory.SetContents(kIndexFileName, EmptyIndex(2));
  FaultInjectingFileSystem fs(memory);
  // The new index is made beside the old one; here it cannot be.
  fs.FailEvery(kNewIndexFileName, FaultInjectingFileSystem::Call::kCreate);
  ErrorLog errors;
  Program program(fs);
  program.Click(program.Form().Button1);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("fc.pas.new: create: "))
      << errors.Messages()[0].toStdString();
  EXPECT_FALSE(program.Form().Gauge1->isVisible());
  // The running text is already in the log when the creation fails, and it stays there; a cut-off
  // archive is caught before that text.
  EXPECT_EQ(GetMemoText(program.Form().Memo1), kRunning);
  // The old index survives because the new one is written under another name and never gets to
  // replace it.
  EXPECT_EQ(memory.Contents(kIndexFileName), EmptyIndex(2));
}

TEST_F(Rewrite, WhileItRunsKeysAndItselfWaitPortraitsChangeAndCloseIsHeld) {
  const std::string arx = Arx();
  const std::string expectedIndex = RebuiltIndex();
  // The callback records what it sees and the checks follow once the click has returned. The flag
  // ran tells a callback that never ran from one that saw nothing happen.
  struct Seen {
    bool ran = false;
    bool rewriting = false;
    bool gaugeShown = false;
    std::string logAfter;
    bool portraitChanged = false;
    bool visibleAfterClose = false;
  } seen;
  // Runs in the rebuild's first round of event processing.
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        seen.ran = true;
        seen.rewriting = form->Rewriting();
        seen.gaugeShown = form->Gauge1->isVisible();
        // Both boxes are filled so that Escape would have an exchange to teach if the guard let it
        // through.
        program->Type(form->Memo2, "a");
        program->Type(form->Memo3, "b");
        QTest::keyClick(form->Memo3, Qt::Key_Escape);
        QTest::keyClick(form->Memo3, Qt::Key_F1);
        program->Click(form->Button1);
        program->Click(form->Button2);
        seen.portraitChanged = form->Image2->isVisible() && !form->Image8->isVisible();
        // The close is put off, not refused: the window stays visible here and is gone once the
        // rebuild has ended.
        form->close();
        seen.visibleAfterClose = form->isVisible();
        seen.logAfter = GetMemoText(form->Memo1);
      },
      Qt::QueuedConnection);
  program->Click(form->Button1);

  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.rewriting);
  EXPECT_TRUE(seen.gaugeShown);
  EXPECT_EQ(seen.logAfter, kRunning);  // no nested rebuild, no taught exchange
  EXPECT_TRUE(seen.portraitChanged);
  EXPECT_TRUE(seen.visibleAfterClose);
  // Unchanged bytes show that "a" and "b" never reached the archive.
  EXPECT_EQ(Arx(), arx);
  EXPECT_EQ(Fc(), expectedIndex);
  EXPECT_EQ(GetMemoText(form->Memo1).substr(0, kDone.size()), kDone);
  EXPECT_FALSE(form->Rewriting());
  EXPECT_FALSE(form->isVisible());  // the held close, carried out
  EXPECT_TRUE(errors.Messages().isEmpty());
}

}  // namespace
}  // namespace zhuvi::uitest
