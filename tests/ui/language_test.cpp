// The window in the language of the user's locale: its error reports, Qt's
// own texts (a memo's context menu), and its own texts (the log's fixed lines
// and speakers, the captions), which in Russian and in a language without a
// catalog are the original bytes. The stored files are the same in every
// language.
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
#include <utility>
#include <vector>

#include "i18n/messages.h"
#include "storage/disk_file_system.h"
#include "ui_test_support.h"

namespace zhuvi::uitest {
namespace {

// The window's own texts in Russian, as the original program shows them.
constexpr const char* kRussianFirstRun =
    "При первом запуске программы нужно перезаписать файл FC.Нажмите кнопку "
    "\"Перезапись\".\r\n\r\n";
constexpr const char* kRussianCaptions = " Выбери свой портрет!\nПЕРЕЗАПИСЬ\nЧеловек";
constexpr const char* kRussianGreeting =
    "Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\".";

struct LocaleCase {
  const char* locale;
  const char* report;   // for an index deleted while the window runs: its detail
  const char* advice;   // and what it says first
  const char* missing;  // its {reason}, the system's, on Linux
  const char* wine;     // and Wine's
  const char* undo;     // the first entry of a memo's context menu
  // The window's own texts, in UTF-8.
  const char* firstRun;  // the log on a new memory
  const char* captions;  // of Label1, Button1 and Button2, one line each
  const char* human;     // the person's name in the log
  const char* done;      // the log's first line after a rewrite
  const char* greeting;  // the log's first line on a memory with a dialogue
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
  const std::string firstRun = program.Text(program.Form().Memo1);
  EXPECT_EQ(firstRun, W(c.firstRun));
  const TForm1& form = program.Form();
  EXPECT_EQ(form.Label1->text() + "\n" + form.Button1->text() + "\n" + form.Button2->text(),
            QString::fromUtf8(c.captions));
  std::filesystem::remove(dir / "fc.pas");
  ErrorLog errors;
  program.Key(Qt::Key_A);
  ASSERT_EQ(errors.Messages().size(), 1);
  EXPECT_EQ(errors.Messages()[0].toStdString(),
            FillPlaceholders(c.report, {{"reason", MissingFileReason(c)}}));
  EXPECT_EQ(errors.Sentences()[0].toStdString(), c.advice);
  EXPECT_EQ(program.Text(program.Form().Memo1), firstRun);

