// Start-up: the first display, the start-up error, the whole run.
#include "ui/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "memory/engine_state.h"
#include "storage/disk_file_system.h"
#include "storage/journal/format.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

const std::string kFirstRunLog =
    W("При первом запуске программы нужно перезаписать файл FC.Нажмите кнопку \"Перезапись\".\r\n"
      "\r\n");
const std::string kGreeting = W("Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\".");

TEST(Startup, TextsHaveTheirLengths) {
  EXPECT_EQ(kGreeting.size(), 58u);
  EXPECT_EQ(kFirstRunLog.size(), 56u + 28u + 4u);
}

// On no files the window opens on the first-run text (which files start-up
// makes is tested with the commands).
TEST(Startup, NoFilesGiveTheFirstRunDisplay) {
  MemoryFileSystem fs;
  ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  EXPECT_EQ(GetMemoText(form.Memo1), kFirstRunLog);
  EXPECT_EQ(GetMemoText(form.Memo2), "");
  EXPECT_EQ(GetMemoText(form.Memo3), "");
  EXPECT_TRUE(form.Image8->isVisible());
  EXPECT_EQ(form.focusWidget(), form.Memo2);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

// An archive whose last two phrases are known, padded after its header to
// padTo bytes.
std::string Archive(const std::string& previous, const std::string& last, size_t padTo = 0) {
  std::string arx = Header() + "\x01" + previous + "\x01" + last;
  if (arx.size() < padTo) arx.insert(101, padTo - arx.size(), 'p');
  return arx;
}

TEST(Startup, DialogueDisplayShowsTheLastExchangeAndTheAnswer) {
  MemoryFileSystem fs;
  {
    Program teacher(fs);
    std::vector<std::pair<std::string, std::string>> exchanges = {
        {"Как дела?", "Хорошо, спасибо."}};
    for (int i = 1; i <= 6; ++i) {
      const std::string n = std::to_string(i);
      exchanges.emplace_back("Программа говорит фразу номер " + n + ", длинную.",
                             "Человек отвечает на фразу номер " + n + " как может.");
    }
    exchanges.emplace_back("Дождь идёт\r\nуже неделю.", "Как дела?");
    for (const auto& [program, human] : exchanges) {
      teacher.Type(teacher.Form().Memo2, program);
      teacher.Type(teacher.Form().Memo3, human);
      teacher.Key(Qt::Key_Escape);
    }
  }
  ASSERT_GT(fs.Contents(kArchiveFileName).size(), 530u);
  ASSERT_GE(fs.Contents(kIndexFileName).size(), 53u * kIndexNodeSize);

  ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  // Phrases with line breaks take several lines of the log.
  EXPECT_EQ(GetMemoText(form.Memo1), kGreeting + "\r\n\r\n" + kProgramSpeakerLine +
                                         W("Дождь идёт\r\nуже неделю.") + kHumanSpeakerLine +
                                         W("Как дела?"));
  EXPECT_EQ(form.Memo1->document()->blockCount(), 7);
  EXPECT_EQ(GetMemoText(form.Memo2), W("Хорошо, спасибо."));
  EXPECT_EQ(GetMemoText(form.Memo3), "");
  EXPECT_EQ(program.Memory().State().PhraseLength, 9);
  EXPECT_EQ(form.focusWidget(), form.Memo2);
  EXPECT_TRUE(form.Image8->isVisible());
  EXPECT_TRUE(errors.Messages().isEmpty());
}

struct DisplayCase {
  const char* name;
  int indexRecords;
  size_t archiveBytes;
  bool greeting;
  bool exchange;
};

class StartDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(StartDisplay, DependsOnIndexAndArchiveSize) {
  const DisplayCase& c = GetParam();
  MemoryProgram files(Archive("one", "two", c.archiveBytes), EmptyIndex(c.indexRecords));
  ASSERT_EQ(files.Arx().size(), std::max<size_t>(c.archiveBytes, 109));
  TForm1& form = files.Form();
  std::string expected;
  if (!c.greeting) {
    expected = kFirstRunLog;
  } else {
    expected = kGreeting + "\r\n\r\n";
    if (c.exchange) expected += kProgramSpeakerLine + "one" + kHumanSpeakerLine + "two";
  }
  EXPECT_EQ(GetMemoText(form.Memo1), expected);
  // With 530 bytes or fewer LastPhrase is still empty: PhraseLength 0, raised to 2.
  if (c.greeting) {
    EXPECT_EQ(files.program->Memory().State().PhraseLength, c.exchange ? 3 : 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Startup, StartDisplay,
                         ::testing::Values(DisplayCase{"Index52Records", 52, 600, false, false},
                                           DisplayCase{"Index53Records", 53, 600, true, true},
                                           DisplayCase{"Archive530Bytes", 53, 530, true, false},
                                           DisplayCase{"Archive531Bytes", 53, 531, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, IndexThatCannotBeOpenedIsReportedAndTheWindowGoesOn) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, Archive("one", "two"));
  fs.SetContents(kIndexFileName, EmptyIndex(60));
  FaultInjectingFileSystem failing(fs);
  ErrorLog errors;
  // ModuleStartup sees both files; the index's first read at show time fails.
  failing.FailEvery(kIndexFileName, FaultInjectingFileSystem::Call::kRead);
  Program program(failing);
  TForm1& form = program.Form();
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("fc.pas: read"))
      << errors.Messages()[0].toStdString();
  // The greeting was set before the failure and stays; no portrait, no answer.
  EXPECT_TRUE(GetMemoText(form.Memo1).starts_with(kGreeting));
  for (QLabel* image : {form.Image2, form.Image3, form.Image4, form.Image5, form.Image6,
                        form.Image7, form.Image8}) {
    EXPECT_FALSE(image->isVisible());
  }
  EXPECT_EQ(GetMemoText(form.Memo2), "");

  // The window goes on: the portrait button and the keys work.
  failing.Heal();
  program.Click(form.Button2);
  EXPECT_TRUE(form.Image2->isVisible());
  program.Type(form.Memo2, "abc");
  program.Key(Qt::Key_F1);
  EXPECT_EQ(errors.Messages().size(), 1);
  EXPECT_EQ(fs.Contents(kArchiveFileName), Archive("one", "two"));
}

// The default report of a failing show handler is a message box over the
// window, opened once the window is on screen, not alone before it.
TEST(Startup, ShowHandlersReportStandsOverTheWindow) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, Archive("one", "two"));
  fs.SetContents(kIndexFileName, EmptyIndex(60));
  FaultInjectingFileSystem failing(fs);
  failing.FailEvery(kIndexFileName, FaultInjectingFileSystem::Call::kRead);
  std::unique_ptr<Program> program;
  QString text;
  QString detail;
  bool parentOnScreen = false;
  QWidget* parent = nullptr;
  // Runs inside the box's own event loop, then closes it.
  std::function<void()> inspect = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
      QTimer::singleShot(10, inspect);
      return;
    }
    text = box->text();
    detail = box->informativeText();
    parent = box->parentWidget();
    parentOnScreen = parent && parent->windowHandle() && parent->windowHandle()->isExposed();
    box->done(QMessageBox::Ok);
  };
  QTimer::singleShot(0, inspect);
  program = std::make_unique<Program>(failing);
  QElapsedTimer waited;
  waited.start();
  while (text.isEmpty() && waited.elapsed() < 5000) ProcessPendingEvents();
  // What could not be done and what to do, then the file's own account.
  EXPECT_EQ(text.toStdString(),
            "The memory could not be read to go on with the conversation. Check the disk that "
            "holds the memory, then try again.");
  EXPECT_TRUE(detail.startsWith("fc.pas: read")) << detail.toStdString();
  EXPECT_EQ(parent, &program->Form());
  EXPECT_TRUE(parentOnScreen);
}

