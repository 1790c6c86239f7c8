#include "commands/window_texts.h"

#include <algorithm>
#include <vector>

#include "i18n/messages.h"
#include "text/cp1251.h"

namespace zhuvi {

const WindowText kGreetingText{
    // TRANSLATORS: the first line of the window's log. Esc stores the
    // exchange, F1 asks for an answer; "readme" is the guide beside the
    // program (for Ukrainian readme-uk). The window's texts can hold only the
    // letters of Windows-1251.
    N_("To enter phrases: Esc, F1. More about the program in the file \"readme\"."),
    "Ввод фраз: Esc,F1. Подробнее о программе в файле \"readme\"."};
// TRANSLATORS: the window's log when the index is new; FC is the file fc.pas.
const WindowText kFirstRunText{N_("On the program's first start the file FC must be rewritten."),
                               "При первом запуске программы нужно перезаписать файл FC."};
// TRANSLATORS: follows the previous text on the same line, after a space; the
// button is the window's button REWRITE.
const WindowText kPressRewriteText{N_("Press the \"Rewrite\" button."),
                                   "Нажмите кнопку \"Перезапись\".", true};
// TRANSLATORS: the window's log while the index is being made anew.
const WindowText kRewriteRunningText{N_("REWRITE IN PROGRESS!"), " ИДЕТ  ПЕРЕЗАПИСЬ!", true};
// TRANSLATORS: the window's log once the index is made anew.
const WindowText kRewriteDoneText{N_("REWRITE FINISHED!"), "ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !"};
// TRANSLATORS: the window's log when arx.pas is full: 1 megabyte.
const WindowText kSizeLimitText{N_("arx 1 MB"), "arx 1 МБ"};
// TRANSLATORS: in the window's log, the line before each of the person's
// phrases, in capitals as the program's name ЖУВИ before its own.
const WindowText kHumanSpeakerName{N_("HUMAN"), "ЧЕЛОВЕК"};
// TRANSLATORS: under the portraits, which the button "Human" steps through.
const WindowText kChoosePortraitCaption{N_("Choose your portrait!"), " Выбери свой портрет!", true};
// TRANSLATORS: the button that makes the index fc.pas anew from the archive;
// a short word in capitals, as the button is narrow.
const WindowText kRewriteButtonCaption{N_("REWRITE"), "ПЕРЕЗАПИСЬ"};
// TRANSLATORS: the button that shows the next portrait of the person; short,
// as the button is narrow.
const WindowText kHumanButtonCaption{N_("Human"), "Человек"};

const WindowText* const kWindowTexts[10] = {
    &kGreetingText,         &kFirstRunText,       &kPressRewriteText, &kRewriteRunningText,
    &kRewriteDoneText,      &kSizeLimitText,      &kHumanSpeakerName, &kChoosePortraitCaption,
    &kRewriteButtonCaption, &kHumanButtonCaption,
};

namespace {

std::string& Language() {
  static std::string language = "ru";
  return language;
}

}  // namespace

std::string ProgramSpeakerName() {
  return Utf8ToCp1251("ЖУВИ");
}

void SetWindowLanguage(const std::string& language) {
  const std::vector<std::string> translated = MessageLanguages();
  const bool known = std::find(translated.begin(), translated.end(), language) != translated.end();
  Language() = known ? language : "ru";
}

const std::string& WindowLanguage() {
  return Language();
}

void ChooseWindowLanguage() {
  SetWindowLanguage(LanguageOfLocale("ru"));
}

std::string InWindowLanguageUtf8(const WindowText& text) {
  const std::string& language = WindowLanguage();
  if (language == "ru") return text.russian;
  return (text.leadingSpace ? " " : "") + TrIn(language, text.english);
}

std::string InWindowLanguage(const WindowText& text) {
  return Utf8ToCp1251(InWindowLanguageUtf8(text));
}

std::string GreetingText() {
  return InWindowLanguage(kGreetingText);
}
std::string FirstRunText() {
  return InWindowLanguage(kFirstRunText);
}
std::string PressRewriteText() {
  return InWindowLanguage(kPressRewriteText);
}
std::string RewriteRunningText() {
  return InWindowLanguage(kRewriteRunningText);
}
std::string RewriteDoneText() {
  return InWindowLanguage(kRewriteDoneText) + "\r\n";
}
std::string SizeLimitText() {
  return InWindowLanguage(kSizeLimitText);
}
std::string ProgramSpeakerLine() {
  return ProgramSpeakerName() + ":\r\n";
}
std::string HumanSpeakerLine() {
  return "\r\n" + InWindowLanguage(kHumanSpeakerName) + ":\r\n";
}

}  // namespace zhuvi
