// The window's own texts in the language of the user's locale, through its
// commands: translated where the language has a catalog of its own, the
// original Russian bytes in Russian and in any other language. The files the
// commands store are the same whatever the language.
#include "commands/window_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "i18n/messages.h"
#include "support/test_support.h"
#include "text/cp1251.h"

namespace zhuvi::test {
namespace {

using Steps = std::vector<std::string>;

// LC_ALL set to a locale and the window's language chosen from it while
// alive; then both as they were.
class InLocale {
 public:
  explicit InLocale(const char* locale) : language_(WindowLanguage()) {
    if (const char* old = std::getenv("LC_ALL")) old_ = old;
    SetEnv("LC_ALL", locale);
    ChooseWindowLanguage();
  }
  ~InLocale() {
    SetEnv("LC_ALL", old_ ? old_->c_str() : nullptr);
    SetWindowLanguage(language_);
  }

 private:
  std::string language_;
  std::optional<std::string> old_;
};

struct LanguageCase {
  const char* locale;
  const char* language;  // the window's language chosen for it
  // Each command's texts, as the view's steps show them (UTF-8).
  const char* firstRun;
  const char* human;
  const char* running;
  const char* done;
  const char* greeting;
  const char* sizeLimit;
};

void PrintTo(const LanguageCase& c, std::ostream* os) {
  *os << c.locale;
}

// What the commands showed and stored on one dialogue.
struct Seen {
  Steps steps;
  std::string arx, fc;
};

constexpr const char* kLastAsked = "Как дела?";
constexpr const char* kLastAnswered = "Хорошо";

// Start-up, the first show, eleven exchanges taught and one probed, the
// rewrite, the show on the rewritten index.
Seen RunDialogue() {
  MemoryFileSystem files;
  PhraseMemory memory(files);
  RecordingView view;
  WindowCommands commands(memory, view);
  EXPECT_FALSE(PrepareDataFiles(memory, view).Failed());
  EXPECT_FALSE(commands.Show().Failed());
  // Real phrases, so that the index grows as it does for a person.
  const std::vector<std::string>& lines = CorpusLines();
  for (size_t i = 0; i < 20; i += 2) {
    EXPECT_FALSE(commands.KeyRelease(kVkEscape, lines[i], lines[i + 1]).Failed());
  }
  EXPECT_FALSE(commands.KeyRelease(kVkEscape, W(kLastAsked), W(kLastAnswered)).Failed());
  EXPECT_FALSE(commands.KeyRelease(kVkF1, W("Как дела?"), "").Failed());
  EXPECT_FALSE(commands.Rewrite().Failed());
  EXPECT_FALSE(commands.Show().Failed());
  return {view.Steps(), files.Contents(kArchiveFileName), files.Contents(kIndexFileName)};
}

bool Holds(const Steps& steps, const std::string& step) {
  return std::find(steps.begin(), steps.end(), step) != steps.end();
}

class WindowTextsIn : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(WindowTextsIn, CommandsShowTheLanguagesTextsAndStoreTheSameBytes) {
  const LanguageCase& c = GetParam();
  const Seen russian = [] {
    const InLocale locale("ru_RU.UTF-8");
    return RunDialogue();
  }();
  const InLocale locale(c.locale);
  EXPECT_EQ(WindowLanguage(), c.language);
  const Seen seen = RunDialogue();
  const std::string last =
      std::string(kLastAsked) + "\r\n" + c.human + ":\r\n" + std::string(kLastAnswered);
  for (const std::string& step : {
           "Memo1 := " + std::string(c.firstRun) + "\r\n\r\n",
           "Memo1 += ЖУВИ:\r\n" + last,
           "Memo1 := " + std::string(c.running),
           "Memo1 := " + std::string(c.done) + "\r\nЖУВИ:\r\n" + last,
           "Memo1 := " + std::string(c.greeting) + "\r\n\r\nЖУВИ:\r\n" + last,
       }) {
    EXPECT_TRUE(Holds(seen.steps, step)) << step;
  }
  EXPECT_EQ(seen.arx, russian.arx);
  EXPECT_EQ(seen.fc, russian.fc);