TEST(Startup, MissingIndexAtShowTimeLeavesTheLogEmpty) {
  MemoryFileSystem fs;
  fs.SetContents(kArchiveFileName, Archive("one", "two"));
  fs.SetContents(kIndexFileName, EmptyIndex(60));
  // Removed behind ModuleStartup's back, as another program might.
  class Vanishing : public FileSystem {
   public:
    explicit Vanishing(MemoryFileSystem& base) : base_(base) {}
    std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override {
      return base_.LockMemory(mode);
    }
    bool Exists(const std::string& name) override {
      const bool exists = base_.Exists(name);
      if (name == kIndexFileName) base_.Remove(kIndexFileName);
      return exists;
    }
    std::unique_ptr<RecordFile> Create(const std::string& n, int r) override {
      return base_.Create(n, r);
    }
    std::unique_ptr<RecordFile> Open(const std::string& n, int r) override {
      return base_.Open(n, r);
    }
    void Replace(const std::string& from, const std::string& to) override {
      base_.Replace(from, to);
    }
    void Remove(const std::string& n) override { base_.Remove(n); }

   private:
    MemoryFileSystem& base_;
  } vanishing(fs);
  ErrorLog errors;
  Program program(vanishing);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].startsWith("fc.pas: open"))
      << errors.Messages()[0].toStdString();
  EXPECT_EQ(GetMemoText(program.Form().Memo1), "");
  EXPECT_FALSE(program.Form().Image8->isVisible());
  EXPECT_TRUE(program.Form().isVisible());
}

