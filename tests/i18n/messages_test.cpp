/*
 * Checks how messages are chosen, translated and filled in, from the plural rule and the compiled
 * catalog up to the language taken from the locale and the system's error texts. MoBytes builds
 * catalogs in memory, so the catalog tests depend on no installed file, while the message tests
 * use the program's own languages. The chosen language and the locale's variables are shared by
 * the whole process; ScopedLanguage and ScopedLocale confine a change to a block, so these tests
 * must not run in parallel threads.
 */
#include "i18n/messages.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "i18n/catalog.h"
#include "i18n/plural_rule.h"
#include "support/test_support.h"

namespace zhuvi::test {
namespace {

using namespace std::string_literals;

// The bytes of a compiled catalog (.mo) holding these entries; the header
// entry (original "") carries the plural rule.
std::string MoBytes(std::map<std::string, std::string> entries, bool bigEndian = false) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  std::string out;
  // Appends 32 bits in the chosen byte order: the shifts run 0, 8, 16, 24 for little-endian and
  // 24, 16, 8, 0 for big-endian.
  auto word = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian ? 24 - 8 * i : 8 * i;
      out += static_cast<char>((w >> shift) & 0xFF);
    }
  };
  // The header is seven words, 28 bytes, and a table entry is two words, a length and an offset.
  // With two entries the originals' table is at 28, the translations' at 44 and the strings begin
  // at 60.
  const uint32_t originals = 28, translations = originals + 8 * n;
  uint32_t at = translations + 8 * n;
  // The magic number goes through word() as well, since a reader learns the byte order of the rest
  // from how these four bytes lie.
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  // The last two header words are the size and offset of the optional hash table; a size of zero
  // says there is none.
  word(0);
  word(0);
  std::string strings;
  std::vector<std::pair<uint32_t, uint32_t>> o, t;
  // The map yields the originals in sorted order, which the format requires because readers may
  // search the table by halves. Offsets count from the start of the file, hence the added at.
  for (const auto& [original, translation] : entries) {
    o.emplace_back(static_cast<uint32_t>(original.size()), at + strings.size());
    // The closing zero byte is stored but not counted in the length. Zero bytes inside a string,
    // which separate plural forms, are counted.
    strings += original + '\0';
  }
  // Walks the same map again, so translation i belongs to original i; nothing else ties the two
  // tables together.
  for (const auto& [original, translation] : entries) {
    t.emplace_back(static_cast<uint32_t>(translation.size()), at + strings.size());
    strings += translation + '\0';
  }
  for (const auto& [length, offset] : o) word(length), word(offset);
  for (const auto& [length, offset] : t) word(length), word(offset);
  return out + strings;
}

// The test on n%100 takes out the teens: 22 gives form 1, but 12, though it also ends in 2, gives
// form 2, and 11 gives form 2 where 21 gives form 0.
constexpr const char* kSlavicRule =
    "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) "
    "? 1 : 2);";

TEST(PluralRule, FormsOfTheLanguagesRules) {
  struct Case {
    const char* header;
    std::vector<std::pair<uint64_t, int>> forms;  // n, its form
  } const cases[] = {
      {kSlavicRule,
       {{0, 2},
        {1, 0},
        {2, 1},
        {4, 1},
        {5, 2},
        {11, 2},
        {12, 2},
        {14, 2},
        {21, 0},
        {22, 1},
        {101, 0},
        {111, 2},
        {112, 2},
        {1000000, 2}}},
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}}},
      {"nplurals=2; plural=n>1;", {{0, 0}, {1, 0}, {2, 1}}},
      {"nplurals=1; plural=0;", {{1, 0}, {7, 0}}},
      // Arabic: six forms, nested conditionals without parentheses.
      {"nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : "
       "n%100>=11 ? 4 : 5;",
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {10, 3}, {11, 4}, {99, 4}, {100, 5}, {102, 5}}},
      {"nplurals=3; plural=!(n-1) ? 0 : (n*2/4 == 1) ? 1 : 2;", {{1, 0}, {2, 1}, {3, 1}, {4, 2}}},
      // A rule that names a form it does not have falls back to the first.
      {"nplurals=2; plural=n;", {{0, 0}, {1, 1}, {5, 0}}},
  };
  // The rows also pin operators and their precedence. In !(n-1) ? 0 : (n*2/4 == 1) ? 1 : 2 the
  // number 3 gives 6/4, which is 1 in whole numbers, so form 1; 4 gives 8/4, which is 2, so form
  // 2. In the Arabic rule 102 leaves 2 after n%100, too small for either range, and ends at form
  // 5.
  for (const Case& c : cases) {
    const PluralRule rule(c.header);
    for (const auto& [n, form] : c.forms) EXPECT_EQ(rule.FormOf(n), form) << c.header << " n=" << n;
  }
}

