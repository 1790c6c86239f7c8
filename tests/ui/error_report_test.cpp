// The window's error reports as a person reads them: first what could not be
// done and what to do about it, in the language of the messages, and below
// it the file, the operation and the reason.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "storage/disk_file_system.h"
#include "ui/startup.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

using Call = FaultInjectingFileSystem::Call;

// A memory that holds a dialogue, so that the window starts on one.
void Converse(MemoryFileSystem& fs) {
  PhraseMemory memory(fs);
  zhuvi::test::StartUpCommand(memory);
  for (int i = 0; i < 12; ++i) {
    zhuvi::test::TeachCommand(memory, W("Фраза программы " + std::to_string(i)),
                              W("Фраза человека " + std::to_string(i)));
  }
}

// The program's run on the files, with one command of the window made to
// fail; the reports it gave.
struct Failing {
  MemoryFileSystem files;
  FaultInjectingFileSystem disk{files};
  ErrorLog errors;
};

struct Case {
  const char* name;
  // Starts the program on run's disk and fails the command.
  std::function<void(Failing&)> fail;
  const char* file;          // the detail's file
  const char* sentences[3];  // in English, Russian and Ukrainian
};

const Case kCases[] = {
    {"start-up: a folder that may not be written",
     [](Failing& run) {
       run.disk.SetFailure("Permission denied", Remedy::kGrantAccess);
       run.disk.FailEvery(kArchiveFileName, Call::kCreate);
       EXPECT_EQ(RunProgram(*qApp, run.disk, "."), 1);
     },
     "arx.pas",
     {"The memory could not be opened at start-up. Make sure that arx.pas, fc.pas and their "
      "folder may be read and written, then start the program again.",
      "Не удалось открыть данные при запуске. Убедитесь, что arx.pas, fc.pas и их папку можно "
      "читать и изменять, и запустите программу снова.",
      "Не вдалося відкрити дані під час запуску. Переконайтеся, що arx.pas, fc.pas і їхню теку "
      "можна читати й змінювати, і запустіть програму знову."}},
    {"show: an index that cannot be read",
     [](Failing& run) {
       Converse(run.files);
       run.disk.FailEvery(kIndexFileName, Call::kRead);
       Program program(run.disk);
     },
     "fc.pas",
     {"The memory could not be read to go on with the conversation. Check the disk that holds the "
      "memory, then try again.",
      "Не удалось прочитать данные, чтобы продолжить разговор. Проверьте диск, на котором "
      "хранятся данные, и попробуйте ещё раз.",
      "Не вдалося прочитати дані, щоб продовжити розмову. Перевірте диск, на якому "
      "зберігаються дані, і спробуйте ще раз."}},
    {"Esc: a full disk",
     [](Failing& run) {
       Program program(run.disk);
       run.disk.SetFailure("No space left on device", Remedy::kFreeSpace);
       run.disk.FailEvery(kArchiveFileName, Call::kWrite);
       program.Type(program.Form().Memo2, "Как дела?");
       program.Type(program.Form().Memo3, "Хорошо");
       program.Key(Qt::Key_Escape);
     },
     "arx.pas",
     {"The exchange could not be stored. Free some space on the disk, then try again.",
      "Не удалось сохранить фразы. Освободите место на диске и попробуйте ещё раз.",
      "Не вдалося зберегти фрази. Звільніть місце на диску й спробуйте ще раз."}},
    {"F1: an index removed by another program",
     [](Failing& run) {
       Converse(run.files);
       Program program(run.disk);
       run.files.Remove(kIndexFileName);
       program.Type(program.Form().Memo2, "Как дела?");
       program.Key(Qt::Key_F1);
     },
     "fc.pas",
     {"The answer could not be looked up. Press REWRITE to make the index fc.pas anew from the "
      "archive.",
      "Не удалось найти ответ. Нажмите ПЕРЕЗАПИСЬ, чтобы построить индекс fc.pas заново по "
      "архиву.",
      "Не вдалося знайти відповідь. Натисніть ПЕРЕЗАПИС, щоб створити індекс fc.pas заново з "
      "архіву."}},
    // An index too short to walk, as a copy or a restore may leave it: the
    // window starts on its first-run text, and the keys name the mend.
    {"Esc: an index of 0 bytes",
     [](Failing& run) {
       Converse(run.files);
       run.files.SetContents(kIndexFileName, "");
       Program program(run.disk);
       program.Type(program.Form().Memo2, "Как дела?");
       program.Type(program.Form().Memo3, "Хорошо");
       program.Key(Qt::Key_Escape);
     },
     "fc.pas",
     {"The exchange could not be stored. Press REWRITE to make the index fc.pas anew from the "
      "archive.",
      "Не удалось сохранить фразы. Нажмите ПЕРЕЗАПИСЬ, чтобы построить индекс fc.pas заново по "
      "архиву.",
      "Не вдалося зберегти фрази. Натисніть ПЕРЕЗАПИС, щоб створити індекс fc.pas заново з "
      "архіву."}},
    {"F1: an index of one record",
     [](Failing& run) {
       Converse(run.files);
       run.files.SetContents(kIndexFileName, std::string(20, '\0'));
       Program program(run.disk);
       program.Type(program.Form().Memo2, "Как дела?");
       program.Key(Qt::Key_F1);
     },
     "fc.pas",
     {"The answer could not be looked up. Press REWRITE to make the index fc.pas anew from the "
      "archive.",
      "Не удалось найти ответ. Нажмите ПЕРЕЗАПИСЬ, чтобы построить индекс fc.pas заново по "
      "архиву.",
      "Не вдалося знайти відповідь. Натисніть ПЕРЕЗАПИС, щоб створити індекс fc.pas заново з "
      "архіву."}},
    // A memory in use, at any command, is not reported: the window waits for it
    // (memory_wait_test); its words are checked with the commands (failure_report_test).
};

