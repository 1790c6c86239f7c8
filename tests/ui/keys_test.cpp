// Esc teaches, F1 probes, every key release first enforces the size limit.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>

#include "memory/engine_state.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Drives a running window by key presses and checks what a release leaves in the archive, the
// index, the log, the memos, the focus and the error reports. A typical test snapshots the files,
// fills Memo2 and Memo3, presses a key and compares the result with the snapshot plus the expected
// bytes. The Keys fixture starts on a taught memory. The failing and size-limit tests build their
// own program instead, over files that can be made to fail, that are removed, or that have a
// chosen size.
const std::string kSizeLimit = W("arx 1 МБ");

// A window on memory files that already know two exchanges.
class Keys : public TaughtWindow {
 protected:
  Keys() : TaughtWindow({{"Как дела?", "Хорошо, а у тебя?"}, {"Какая погода?", "Идёт дождь."}}) {}
};

// W yields one byte per character, so size() counts characters: kSizeLimit takes 8 bytes, where
// UTF-8 would need 10 for its two Cyrillic letters. Line breaks count as well: the human's line is
// CR LF, seven letters, a colon and CR LF, which makes 12.
TEST_F(Keys, TextsHaveTheirLengths) {
  EXPECT_EQ(kSizeLimit.size(), 8u);
  EXPECT_EQ(kProgramSpeakerLine.size(), 7u);
  EXPECT_EQ(kHumanSpeakerLine.size(), 12u);
}

// The memo texts are UTF-8 as written here, so they pass through W before a comparison with a
// memo's content. The name becomes part of the test's name, where gtest accepts only letters,
// digits and underscores and wants no duplicates.
struct PathCase {
  const char* name;
  Qt::Key key;
  const char* memo2;
  const char* memo3;
  const char* focus;  // the memo that has the focus afterwards
};

class NothingStored : public Keys, public ::testing::WithParamInterface<PathCase> {};

TEST_P(NothingStored, FilesStayAsTheyWere) {
  const PathCase& c = GetParam();
  program->Type(form->Memo2, c.memo2);
  program->Type(form->Memo3, c.memo3);
  // The focus starts in Memo1, so finding it in Memo2 or Memo3 afterwards proves that the key
  // moved it, and finding it here proves that the key left it alone.
  form->Memo1->setFocus();
  const std::string arx = Arx(), fc = Fc(), log = GetMemoText(form->Memo1);
  program->Key(c.key);
  EXPECT_EQ(Arx(), arx);
  EXPECT_EQ(Fc(), fc);
  EXPECT_EQ(GetMemoText(form->Memo1), log);
  EXPECT_EQ(GetMemoText(form->Memo2), W(c.memo2));
  EXPECT_EQ(form->focusWidget()->objectName(), QString(c.focus));
  EXPECT_TRUE(errors.Messages().isEmpty());
}