TEST(PluralRule, UnreadableRulesAreEnglishOnes) {
  // The rules lack a part, end too early, use an unknown name, declare no forms or carry a stray
  // bracket. None may be used in part: "nplurals=3;" must not leave three forms behind.
  for (const char* header :
       {"", "nplurals=3;", "nplurals=3; plural=(n%10==1", "plural=n;", "nplurals=2; plural=n ? 1;",
        "nplurals=2; plural=m;", "nplurals=0; plural=0;", "nplurals=2; plural=n)"}) {
    const PluralRule rule(header);
    EXPECT_EQ(rule.Forms(), 2) << header;
    EXPECT_EQ(rule.FormOf(1), 0) << header;
    EXPECT_EQ(rule.FormOf(2), 1) << header;
  }
  // Deep nesting is refused rather than followed to the end of the stack.
  const PluralRule deep("nplurals=2; plural=" + std::string(100000, '(') + "n" +
                        std::string(100000, ')') + ";");
  // The answer tells a refusal from a success: followed to its end, the rule plural=n would name
  // form 2 of two and fall back to form 0, while the English rule gives 1.
  EXPECT_EQ(deep.FormOf(2), 1);
}

TEST(Catalog, FindsTextsAndPluralForms) {
  // Both byte orders must give the same answers, as a catalog may have been compiled on another
  // kind of machine.
  for (const bool bigEndian : {false, true}) {
    // The plural entry needs the s suffix: a plain literal would end at its first zero byte and
    // lose the other forms. The entry with \4 has a context before that byte, and a search for
    // plain "open" must not return it.
    const Catalog catalog(
        MoBytes({{"", std::string("Plural-Forms: ") + kSlavicRule + "\n"},
                 {"open", "открытие"},
                 {"{n} exchange\0{n} exchanges"s, "{n} обмен\0{n} обмена\0{n} обменов"s},
                 {"untranslated", ""},
                 {"menu\4open", "в контексте"}},
                bigEndian));
    ASSERT_FALSE(catalog.Empty());
    ASSERT_NE(catalog.Find("open"), nullptr);
    EXPECT_EQ(*catalog.Find("open"), "открытие");
    EXPECT_EQ(catalog.Find("close"), nullptr);
    EXPECT_EQ(catalog.Find("untranslated"), nullptr);  // an empty translation is none
    const std::string singular = "{n} exchange", plural = "{n} exchanges";
    // The singular and plural are passed apart, though the catalog stores them as one original
    // joined by a zero byte. The number picks the form by the header's rule: 1 gives form 0, 3
    // gives form 1 and 11 gives form 2.
    EXPECT_EQ(catalog.FindPlural(singular, plural, 1), "{n} обмен");
    EXPECT_EQ(catalog.FindPlural(singular, plural, 3), "{n} обмена");
    EXPECT_EQ(catalog.FindPlural(singular, plural, 11), "{n} обменов");
    // With no entry the result is nullopt, so the caller can tell a missing text from a found one.
    EXPECT_EQ(catalog.FindPlural("{n} phrase", "{n} phrases", 1), std::nullopt);
  }
}

