// The window's own texts: the fixed lines of its log and the captions of its
// controls, in the language of the user's locale.
//
// The window was made in Russian, and in Russian these texts are the original
// program's bytes, to the last space, as every dialogue shown so far has them.
// A language with a catalog of its own (English as the code writes it,
// Ukrainian) shows its translation instead; any other language shows the
// Russian. The program's name, ЖУВИ, is the same in every language.
//
// These texts are only shown: none of them is ever stored in arx.pas or
// fc.pas, so the memory's files are the same whatever the language.
#pragma once

#include <string>

namespace zhuvi {

struct WindowText {
  const char* english;  // marked for the catalogs, and the English text
  const char* russian;  // UTF-8; its Windows-1251 form is the original bytes
  // A space that the translations get before them, as the Russian has one.
  bool leadingSpace = false;
};

// The texts.
extern const WindowText kGreetingText;      // "Ввод фраз: Esc,F1. ..."
extern const WindowText kFirstRunText;      // "При первом запуске ..."
extern const WindowText kPressRewriteText;  // "Нажмите кнопку \"Перезапись\"."
extern const WindowText kRewriteRunningText;  // " ИДЕТ  ПЕРЕЗАПИСЬ!"
extern const WindowText kRewriteDoneText;     // "ПЕРЕЗАПИСЬ ЗАКОНЧИЛ !"
extern const WindowText kSizeLimitText;       // "arx 1 МБ"
extern const WindowText kHumanSpeakerName;  // "ЧЕЛОВЕК", in the log before the human's phrase
extern const WindowText kChoosePortraitCaption;  // " Выбери свой портрет!"
extern const WindowText kRewriteButtonCaption;   // "ПЕРЕЗАПИСЬ"
extern const WindowText kHumanButtonCaption;     // "Человек"
// All of them, for the tests.
extern const WindowText* const kWindowTexts[10];

// The program's name, which no language translates, in Windows-1251.
std::string ProgramSpeakerName();  // "ЖУВИ"

// The language the window's texts are shown in: "ru" for any language that
// has no catalog, or "ru" itself; at start "ru".
void SetWindowLanguage(const std::string& language);
const std::string& WindowLanguage();
// Sets it from the user's locale, as the window's messages are chosen
// (LanguageOfLocale).
void ChooseWindowLanguage();

// The text in the window's language, in Windows-1251.
std::string InWindowLanguage(const WindowText& text);
// The same in UTF-8, for the captions of controls and for the messages that
// name them.
std::string InWindowLanguageUtf8(const WindowText& text);

// The window's texts, in Windows-1251, as they go into its memos.
std::string GreetingText();
std::string FirstRunText();
std::string PressRewriteText();
std::string RewriteRunningText();
std::string RewriteDoneText();  // with its line break, CR LF
std::string SizeLimitText();
// The log's lines before each speaker's phrase: "ЖУВИ:" CR LF, and CR LF
// "ЧЕЛОВЕК:" CR LF after the program's phrase.
std::string ProgramSpeakerLine();
std::string HumanSpeakerLine();

}  // namespace zhuvi