// Esc needs both memos, so each of its cases leaves one empty and expects the focus there. F1 has
// a case for Memo2 alone, because it replaces the text of Memo3 with the answer.
INSTANTIATE_TEST_SUITE_P(
    Keys, NothingStored,
    ::testing::Values(PathCase{"OtherKey", Qt::Key_F3, "a", "b", "Memo1"},
                      PathCase{"EscWithMemo2Empty", Qt::Key_Escape, "", "b", "Memo2"},
                      PathCase{"EscWithMemo3Empty", Qt::Key_Escape, "a", "", "Memo3"},
                      PathCase{"F1WithMemo2Empty", Qt::Key_F1, "", "b", "Memo2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Keys, EscStoresTheExchangeAndAnswersTheHuman) {
  // What the engine makes of the same exchange on a copy of the files.
  MemoryFileSystem copy;
  copy.SetContents(kArchiveFileName, Arx());
  copy.SetContents(kIndexFileName, Fc());
  PhraseMemory oracle(copy);
  // Equal files are not enough for an equal result: the oracle also takes over the engine state
  // that the window's memory has reached after the fixture's two exchanges.
  oracle.State() = program->Memory().State();
  zhuvi::test::TeachCommand(oracle, W("Ну  и  ладно"), W("Как дела?"));

  const std::string arx = Arx(), log = GetMemoText(form->Memo1);
  Teach("Ну  и  ладно", "Как дела?");
  // Separator, squeezed program phrase, separator, human phrase.
  EXPECT_EQ(Arx(), arx + "\x01" + W("Ну и ладно") + "\x01" + W("Как дела?"));
  EXPECT_EQ(Fc(), copy.Contents(kIndexFileName));
  // Two empty indexes would satisfy the comparison above, so this makes sure there was something
  // to compare.
  EXPECT_GT(Fc().size(), 0u);
  // The first-run log ends in a line break, so the entry gets one after it.
  ASSERT_TRUE(log.ends_with("\r\n"));
  // The log keeps the double spaces as typed; only the stored phrase is squeezed.
  EXPECT_EQ(GetMemoText(form->Memo1), log + kProgramSpeakerLine + W("Ну  и  ладно") +
                                          kHumanSpeakerLine + W("Как дела?") + "\r\n");
  // The fixture taught this reply to the human's phrase, so it comes up as the program's next
  // phrase.
  EXPECT_EQ(GetMemoText(form->Memo2), W("Хорошо, а у тебя?"));
  EXPECT_EQ(GetMemoText(form->Memo3), "");
  EXPECT_EQ(form->focusWidget(), form->Memo2);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

TEST_F(Keys, ShiftEscTeachesLikeEsc) {
  const std::string arx = Arx();
  program->Type(form->Memo2, "a");
  program->Type(form->Memo3, "b");
  program->Key(Qt::Key_Escape, Qt::ShiftModifier);
  // The literal is split because a hex escape takes in every hex digit that follows: \x01 directly
  // before a or b would become one other character. The pieces join to the four bytes 01 61 01 62.
  EXPECT_EQ(Arx(), arx +
                       "\x01"
                       "a\x01"
                       "b");
}

// Spaces count as text when Esc looks for an empty memo, unlike the "" of EscWithMemo2Empty, and
// are squeezed to nothing afterwards. The result is two adjacent separators and then the human's
// phrase.
TEST_F(Keys, Memo2OfSpacesIsStoredAsAnEmptyPhrase) {
  const std::string arx = Arx();
  Teach("   ", "b");
  EXPECT_EQ(Arx(), arx +
                       "\x01\x01"
                       "b");
}

TEST_F(Keys, HoldingEscTeachesOnce) {
  const std::string arx = Arx();
  program->Type(form->Memo2, "a");
  program->Type(form->Memo3, "b");
  QTest::keyPress(form->Memo3, Qt::Key_Escape);
  for (int i = 0; i < 3; ++i) {
    // The last argument marks the event as auto-repeat. A held key delivers such release and press
    // pairs, and a handler that took these releases for real ones would teach three times before
    // the key comes up.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(form->Memo3, &release);
    QApplication::sendEvent(form->Memo3, &press);
  }
  EXPECT_EQ(Arx(), arx);
  QTest::keyRelease(form->Memo3, Qt::Key_Escape);
  EXPECT_EQ(Arx(), arx +
                       "\x01"
                       "a\x01"
                       "b");
}

TEST_F(Keys, ReleaseWhosePressWentElsewhereIsIgnored) {
  // The Esc that closes a message box comes back up in the window.
  const std::string arx = Arx();
  program->Type(form->Memo2, "a");
  program->Type(form->Memo3, "b");
  QWidget elsewhere;
  elsewhere.show();
  // The press goes to another widget, so the window sees a release without its press. The memos
  // are filled, so a handler that looked at the release alone would store the exchange.
  QTest::keyPress(&elsewhere, Qt::Key_Escape);
  QTest::keyRelease(form->Memo3, Qt::Key_Escape);
  EXPECT_EQ(Arx(), arx);
  // A release that travels up from the memo to the window counts once.
  program->Key(Qt::Key_Escape);
  EXPECT_EQ(Arx(), arx +
                       "\x01"
                       "a\x01"
                       "b");
}

TEST_F(Keys, F1ShowsTheAnswerAndStoresNothing) {
  const std::string arx = Arx(), fc = Fc(), log = GetMemoText(form->Memo1);
  program->Type(form->Memo2, "Как дела?");
  program->Type(form->Memo3, "что-то своё");
  program->Key(Qt::Key_F1);
  EXPECT_EQ(GetMemoText(form->Memo3), W("Хорошо, а у тебя?"));
  EXPECT_EQ(GetMemoText(form->Memo2), W("Как дела?"));
  EXPECT_EQ(GetMemoText(form->Memo1), log);
  EXPECT_EQ(form->focusWidget(), form->Memo3);
  EXPECT_EQ(Arx(), arx);
  EXPECT_EQ(Fc(), fc);
}

// F1 appends its probe to the archive for the time of the search. The failure strikes between that
// write and the answer, so equal archive bytes afterwards show that the cut is made on the error
// path too.
TEST(KeysFailing, ProbeThatFailsAfterItsWriteStillCutsTheArchiveBack) {
  MemoryFileSystem memory;
  FaultInjectingFileSystem fs(memory);
  ErrorLog errors;
  Program program(fs);
  program.Type(program.Form().Memo2, "Как дела?");
  program.Type(program.Form().Memo3, "Хорошо.");
  program.Key(Qt::Key_Escape);
  const std::string arx = memory.Contents(kArchiveFileName);

  // The successful Esc has changed both memos, so they are filled again before the probe.
  program.Type(program.Form().Memo2, "Как дела?");
  program.Type(program.Form().Memo3, "моё");
  // The answer's first read comes after the probe is written.
  fs.FailEvery(kArchiveFileName, FaultInjectingFileSystem::Call::kRead);
  program.Key(Qt::Key_F1);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("arx.pas: read"))
      << errors.Messages()[0].toStdString();
  EXPECT_EQ(memory.Contents(kArchiveFileName), arx);
  EXPECT_EQ(GetMemoText(program.Form().Memo3), W("моё"));

  // The same window must work again without a restart: the second F1 finds the taught answer, and
  // the error count stays at the one earlier report.
  fs.Heal();
  program.Key(Qt::Key_F1);
  EXPECT_EQ(GetMemoText(program.Form().Memo3), W("Хорошо."));
  EXPECT_EQ(memory.Contents(kArchiveFileName), arx);
  EXPECT_EQ(errors.Messages().size(), 1);
}

TEST(KeysFailing, FailedEscKeepsTheLogEntryAndTheMemos) {
  MemoryFileSystem memory;
  FaultInjectingFileSystem fs(memory);
  ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  program.Type(form.Memo2, "a");
  program.Type(form.Memo3, "b");
  // The log entry is made before the index is written, and the memos change only after storing
  // succeeds. A failing index write therefore leaves the entry in the log and the typed texts in
  // place.
  fs.FailEvery(kIndexFileName, FaultInjectingFileSystem::Call::kWrite);
  program.Key(Qt::Key_Escape);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("fc.pas: write"))
      << errors.Messages()[0].toStdString();
  EXPECT_TRUE(
      GetMemoText(form.Memo1).ends_with(kProgramSpeakerLine + "a" + kHumanSpeakerLine + "b\r\n"));
  EXPECT_EQ(GetMemoText(form.Memo2), "a");
  EXPECT_EQ(GetMemoText(form.Memo3), "b");
}

TEST(KeysFailing, EveryReleaseReportsAnArchiveThatCannotBeOpened) {
  MemoryFileSystem fs;
  ErrorLog errors;
  Program program(fs);
  fs.Remove(kArchiveFileName);
  // F3 carries out no command, yet it reports the error, because the size check has to open the
  // archive at any release. With the letter and Esc that makes three reports.
  program.Key(Qt::Key_F3);
  program.Form().Memo3->setFocus();
  program.Key(Qt::Key_A);
  program.Key(Qt::Key_Escape);
  ASSERT_EQ(errors.Messages().size(), 3);
  for (const QString& message : errors.Messages()) {
    EXPECT_TRUE(message.startsWith("arx.pas: open")) << message.toStdString();
  }
  EXPECT_EQ(GetMemoText(program.Form().Memo3), "a");  // typing goes on
  EXPECT_FALSE(fs.Exists(kArchiveFileName));
}

// An archive of the given size: the header and one long phrase.
std::string ArchiveOfSize(size_t size) {
  // The header takes 101 bytes and the separator one, hence 102. The size must be at least that,
  // or the unsigned subtraction wraps around to a huge length.
  return Header() + "\x01" + std::string(size - 102, 'a');
}

TEST(SizeLimit, AtTheLimitEveryKeyOnlyShowsTheMessage) {
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_F1, Qt::Key_F2, Qt::Key_F3}) {
    SCOPED_TRACE(key);
    MemoryProgram files(ArchiveOfSize(ArchiveSizeLimit), EmptyIndex(60));
    TForm1& form = files.Form();
    ErrorLog errors;
    files.fs.Remove(kIndexFileName);  // an index that is opened would be reported
    files.program->Type(form.Memo2, "a");
    files.program->Type(form.Memo3, "b");
    files.program->Key(key);
    // The whole log is compared, so the message must replace the earlier text and not be appended
    // to it.
    EXPECT_EQ(GetMemoText(form.Memo1), kSizeLimit);
    EXPECT_EQ(GetMemoText(form.Memo2), "a");
    EXPECT_EQ(GetMemoText(form.Memo3), "b");
    EXPECT_EQ(files.Arx().size(), static_cast<size_t>(ArchiveSizeLimit));
    EXPECT_TRUE(errors.Messages().isEmpty());
  }
}