  // A full archive: every key only says so.
  MemoryFileSystem files;
  files.SetContents(kArchiveFileName, std::string(ArchiveSizeLimit, 'a'));
  files.SetContents(kIndexFileName, std::string(2 * kIndexNodeSize, '\0'));
  PhraseMemory memory(files);
  RecordingView view;
  EXPECT_FALSE(WindowCommands(memory, view).KeyRelease('A', "", "").Failed());
  EXPECT_EQ(view.Steps(), Steps{"Memo1 := " + std::string(c.sizeLimit)});
}

constexpr const char* kRussianFirstRun =
    "При первом запуске программы нужно перезаписать файл FC.Нажмите кнопку \"Перезапись\".";
constexpr const char* kRussianGreeting =
    "Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\".";

INSTANTIATE_TEST_SUITE_P(
    Locales, WindowTextsIn,
    ::testing::Values(
        LanguageCase{"ru_RU.UTF-8", "ru", kRussianFirstRun, "ЧЕЛОВЕК", " ИДЕТ  ПЕРЕЗАПИСЬ!",
                     "ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !", kRussianGreeting, "arx 1 МБ"},
        LanguageCase{"uk_UA.UTF-8", "uk",
                     "Під час першого запуску програми потрібно перезаписати файл FC. Натисніть "
                     "кнопку «Перезапис».",
                     "ЛЮДИНА", " ТРИВАЄ ПЕРЕЗАПИС!", "ПЕРЕЗАПИС ЗАВЕРШЕНО!",
                     "Введення фраз: Esc, F1. Докладніше про програму у файлі «readme-uk».",
                     "arx 1 МБ"},
        LanguageCase{"C", "en",
                     "On the program's first start the file FC must be rewritten. Press the "
                     "\"Rewrite\" button.",
                     "HUMAN", " REWRITE IN PROGRESS!", "REWRITE FINISHED!",
                     "To enter phrases: Esc, F1. More about the program in the file \"readme\".",
                     "arx 1 MB"},
        LanguageCase{"en_GB.UTF-8", "en",
                     "On the program's first start the file FC must be rewritten. Press the "
                     "\"Rewrite\" button.",
                     "HUMAN", " REWRITE IN PROGRESS!", "REWRITE FINISHED!",
                     "To enter phrases: Esc, F1. More about the program in the file \"readme\".",
                     "arx 1 MB"},
        // No catalog: the window stays as it was made.
        LanguageCase{"de_DE.UTF-8", "ru", kRussianFirstRun, "ЧЕЛОВЕК", " ИДЕТ  ПЕРЕЗАПИСЬ!",
                     "ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !", kRussianGreeting, "arx 1 МБ"}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) {
      const std::string locale = info.param.locale;
      return locale == "C" ? locale : locale.substr(0, 5);
    });

// Whatever a catalog holds, the window can show it: its memos hold
// Windows-1251, and a letter outside it would show as '?'.
TEST(WindowTexts, EveryTranslationFitsWindows1251) {
  for (const std::string& language : MessageLanguages()) {
    for (const WindowText* text : kWindowTexts) {
      const std::string translated = TrIn(language, text->english);
      EXPECT_TRUE(Utf8ToCp1251Strict(translated)) << language << ": " << translated;
    }
  }
}

// The Russian catalog holds the Russian texts too, for whoever reads it; it
// must not tell a translator other words than the window shows (the space
// before a text is the code's).
TEST(WindowTexts, TheRussianCatalogHoldsTheWindowsOwnWords) {
  for (const WindowText* text : kWindowTexts) {
    std::string_view russian = text->russian;
    if (russian.starts_with(' ')) russian.remove_prefix(1);
    EXPECT_EQ(TrIn("ru", text->english), russian);
  }
}

// A language with no catalog, and Russian, show the original bytes.
TEST(WindowTexts, UnknownLanguagesAreRussian) {
  const std::string before = WindowLanguage();
  for (const char* language : {"de", "xx", "", "ru"}) {
    SetWindowLanguage(language);
    EXPECT_EQ(WindowLanguage(), "ru") << language;
    EXPECT_EQ(HumanSpeakerLine(), W("\r\nЧЕЛОВЕК:\r\n")) << language;
    EXPECT_EQ(ProgramSpeakerLine(), W("ЖУВИ:\r\n")) << language;
  }
  SetWindowLanguage(before);
}

}  // namespace
}  // namespace zhuvi::test
