// A memory that another program holds: the window stays responsive, says
// whom it waits for, and carries the command out once the memory is free, as
// it would have run at first. Start-up waits with the person, or quits.
#include "ui/memory_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "memory/engine_state.h"
#include "storage/disk_file_system.h"
#include "storage/journal/journaled_file_system.h"
#include "ui/startup.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// The program started whole chooses its languages from the locale, which is
// C in the tests: the window speaks English.
const std::string kFirstRunLog =
    "On the program's first start the file FC must be rewritten. Press the \"Rewrite\" "
    "button.\r\n\r\n";

QLabel* StatusOf(TForm1& form) {
  return form.Memo1->findChild<QLabel*>("memoryWaitStatus");
}

// A second program, flock from util-linux, holding the memory's lock file in
// dir until Release.
class LockingProgram {
 public:
  // Empty when the lock is held; otherwise why it could not be.
  std::string Hold(const std::string& dir) {
#ifdef _WIN32
    return "flock is a program of Linux";
#else
    const QString flock = QStandardPaths::findExecutable("flock");
    if (flock.isEmpty()) return "the flock program (util-linux) is not installed";
    const QString lockFile = QString::fromStdString(dir + "/" + DiskFileSystem::kLockFileName);
    // It says so once it holds the lock, and holds it until its input ends.
    process_.start(flock, {"--exclusive", lockFile, "sh", "-c", "echo held; exec cat"});
    if (!process_.waitForStarted(30'000)) return "flock did not start";
    if (!process_.waitForReadyRead(30'000) || !process_.readLine().startsWith("held")) {
      return "flock did not take the lock";
    }
    name_ = "flock, process " + std::to_string(process_.processId());
    return "";
#endif
  }
  // How the window names it.
  const std::string& Name() const {
    return name_;
  }
  void Release() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    process_.waitForFinished(30'000);
  }
  ~LockingProgram() {
    Release();
  }

 private:
  QProcess process_;
  std::string name_;
};

bool Contains(const QString& text, const std::string& part) {
  return text.contains(QString::fromStdString(part));
}

// Start-up on a memory that another program holds: the dialog waits, and the
// window opens on the files once the other program lets go.
TEST(MemoryWaitAtStartUp, WaitsUntilTheMemoryIsFreeAndGoesOn) {
  zhuvi::test::TempDir dir;
  LockingProgram other;
  if (const std::string why = other.Hold(dir.Path()); !why.empty()) GTEST_SKIP() << why;
  DiskFileSystem disk(dir.Path(), WindowDiskOptions());
  ErrorLog errors;
  QString said;
  bool filesBeforeFree = true;
  std::string memo1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (said.isEmpty() && dialog && dialog->objectName() == "memoryWaitDialog") {
      said = dialog->findChild<QLabel*>("memoryWaitText")->text();
      filesBeforeFree = std::filesystem::exists(dir / kArchiveFileName) ||
                        std::filesystem::exists(dir / kIndexFileName);
      other.Release();
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* form = qobject_cast<TForm1*>(w); form && form->isVisible()) {
        memo1 = GetMemoText(form->Memo1);
        watch.stop();
        form->close();
      }
    }
  });
  watch.start(10);
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 0);
  EXPECT_TRUE(Contains(said, other.Name())) << said.toStdString();
  EXPECT_FALSE(filesBeforeFree);
  EXPECT_EQ(memo1, kFirstRunLog);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("\n").toStdString();
  EXPECT_EQ(dir.File(kArchiveFileName).size(), 101u);
  EXPECT_EQ(dir.File(kIndexFileName).size(), 40u);
}

// Quit in that dialog ends the program at once, with no window and no file
// touched.
TEST(MemoryWaitAtStartUp, QuitEndsTheProgramWithoutTouchingTheFiles) {
  zhuvi::test::TempDir dir;
  LockingProgram other;
  if (const std::string why = other.Hold(dir.Path()); !why.empty()) GTEST_SKIP() << why;
  DiskFileSystem disk(dir.Path(), WindowDiskOptions());
  ErrorLog errors;
  bool quitClicked = false, windowSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) windowSeen |= w->inherits("zhuvi::TForm1");
    QWidget* dialog = QApplication::activeModalWidget();
    if (!quitClicked && dialog && dialog->objectName() == "memoryWaitDialog") {
      quitClicked = true;
      QTest::mouseClick(dialog->findChild<QPushButton*>("quitButton"), Qt::LeftButton);
    }
  });
  watch.start(10);
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 0);
  watch.stop();
  EXPECT_TRUE(quitClicked);
  EXPECT_FALSE(windowSeen);
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("\n").toStdString();
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / JournaledFileSystem::kJournalFileName));
  EXPECT_EQ(dir.File(DiskFileSystem::kLockFileName), "");
}

