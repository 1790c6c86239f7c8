// The window's messages in the language of the user's locale: its error
// reports, and Qt's own texts (a memo's context menu), while its own texts
// stay as they are.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "i18n/messages.h"
#include "storage/disk_file_system.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Runs with LC_ALL set to a locale, the language chosen from it as at
// start-up; English again afterwards.
class InLocale {
 public:
  explicit InLocale(const char* locale) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    zhuvi::test::SetEnv("LC_ALL", locale);
    ChooseMessageLanguage(*qApp);
  }
  ~InLocale() {
    zhuvi::test::SetEnv("LC_ALL", old_ ? old_->c_str() : nullptr);
    ChooseMessageLanguage(*qApp);
  }

 private:
  std::optional<std::string> old_;
};

struct LocaleCase {
  const char* locale;
  const char* report;   // for an index deleted while the window runs: its detail
  const char* advice;   // and what it says first
  const char* missing;  // its {reason}, the system's, on Linux
  const char* wine;     // and Wine's
  const char* undo;     // the first entry of a memo's context menu
};

// The system's reason for a missing file in the current language: on Linux
// the C library's, on Windows Windows' own (whose words differ between its
// versions; Wine's are known).
std::string MissingFileReason(const LocaleCase& c) {
#ifdef _WIN32
  return zhuvi::test::UnderWine() ? c.wine : zhuvi::test::NoSuchFile();
#else
  return c.missing;
#endif
}

class WindowLanguage : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(WindowLanguage, ErrorReportAndQtsTextsFollowTheLocale) {
  const LocaleCase& c = GetParam();
  const InLocale locale(c.locale);
  zhuvi::test::TempDir dir;
  DiskFileSystem disk(dir.Path());
  Program program(disk);
  const std::string greeting = program.Text(program.Form().Memo1);
  std::filesystem::remove(dir / "fc.pas");
  ErrorLog errors;
  program.Key(Qt::Key_A);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_EQ(errors.Messages()[0].toStdString(),
            FillPlaceholders(c.report, {{"reason", MissingFileReason(c)}}));
  EXPECT_EQ(errors.Sentences()[0].toStdString(), c.advice);
  // The window's own texts are the same in every language.
  EXPECT_EQ(program.Text(program.Form().Memo1), greeting);

  const std::unique_ptr<QMenu> menu(program.Form().Memo2->createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions().first()->text().toStdString(), c.undo);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowLanguage,
    ::testing::Values(
        LocaleCase{"C", "fc.pas: open: {reason}",
                   "The memory could not be read. Press ПЕРЕЗАПИСЬ to make the index fc.pas anew "
                   "from the archive.",
                   "No such file or directory", "File not found (Windows error 2)",
                   "&Undo\tCtrl+Z"},
        LocaleCase{"ru_RU.UTF-8", "fc.pas: открытие: {reason}",
                   "Не удалось прочитать память. Нажмите ПЕРЕЗАПИСЬ, чтобы построить индекс "
                   "fc.pas заново по архиву.",
                   "Нет такого файла или каталога", "Файл не найден (ошибка Windows 2)",
                   "&Отменить действие\tCtrl+Z"},
        LocaleCase{"uk_UA.UTF-8", "fc.pas: відкриття: {reason}",
                   "Не вдалося прочитати пам’ять. Натисніть ПЕРЕЗАПИСЬ, щоб створити індекс "
                   "fc.pas заново з архіву.",
                   "Немає такого файла або каталогу", "Файл не знайдено (помилка Windows 2)",
                   "&Повернути\tCtrl+Z"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) {
      return std::string(info.param.locale).substr(0, 2) == "C"
                 ? std::string("C")
                 : std::string(info.param.locale).substr(0, 2);
    });

// A locale of none of the window's languages falls back to Russian.
TEST(WindowLanguageFallback, AnotherLocaleIsRussian) {
  const InLocale locale("de_DE.UTF-8");
  EXPECT_EQ(MessageLanguage(), "ru");
}

}  // namespace
}  // namespace zhuvi::uitest
