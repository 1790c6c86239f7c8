// Messages in the user's language.
//
// Every text the programs show a person, other than the window's own texts,
// is written in English in the code, marked with Tr or TrN, and looked up in
// the catalog of the language chosen at start (gettext's .po files under po/,
// compiled into the program). A text with no translation shows in English.
// Placeholders are names in braces, "{file}: {operation}: {reason}", so that
// a translation may put them in any order.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zhuvi {

// The values of a text's placeholders, by name.
using MessageArguments = std::initializer_list<std::pair<const char*, std::string>>;

// The text in the current language.
std::string Tr(const char* text);
std::string Tr(const char* text, MessageArguments arguments);
// The form of the text that counts n, in the current language's plural
// rule; {n} is n.
std::string TrN(const char* singular, const char* plural, int64_t n);
std::string TrN(const char* singular, const char* plural, int64_t n, MessageArguments arguments);
// Marks a text for the catalog where it is looked up later with Tr.
constexpr const char* N_(const char* text) {
  return text;
}

// Puts the values in place of the placeholders {name}; a placeholder
// without a value stays as it is.
std::string FillPlaceholders(const std::string& pattern, MessageArguments arguments);

// A count as the current language writes it: from 10 000 on its digits in
// groups of three where the language groups them ("1 005 027" in Russian).
std::string FormatNumber(int64_t n);
// A share in per cent with one decimal, as the language writes it ("10.2%",
// "10,2 %").
std::string FormatPercent(double percent);

// The languages that have a catalog, English (the texts as written) among them.
std::vector<std::string> MessageLanguages();

// The language of the user's locale: the first of LC_ALL, LC_MESSAGES and
// LANG that is set ("C" and "POSIX" are English), on Windows when none is set
// the user's interface language. fallback when that language has no catalog.
std::string LanguageOfLocale(const std::string& fallback);

// Chooses the language of every later text; one without a catalog is English.
void SetMessageLanguage(const std::string& language);
const std::string& MessageLanguage();

// The text in language's catalog, whatever the current language; as written
// for a language without one.
std::string TrIn(const std::string& language, const char* text);

// The system's reason for error code err (errno), in the current language
// where the system has a translation of it.
std::string SystemReason(int err);
// The same for an error of the standard library (std::filesystem): an
// errno value, or on Windows one of Windows' own codes.
std::string SystemReason(const std::error_code& error);

}  // namespace zhuvi