// The window on a folder of its own, as the program runs it.
struct DiskWindow {
  zhuvi::test::TempDir dir;
  DiskFileSystem disk{dir.Path(), WindowDiskOptions()};
  std::unique_ptr<Program> program = std::make_unique<Program>(disk);
  TForm1& Form() { return program->Form(); }
  std::string Arx() const { return dir.File(kArchiveFileName); }
  std::string Fc() const { return dir.File(kIndexFileName); }
};

// Esc while another program holds the memory: nothing happens at first but
// the line that says so, the window goes on handling events, Esc and F1
// pressed meanwhile do nothing, and once the memory is free the exchange that
// the memos held at the release is stored, once, as it would have been then.
TEST(MemoryWaitInTheWindow, EscWaitsThenStoresTheExchangeOfItsReleaseOnce) {
  const char* const human = "Как дела?";
  const char* const program = "Хорошо, спасибо.";
  DiskWindow expected;  // the same Esc on a free memory
  expected.program->Type(expected.Form().Memo2, program);
  expected.program->Type(expected.Form().Memo3, human);
  expected.program->Key(Qt::Key_Escape);

  DiskWindow window;
  ErrorLog errors;
  TForm1& form = window.Form();
  LockingProgram other;
  if (const std::string why = other.Hold(window.dir.Path()); !why.empty()) GTEST_SKIP() << why;
  const std::string arx = window.Arx(), fc = window.Fc(), log = GetMemoText(form.Memo1);
  window.program->Type(form.Memo2, program);
  window.program->Type(form.Memo3, human);
  window.program->Key(Qt::Key_Escape);

  ASSERT_TRUE(form.WaitingForMemory());
  QLabel* status = StatusOf(form);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  EXPECT_TRUE(Contains(status->text(), other.Name())) << status->text().toStdString();
  EXPECT_EQ(GetMemoText(form.Memo1), log);  // the log is the description's alone
  EXPECT_EQ(window.Arx(), arx);

  // Other texts now, and the keys that would use them: ignored, and said so.
  window.program->Type(form.Memo2, "Другая фраза");
  window.program->Type(form.Memo3, "И другой ответ");
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_F1}) {
    QTest::keyClick(form.Memo3, key);
    EXPECT_TRUE(Contains(status->text(), key == Qt::Key_Escape ? "Esc" : "F1"))
        << status->text().toStdString();
  }
  // The window handles what comes meanwhile: a click on Человек, a repaint.
  window.program->Click(form.Button2);
  EXPECT_TRUE(form.Image2->isVisible());
  int painted = 0;
  struct PaintCount : QObject {
    int& count;
    explicit PaintCount(int& c) : count(c) {}
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Paint;
      return false;
    }
  } paints(painted);
  form.Memo1->viewport()->installEventFilter(&paints);
  form.Memo1->viewport()->update();
  EXPECT_TRUE(ProcessEventsUntil([&] { return painted > 0; }));
  form.Memo1->viewport()->removeEventFilter(&paints);
  EXPECT_TRUE(form.WaitingForMemory());
  EXPECT_EQ(window.Arx(), arx);
  EXPECT_EQ(window.Fc(), fc);

  other.Release();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.WaitingForMemory(); }));
  EXPECT_FALSE(status->isVisible());
  EXPECT_EQ(window.Arx(), expected.Arx());
  EXPECT_EQ(window.Fc(), expected.Fc());
  for (auto memo : {&TForm1::Memo1, &TForm1::Memo2, &TForm1::Memo3}) {
    EXPECT_EQ(GetMemoText(form.*memo), GetMemoText(expected.Form().*memo));
  }
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("\n").toStdString();
}