TEST(Catalog, DamagedCatalogsAreEmpty) {
  const std::string good = MoBytes({{"open", "открытие"}});
  std::string wrongMagic = good;
  wrongMagic[0] = 'x';
  std::string pastTheEnd = good;
  // Byte 32 is the lowest byte of that offset, the catalog being little-endian. It turns 44 into
  // 127, while the whole catalog has 66 bytes.
  pastTheEnd[28 + 4] = '\x7F';  // the first original's offset far past the end
  // The other cases are no bytes, the magic number alone, and a cut at byte 30, inside the
  // originals' table. Reading must check bounds before it follows a length or offset.
  for (const std::string& bytes : {std::string(), std::string("\xde\x12\x04\x95"),
                                   good.substr(0, 30), wrongMagic, pastTheEnd}) {
    EXPECT_TRUE(Catalog(bytes).Empty());
  }
}

TEST(Messages, PlaceholdersAreFilledByName) {
  // Values are matched by name, not by their place in the list, so a translation may put the
  // placeholders in another order.
  EXPECT_EQ(FillPlaceholders("{file}: {operation}: {reason}",
                             {{"reason", "r"}, {"file", "fc.pas"}, {"operation", "open"}}),
            "fc.pas: open: r");
  EXPECT_EQ(FillPlaceholders("{b}{a}{b}", {{"a", "1"}, {"b", "2"}}), "212");
  // Unknown or unclosed braces stay; a value is not filled in again.
  EXPECT_EQ(FillPlaceholders("{x} {a", {{"a", "1"}}), "{x} {a");
  // If the result were scanned again, this value would be replaced without end, and braces in a
  // file name could be taken for placeholders.
  EXPECT_EQ(FillPlaceholders("{a}", {{"a", "{a}"}}), "{a}");
}

// Counts and shares as each language writes them: Russian and Ukrainian
// group from 10 000 on with a no-break space, put a comma before the tenth
// and a no-break space before the per cent sign; English does neither.
TEST(Messages, NumbersInTheLanguagesForm) {
  struct Case {
    const char* language;
    const char *million, *fourDigits, *share, *small;
  } const cases[] = {
      {"en", "1005027", "9999", "10.2%", "0.0%"},
      {"ru", "1\u00A0005\u00A0027", "9999", "10,2\u00A0%", "0,0\u00A0%"},
      {"uk", "1\u00A0005\u00A0027", "9999", "10,2\u00A0%", "0,0\u00A0%"},
  };
  for (const Case& c : cases) {
    const ScopedLanguage language(c.language);
    EXPECT_EQ(FormatNumber(1005027), c.million) << c.language;
    EXPECT_EQ(FormatNumber(9999), c.fourDigits) << c.language;
    // The share is rounded to one decimal: 10.2056 becomes 10.2 and 0.04 becomes 0.0, which keeps
    // its zero after the point.
    EXPECT_EQ(FormatPercent(10.2056), c.share) << c.language;
    EXPECT_EQ(FormatPercent(0.04), c.small) << c.language;
  }
  const ScopedLanguage english("en");
  EXPECT_EQ(FormatNumber(10000), "10000");
  // Rounding may carry over into the whole part: 99.96 becomes 100.0.
  EXPECT_EQ(FormatPercent(99.96), "100.0%");
  const ScopedLanguage russian("ru");
  // The first number that is grouped; 9999 above is the last that is not.
  EXPECT_EQ(FormatNumber(10000), "10\u00A0000");
  EXPECT_EQ(FormatNumber(123456789), "123\u00A0456\u00A0789");
}

TEST(Messages, EnglishIsTheTextsAsWritten) {
  const ScopedLanguage english("en");
  EXPECT_EQ(Tr("open"), "open");
  // TrN picks the form and also fills in {n}. English has one form for 1 and another for the rest,
  // so 0 and 21 take the plural, though 21 would take the first form in Russian.
  EXPECT_EQ(TrN("{n} record", "{n} records", 1), "1 record");
  EXPECT_EQ(TrN("{n} record", "{n} records", 0), "0 records");
  EXPECT_EQ(TrN("{n} record", "{n} records", 21), "21 records");
  EXPECT_EQ(Tr("a text no catalog has"), "a text no catalog has");
}