TEST(SizeLimit, JustBelowTheLimitEscTeachesOnceMore) {
  MemoryProgram files(ArchiveOfSize(ArchiveSizeLimit - 1), EmptyIndex(60));
  TForm1& form = files.Form();
  ErrorLog errors;
  files.program->Type(form.Memo2, "a");
  files.program->Type(form.Memo3, "b");
  files.program->Key(Qt::Key_Escape);
  // The exchange adds two separators and two letters, 4 bytes, so the archive ends 3 bytes above
  // the limit. The check comes before the write and does not foresee the growth.
  EXPECT_EQ(files.Arx().size(), static_cast<size_t>(ArchiveSizeLimit - 1 + 4));
  EXPECT_NE(GetMemoText(form.Memo1), kSizeLimit);

  // From now on every release, a letter typed as well, meets the limit.
  form.Memo3->setFocus();
  files.program->Key(Qt::Key_X);
  EXPECT_EQ(GetMemoText(form.Memo1), kSizeLimit);
  EXPECT_EQ(GetMemoText(form.Memo3), "x");
  files.program->Type(form.Memo2, "c");
  files.program->Key(Qt::Key_Escape);
  EXPECT_EQ(files.Arx().size(), static_cast<size_t>(ArchiveSizeLimit - 1 + 4));
  EXPECT_TRUE(errors.Messages().isEmpty());
}

}  // namespace
}  // namespace zhuvi::uitest