TEST(ErrorReports, EachCommandSaysWhatFailedAndWhatToDoThenTheDetail) {
  const char* const locales[] = {"C", "ru_RU.UTF-8", "uk_UA.UTF-8"};
  for (int language = 0; language < 3; ++language) {
    const InLocale in(locales[language]);
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(locales[language]) + ": " + c.name);
      Failing run;
      c.fail(run);
      ASSERT_EQ(run.errors.Sentences().size(), 1)
          << run.errors.Sentences().join('\n').toStdString();
      EXPECT_EQ(run.errors.Sentences()[0].toStdString(), c.sentences[language]);
      const std::string detail = run.errors.Messages()[0].toStdString();
      EXPECT_TRUE(detail.starts_with(std::string(c.file) + ": ")) << detail;
      EXPECT_EQ(detail.find(". "), std::string::npos) << "the detail holds no sentence: " << detail;
    }
  }
}

// The system's own refusal, on a real disk: a folder that may not be
// written is a matter of rights, not of a broken disk.
TEST(ErrorReports, AFolderThatMayNotBeWrittenAsksForTheRight) {
  zhuvi::test::TempDir dir;
  std::filesystem::permissions(
      dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (zhuvi::test::IgnoresFilePermissions()) {
    GTEST_SKIP() << "this process writes where it has no right to (root)";
  }
  DiskFileSystem disk(dir.Path());
  ErrorLog errors;
  EXPECT_EQ(RunProgram(*qApp, disk, dir.Path()), 1);
  ASSERT_EQ(errors.Sentences().size(), 1);
  EXPECT_EQ(errors.Sentences()[0].toStdString(),
            "The memory could not be opened at start-up. Make sure that arx.pas, fc.pas and their "
            "folder may be read and written, then start the program again.");
  EXPECT_TRUE(
      errors.Messages()[0].contains(QString::fromStdString(zhuvi::test::PermissionDenied())))
      << errors.Messages()[0].toStdString();
}

}  // namespace
}  // namespace zhuvi::uitest
