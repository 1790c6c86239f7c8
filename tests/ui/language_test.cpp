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

#include "disk_file_system.h"
#include "messages.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// Runs with LC_ALL set to a locale, the language chosen from it as at
// start-up; English again afterwards.
class InLocale {
 public:
  explicit InLocale(const char* locale) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    ::setenv("LC_ALL", locale, 1);
    ChooseMessageLanguage(*qApp);
  }
  ~InLocale() {
    old_ ? ::setenv("LC_ALL", old_->c_str(), 1) : ::unsetenv("LC_ALL");
    ChooseMessageLanguage(*qApp);
  }

 private:
  std::optional<std::string> old_;
};

struct LocaleCase {
  const char* locale;
  const char* report;  // for an index deleted while the window runs
  const char* undo;    // the first entry of a memo's context menu
};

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
  EXPECT_EQ(errors.Messages()[0].toStdString(), c.report);
  // The window's own texts are the same in every language.
  EXPECT_EQ(program.Text(program.Form().Memo1), greeting);

  const std::unique_ptr<QMenu> menu(program.Form().Memo2->createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions().first()->text().toStdString(), c.undo);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowLanguage,
    ::testing::Values(
        LocaleCase{"C",
                   "fc.pas: open: No such file or directory; press ПЕРЕЗАПИСЬ to make the index "
                   "anew from the archive",
                   "&Undo\tCtrl+Z"},
        LocaleCase{"ru_RU.UTF-8",
                   "fc.pas: открытие: Нет такого файла или каталога; нажмите ПЕРЕЗАПИСЬ, чтобы "
                   "построить индекс заново по архиву",
                   "&Отменить действие\tCtrl+Z"},
        LocaleCase{"uk_UA.UTF-8",
                   "fc.pas: відкриття: Немає такого файла або каталогу; натисніть ПЕРЕЗАПИСЬ, щоб "
                   "створити індекс заново з архіву",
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