// Each command that waits runs once the memory is free exactly as it runs on
// a free memory; the same steps on a window whose memory nobody holds give
// the bytes and the display to expect. (Another program in this process: the
// memory files' own holder.)
TEST(MemoryWaitInTheWindow, EveryCommandRunsOnceFreeAsItWouldHaveRun) {
  struct Case {
    const char* name;
    std::function<void(Program&)> command;
  };
  const Case cases[] = {
      {"Esc",
       [](Program& p) {
         p.Type(p.Form().Memo2, "Что нового?");
         p.Type(p.Form().Memo3, "Всё по-старому.");
         p.Key(Qt::Key_Escape);
       }},
      {"F1",
       [](Program& p) {
         p.Type(p.Form().Memo2, "Как дела?");
         p.Key(Qt::Key_F1);
       }},
      {"Esc with Memo3 empty", [](Program& p) { p.Key(Qt::Key_Escape); }},
      {"ПЕРЕЗАПИСЬ", [](Program& p) { p.Click(p.Form().Button1); }},
  };
  auto teach = [](Program& p) {
    for (const auto& [memo2, memo3] :
         {std::pair{"Как дела?", "Хорошо."}, std::pair{"Какая погода?", "Идёт дождь."}}) {
      p.Type(p.Form().Memo2, memo2);
      p.Type(p.Form().Memo3, memo3);
      p.Key(Qt::Key_Escape);
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorLog errors;
    MemoryFileSystem expectedFiles;
    Program expected(expectedFiles);
    teach(expected);
    c.command(expected);

    MemoryFileSystem files;
    Program waiting(files);
    teach(waiting);
    TForm1& form = waiting.Form();
    const std::string arx = files.Contents(kArchiveFileName);
    const std::string fc = files.Contents(kIndexFileName);
    const std::string log = GetMemoText(form.Memo1);
    auto held = files.HoldAsAnotherProgram(LockMode::kExclusive);
    c.command(waiting);
    ASSERT_TRUE(form.WaitingForMemory());
    EXPECT_TRUE(StatusOf(form)->isVisible());
    EXPECT_TRUE(StatusOf(form)->text().contains("another program"))
        << StatusOf(form)->text().toStdString();
    // The rebuild too waits without a trace, and a second click does nothing.
    waiting.Click(form.Button1);
    EXPECT_TRUE(StatusOf(form)->text().contains(form.Button1->text()));
    EXPECT_EQ(GetMemoText(form.Memo1), log);
    EXPECT_FALSE(form.Gauge1->isVisible());
    EXPECT_EQ(files.Contents(kArchiveFileName), arx);
    EXPECT_EQ(files.Contents(kIndexFileName), fc);

    held.reset();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !form.WaitingForMemory(); }));
    EXPECT_EQ(files.Contents(kArchiveFileName), expectedFiles.Contents(kArchiveFileName));
    EXPECT_EQ(files.Contents(kIndexFileName), expectedFiles.Contents(kIndexFileName));
    for (auto memo : {&TForm1::Memo1, &TForm1::Memo2, &TForm1::Memo3}) {
      EXPECT_EQ(GetMemoText(form.*memo), GetMemoText(expected.Form().*memo));
    }
    EXPECT_EQ(form.focusWidget(),
              expected.Form().focusWidget() == expected.Form().Memo2 ? form.Memo2 : form.Memo3);
    EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("\n").toStdString();
  }
}

// The show handler waits as well: the window opens, says why it is empty,
// and shows the dialogue once the memory is free.
TEST(MemoryWaitInTheWindow, TheFirstDisplayWaitsForTheMemory) {
  MemoryFileSystem files;
  {
    Program teacher(files);
    teacher.Type(teacher.Form().Memo2, "Как дела?");
    teacher.Type(teacher.Form().Memo3, "Хорошо.");
    teacher.Key(Qt::Key_Escape);
  }
  ErrorLog errors;
  MemoryFileSystem copy;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    copy.SetContents(name, files.Contents(name));
  }
  Program expected(copy);

  PhraseMemory memory(files);
  StartUpReport report;
  ASSERT_TRUE(ModuleStartup(memory, report));
  auto held = files.HoldAsAnotherProgram(LockMode::kExclusive);
  TForm1 form(memory, ".");
  form.show();
  ASSERT_TRUE(form.WaitingForMemory());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(GetMemoText(form.Memo1), "");
  held.reset();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !form.WaitingForMemory(); }));
  EXPECT_EQ(GetMemoText(form.Memo1), GetMemoText(expected.Form().Memo1));
  EXPECT_EQ(GetMemoText(form.Memo2), GetMemoText(expected.Form().Memo2));
  EXPECT_TRUE(form.Image8->isVisible());
  EXPECT_TRUE(errors.Messages().isEmpty()) << errors.Messages().join("\n").toStdString();
}

// Closing the window drops the command that waits: it never runs, even once
// the memory is free.
TEST(MemoryWaitInTheWindow, ClosingDropsTheWaitingCommand) {
  MemoryFileSystem files;
  Program window(files);
  ErrorLog errors;
  TForm1& form = window.Form();
  const std::string arx = files.Contents(kArchiveFileName);
  auto held = files.HoldAsAnotherProgram(LockMode::kExclusive);
  window.Type(form.Memo2, "Как дела?");
  window.Type(form.Memo3, "Хорошо.");
  window.Key(Qt::Key_Escape);
  ASSERT_TRUE(form.WaitingForMemory());
  EXPECT_TRUE(form.close());
  EXPECT_FALSE(form.WaitingForMemory());
  held.reset();
  // Longer than the wait's retries take to come round.
  QTest::qWait(5 * kMemoryRetryMilliseconds);
  EXPECT_EQ(files.Contents(kArchiveFileName), arx);
  EXPECT_TRUE(errors.Messages().isEmpty());
}

}  // namespace
}  // namespace zhuvi::uitest
