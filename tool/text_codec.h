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

// Windows-1251 bytes (a phrase, escaped or not) in the output encoding.
std::string EncodePhraseBytes(std::string_view cp1251, Encoding encoding);

// Typed text as a memo holds it: every line break as CR LF.
std::string ToMemoText(std::string_view cp1251);

// A phrase for reading on the terminal, as UTF-8: CR LF becomes a line break.
std::string PhraseForDisplay(std::string_view phrase);

// A phrase quoted on one line for messages, as UTF-8 (escaped as by export,
// the separator byte as \x01).
std::string QuotedPhrase(std::string_view phrase);

}  // namespace zhuvi::tool