  const std::unique_ptr<QMenu> menu(program.Form().Memo2->createStandardContextMenu());
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions().first()->text().toStdString(), c.undo);
}

// A dialogue as the window goes through it: taught with Esc, probed with F1,
// the index rewritten, the program started again; what it logged and stored.
struct Conversation {
  std::string taught;     // the log after the last Esc
  std::string rewritten;  // after ПЕРЕЗАПИСЬ
  std::string restarted;  // after the start on the rewritten index
  std::string arx, fc;
  QStringList errors;
};

Conversation Converse() {
  static const std::vector<std::pair<std::string, std::string>> exchanges = {
      {"Расскажи что-нибудь длинное, чтобы архив стал больше своего хвоста.",
       "Жил-был программист, который писал собеседника и учил его словам."},
      {"А что было потом с этим программистом и его собеседником?",
       "Собеседник выучил много фраз, а программист перешёл на другой язык."},
      {"И на каком же языке он пишет теперь свои программы и своих собеседников?",
       "На том, где окна рисует Qt, а файлы остались прежними, байт в байт."},
      {"Hello, how are you?", "Fine, and you?"},
      {"Як справи?", "Добре, дякую."},
  };
  MemoryFileSystem fs;
  const ErrorLog errors;
  Program program(fs);
  TForm1& form = program.Form();
  for (const auto& [memo2, memo3] : exchanges) {
    program.Type(form.Memo2, memo2);
    program.Type(form.Memo3, memo3);
    program.Key(Qt::Key_Escape);
  }
  Conversation seen;
  seen.taught = program.Text(form.Memo1);
  program.Type(form.Memo2, "Как дела?");
  program.Key(Qt::Key_F1);
  program.Click(form.Button1);
  seen.rewritten = program.Text(form.Memo1);
  program.Restart();
  seen.restarted = program.Text(program.Form().Memo1);
  seen.arx = fs.Contents(kArchiveFileName);
  seen.fc = fs.Contents(kIndexFileName);
  seen.errors = errors.Messages();
  return seen;
}

TEST_P(WindowLanguage, DialogueIsLoggedInTheLanguageAndStoredAsInRussian) {
  const LocaleCase& c = GetParam();
  const Conversation russian = [] {
    const InLocale locale("ru_RU.UTF-8");
    return Converse();
  }();
  const InLocale locale(c.locale);
  const Conversation seen = Converse();
  EXPECT_EQ(seen.errors, QStringList());
  const std::string human = "\r\n" + W(c.human) + ":\r\n";
  EXPECT_TRUE(seen.taught.ends_with(W("ЖУВИ:\r\nЯк справи?") + human + W("Добре, дякую.\r\n")))
      << seen.taught;
  EXPECT_EQ(seen.rewritten,
            W(c.done) + "\r\n" + W("ЖУВИ:\r\nЯк справи?") + human + W("Добре, дякую."));
  EXPECT_TRUE(seen.restarted.starts_with(W(c.greeting) + "\r\n\r\n" + W("ЖУВИ:\r\n")))
      << seen.restarted;
  // The files are the memory's, never the window's texts.
  EXPECT_EQ(seen.arx, russian.arx);
  EXPECT_EQ(seen.fc, russian.fc);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowLanguage,
    ::testing::Values(
        LocaleCase{"C", "fc.pas: open: {reason}",
                   "The memory could not be read. Press REWRITE to make the index fc.pas anew "
                   "from the archive.",
                   "No such file or directory", "File not found (Windows error 2)", "&Undo\tCtrl+Z",
                   "On the program's first start the file FC must be rewritten. Press the "
                   "\"Rewrite\" button.\r\n\r\n",
                   " Choose your portrait!\nREWRITE\nHuman", "HUMAN", "REWRITE FINISHED!",
                   "To enter phrases: Esc, F1. More about the program in the file \"readme\"."},
        LocaleCase{"ru_RU.UTF-8", "fc.pas: не удалось открыть: {reason}",
                   "Не удалось прочитать данные. Нажмите ПЕРЕЗАПИСЬ, чтобы построить индекс "
                   "fc.pas заново по архиву.",
                   "Нет такого файла или каталога", "Файл не найден (ошибка Windows 2)",
                   "&Отменить действие\tCtrl+Z", kRussianFirstRun, kRussianCaptions, "ЧЕЛОВЕК",
                   "ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !", kRussianGreeting},
        LocaleCase{"uk_UA.UTF-8", "fc.pas: не вдалося відкрити: {reason}",
                   "Не вдалося прочитати дані. Натисніть ПЕРЕЗАПИС, щоб створити індекс "
                   "fc.pas заново з архіву.",
                   "Немає такого файла або каталогу", "Файл не знайдено (помилка Windows 2)",
                   "&Повернути\tCtrl+Z",
                   "Під час першого запуску програми потрібно перезаписати файл FC. Натисніть "
                   "кнопку «Перезапис».\r\n\r\n",
                   " Обери свій портрет!\nПЕРЕЗАПИС\nЛюдина", "ЛЮДИНА", "ПЕРЕЗАПИС ЗАВЕРШЕНО!",
                   "Введення фраз: Esc, F1. Докладніше про програму у файлі «readme-uk»."},
        // A language without a catalog: the messages and the window in Russian.
        LocaleCase{"de_DE.UTF-8", "fc.pas: не удалось открыть: {reason}",
                   "Не удалось прочитать данные. Нажмите ПЕРЕЗАПИСЬ, чтобы построить индекс "
                   "fc.pas заново по архиву.",
                   "Нет такого файла или каталога", "Файл не найден (ошибка Windows 2)",
                   "&Отменить действие\tCtrl+Z", kRussianFirstRun, kRussianCaptions, "ЧЕЛОВЕК",
                   "ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !", kRussianGreeting}),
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
