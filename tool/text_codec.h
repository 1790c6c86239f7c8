// Text between the terminal (or a text file) and the archive's Windows-1251
// phrases: the chosen encoding and the display of phrases.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text/phrase_line.h"  // EscapePhrase, UnescapeLine: export's lines

namespace zhuvi::tool {

enum class Encoding { kUtf8, kWindows1251 };

// "utf-8", "utf8", "windows-1251", "cp1251" (any case).
std::optional<Encoding> ParseEncoding(std::string_view name);

// The encoding of a locale's character set ("UTF-8", "CP1251", as
// nl_langinfo gives it or a locale's name carries it after its dot):
// Windows-1251 for that code page, else UTF-8, which also carries ASCII.
Encoding EncodingOfCodeset(std::string_view codeset);

// The encoding of the tool's own messages and of its command-line arguments
// for this run: the locale's, whatever --encoding names for the data. Set
// once, as the run starts.
Encoding MessageEncoding();
void SetMessageEncoding(Encoding encoding);

// Whether bytes that are not valid UTF-8 read as Windows-1251 text: every
// byte above ASCII is a Cyrillic letter or a mark that Russian and Ukrainian
// text uses, and one at least is a letter.
bool ReadsAsWindows1251(std::string_view bytes);
// The reason DecodeText gave for UTF-8 data, with the option that would read
// it named when the bytes read as Windows-1251.
std::string WithEncodingHint(const std::string& reason, std::string_view bytes);

// Text in the chosen encoding as Windows-1251 bytes, converted by the rules of
// cp1251.h (composed first; what Windows-1251 cannot hold becomes '?').
// Returns false, with a reason naming the offending byte's column (1-based),
// when UTF-8 text is malformed; every byte is Windows-1251 text. When
// replaced is given, it receives the number of characters that became '?'.
bool DecodeText(std::string_view bytes, Encoding encoding, std::string& out, std::string& error,
                size_t* replaced = nullptr);

// What a text loses on its way into the archive: characters that
// Windows-1251 cannot hold (stored as '?') and bytes 0x01 (left out: they
// separate phrases). Columns count characters from 1; 0 when none.
struct TextLoss {
  size_t replaced = 0;
  size_t firstReplaced = 0;
  size_t separators = 0;
  size_t firstSeparator = 0;
  bool Any() const { return replaced + separators > 0; }
};

// The losses of a text that DecodeText turned into phrase (Windows-1251, as
// a memo holds it); utf8 is the text as given, when it was UTF-8. replaced:
// what DecodeText said of it, when known.
TextLoss LossOf(std::string_view utf8, std::string_view phrase, Encoding encoding,
                std::optional<size_t> replaced = std::nullopt);

// One line about a loss for messages, e.g. "2 characters that Windows-1251
// cannot hold became ? (the first at column 7)"; the place names its line
// too when line is not 0.
std::string DescribeLoss(const TextLoss& loss, int64_t line = 0);

// Our messages are built in UTF-8; this gives them in the output encoding.
std::string EncodeMessage(std::string_view utf8, Encoding encoding);
// The same in MessageEncoding().
std::string EncodeMessage(std::string_view utf8);

// Windows-1251 bytes (a phrase, escaped or not) in the output encoding.
std::string EncodePhraseBytes(std::string_view cp1251, Encoding encoding);

// Typed text as a memo holds it: every line break as CR LF.
std::string ToMemoText(std::string_view cp1251);

// A phrase for reading on the terminal, as UTF-8: CR LF becomes a line break.
std::string PhraseForDisplay(std::string_view phrase);
// The same, still in Windows-1251.
std::string PhraseLines(std::string_view phrase);

// Windows-1251 text as a terminal may be given it: every control byte that
// could move the cursor, change the terminal's state or hide text (those
// below 0x20 but tab and line feed, DEL, and 0x98, which reads as a C1
// control) as \xHH, so that a stored phrase is shown and never obeyed.
std::string EscapeControls(std::string_view cp1251);

// A phrase quoted on one line for messages, as UTF-8 (escaped as by export,
// the separator byte as \x01).
std::string QuotedPhrase(std::string_view phrase);

}  // namespace zhuvi::tool