// Sets or unsets the locale's variables while alive.
class ScopedLocale {
 public:
  // Handles the four variables whether or not they are listed: one that is missing from values, or
  // has no value, is unset, so the tester's own locale cannot leak into a case. An empty string is
  // a value of its own and is passed on as such.
  explicit ScopedLocale(std::map<std::string, std::optional<std::string>> values) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
      const char* old = std::getenv(name);
      // Copies the text, since the pointer from getenv may no longer hold once the variable is
      // changed below.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      const auto value = values.find(name);
      SetEnv(name, value != values.end() && value->second ? value->second->c_str() : nullptr);
    }
  }
  // A variable that was not set before is unset again rather than left empty.
  ~ScopedLocale() {
    for (const auto& [name, value] : saved_) {
      SetEnv(name.c_str(), value ? value->c_str() : nullptr);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(Messages, TheLanguageComesFromTheLocale) {
  struct Case {
    std::map<std::string, std::optional<std::string>> locale;
    // The answer when the locale names no language with a catalog, as de_DE does. C and POSIX do
    // not reach it: they mean English even where the fallback is "ru".
    const char* fallback;
    const char* language;
  } const cases[] = {
      {{{"LANG", "ru_RU.UTF-8"}}, "en", "ru"},
      {{{"LANG", "uk_UA.UTF-8"}}, "en", "uk"},
      {{{"LANG", "uk"}}, "en", "uk"},
      {{{"LANG", "en_GB.UTF-8"}}, "ru", "en"},
      {{{"LANG", "C"}}, "ru", "en"},
      {{{"LANG", "C.UTF-8"}}, "ru", "en"},
      {{{"LANG", "POSIX"}}, "ru", "en"},
      {{{"LANG", "de_DE.UTF-8"}}, "ru", "ru"},
      {{{"LANG", "de_DE.UTF-8"}}, "en", "en"},
#ifndef _WIN32  // Windows asks the user's interface language then
      {{}, "ru", "ru"},
#endif
      {{{"LANG", ""}}, "en", "en"},
      // The first of LC_ALL, LC_MESSAGES and LANG that is set wins.
      {{{"LC_ALL", "uk_UA.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "en_US"}}, "en", "uk"},
      {{{"LC_MESSAGES", "ru_RU.UTF-8"}, {"LANG", "uk_UA"}}, "en", "ru"},
      {{{"LC_ALL", ""}, {"LANG", "ru_RU@euro"}}, "en", "ru"},
      // LANGUAGE lists the preferences, the first known one chosen, but
      // not in the C locale.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "fr:uk:ru"}}, "en", "uk"},
      {{{"LANG", "ru_RU.UTF-8"}, {"LANGUAGE", "en"}}, "ru", "en"},
      {{{"LANG", "C"}, {"LANGUAGE", "uk"}}, "ru", "en"},
  };
  // An empty LC_ALL counts as not set, so LANG decides in that row. The encoding and a modifier
  // such as @euro are cut off before the language is looked up.
  for (const Case& c : cases) {
    const ScopedLocale locale(c.locale);
    std::string shown;
    for (const auto& [name, value] : c.locale) shown += name + "=" + value.value_or("") + " ";
    EXPECT_EQ(LanguageOfLocale(c.fallback), c.language) << shown;
  }
}

TEST(Messages, EveryCatalogReadsAndCountsInItsLanguage) {
  for (const std::string& language : MessageLanguages()) {
    const ScopedLanguage chosen(language);
    EXPECT_EQ(MessageLanguage(), language);
    // English has no translation to compare: its texts are the originals, so the checks below
    // would fail for it.
    if (language == "en") continue;
    EXPECT_NE(Tr("{file}: {operation}: {reason}"), "") << language;
    // A catalog that failed to load would give the original back, which this catches.
    EXPECT_NE(Tr("open"), "open") << language;
    if (language != "ru" && language != "uk") continue;
    // Both count with three forms: 1 and 21, 2 to 4, 5 to 20.
    const std::string one = TrN("{n} record", "{n} records", 1);
    const std::string two = TrN("{n} record", "{n} records", 2);
    const std::string five = TrN("{n} record", "{n} records", 5);
    EXPECT_EQ(one.rfind("1 ", 0), 0u) << one;
    // The first two characters are the digit and the space; what follows must differ, as 2 and 5
    // take different forms.
    EXPECT_NE(two.substr(2), five.substr(2)) << language << ": " << two << " / " << five;
    // "21 " is one character longer than "1 ", hence 3 against 2; after the numbers the words must
    // be the same.
    EXPECT_EQ(TrN("{n} record", "{n} records", 21).substr(3), one.substr(2)) << language;
  }
  SetMessageLanguage("xx");  // no catalog: the texts as written
  EXPECT_EQ(MessageLanguage(), "en");
  EXPECT_EQ(Tr("open"), "open");
}

TEST(Messages, TheSystemsReasonsInTheLanguage) {
  {
    const ScopedLanguage english("en");
    EXPECT_EQ(SystemReason(ENOSPC), "No space left on device");
    EXPECT_EQ(SystemReason(ENOENT), "No such file or directory");
    // A number the system has no text for is shown as the number itself.
    EXPECT_EQ(SystemReason(-5), "error -5");
  }
  for (const char* language : {"ru", "uk"}) {
    const ScopedLanguage chosen(language);
    const std::string reason = SystemReason(ENOSPC);
#ifdef _WIN32
    const bool systemTranslates = true;  // the catalog has the C runtime's reasons
#else
    // Elsewhere the reasons are translated by the C library's own catalog, which is installed per
    // language, so the expected result depends on the machine.
    const bool systemTranslates = std::filesystem::exists(std::string("/usr/share/locale/") +
                                                          language + "/LC_MESSAGES/libc.mo");
#endif
    if (!systemTranslates) {
      EXPECT_EQ(reason, "No space left on device");  // the system has no translation
      continue;
    }
    EXPECT_NE(reason, "No space left on device") << language;
    EXPECT_NE(reason, "") << language;
  }
}

// The standard library's errors: errno values as SystemReason(int) gives
// them, and on Windows Windows' own codes with Windows' own text and the code.
TEST(Messages, TheStandardLibrarysErrorsWithTheirReasons) {
  const ScopedLanguage english("en");
  EXPECT_EQ(SystemReason(std::make_error_code(std::errc::no_such_file_or_directory)),
            "No such file or directory");
#ifdef _WIN32
  // Windows' code for a missing file is 2, the same number as ENOENT, so the category and not the
  // value must decide which text is given.
  const std::error_code missing(ERROR_FILE_NOT_FOUND, std::system_category());
  const std::string reason = SystemReason(missing);
  EXPECT_NE(reason.find(" (Windows error 2)"), std::string::npos) << reason;
  // There must be some text before the code, whatever its wording.
  EXPECT_GT(reason.size(), std::string(" (Windows error 2)").size()) << reason;
  // The exact wording is compared under Wine alone, since that of Windows depends on its version
  // and language.
  if (UnderWine()) {
    EXPECT_EQ(reason, "File not found (Windows error 2)");
  }
  for (const char* language : {"ru", "uk"}) {
    const ScopedLanguage chosen(language);
    const std::string translated = SystemReason(missing);
    // The words around the code must be translated too, while the number itself stays.
    EXPECT_EQ(translated.find("Windows error"), std::string::npos) << translated;
    EXPECT_NE(translated.find("Windows 2)"), std::string::npos) << translated;
    // Wine has Windows' texts in both languages; a Windows may lack them.
    if (UnderWine()) {
      EXPECT_EQ(translated, std::string(language) == "ru" ? "Файл не найден (ошибка Windows 2)"
                                                          : "Файл не знайдено (помилка Windows 2)");
    }
  }
#endif
}

}  // namespace
}  // namespace zhuvi::test