TEST(Startup, DirectoryNamedLikeTheArchiveEndsTheProgramBeforeItsWindow) {
  const zhuvi::test::ScopedWindowLanguage kept(WindowLanguage());
  zhuvi::test::TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir / "arx.pas"));
  DiskFileSystem disk(dir.Path());
  bool windowSeen = false;
  // Looks for the window while the report is shown.
  QStringList messages;
  const ErrorReporter before =
      SetErrorReporter([&](QWidget*, const QString&, const QString& detail) {
        for (QWidget* w : QApplication::topLevelWidgets())
          windowSeen |= w->inherits("zhuvi::TForm1");
        messages.push_back(detail);
      });
  const int code = RunProgram(*qApp, disk, dir.Path());
  SetErrorReporter(before);
  EXPECT_EQ(code, 1);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("arx.pas: create")) << messages[0].toStdString();
  EXPECT_FALSE(windowSeen);
  // Start-up is one step: the index is not left without its archive.
  EXPECT_FALSE(std::filesystem::exists(dir / "fc.pas"));
}

// A backup copied in after a crash, beside the journal the crash left: the
// person is told once that the journal was kept aside, and the window starts
// on the backup as it is.
TEST(Startup, AJournalNotWrittenForTheFilesIsToldOnceAndTheWindowStarts) {
  const zhuvi::test::ScopedWindowLanguage kept(WindowLanguage());
  zhuvi::test::TempDir dir;
  DiskFileSystem disk(dir.Path());
  const std::string backup = Archive("one", "two");
  zhuvi::test::WriteFileBytes(dir / kArchiveFileName, backup);
  zhuvi::test::WriteFileBytes(dir / kIndexFileName, EmptyIndex(60));
  JournalWriter journal;  // what a first command into an empty folder writes
  journal.AddFile(kArchiveFileName, false, 1, 0, 120);
  journal.AddRange(0, "", std::string(120, 'x'));
  zhuvi::test::WriteFileBytes(dir / JournaledFileSystem::kJournalFileName, journal.Finish());
  ErrorLog errors;
  bool shown = false;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w); form && form->isVisible()) {
        shown = true;
        form->close();
      }
    }
  });
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 0);
  EXPECT_TRUE(shown);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_TRUE(errors.Messages()[0].contains("it is kept as zhuvi.journal.refused"))
      << errors.Messages()[0].toStdString();
  EXPECT_EQ(errors.Sentences()[0].toStdString(),
            "A command cut short earlier left its record beside the memory; the program dealt "
            "with it as told below.");
  EXPECT_EQ(dir.File(kArchiveFileName), backup);
  EXPECT_TRUE(std::filesystem::exists(dir / "zhuvi.journal.refused"));
  EXPECT_FALSE(std::filesystem::exists(dir / JournaledFileSystem::kJournalFileName));
}

// The whole program chooses its languages from the locale: the tests' own,
// C, gives the window's texts in English.
TEST(Startup, NormalRunShowsTheWindowAndEndsWithZeroWhenItCloses) {
  const zhuvi::test::ScopedWindowLanguage kept(WindowLanguage());
  zhuvi::test::TempDir dir;
  DiskFileSystem disk(dir.Path());
  ErrorLog errors;
  std::string memo1;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w); form && form->isVisible()) {
        memo1 = GetMemoText(form->Memo1);
        form->close();
      }
    }
  });
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 0);
  EXPECT_EQ(memo1,
            "On the program's first start the file FC must be rewritten. "
            "Press the \"Rewrite\" button.\r\n\r\n");
  EXPECT_TRUE(errors.Messages().isEmpty());
  EXPECT_EQ(dir.File("arx.pas").size(), 101u);
  EXPECT_EQ(dir.File("fc.pas").size(), 40u);
}

}  // namespace
}  // namespace zhuvi::uitest
