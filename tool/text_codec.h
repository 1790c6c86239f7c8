// Text between the terminal (or a text file) and the archive's Windows-1251
// phrases: the chosen encoding, and the one-line escaped form of export.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zhuvi::tool {

enum class Encoding { Utf8, Windows1251 };

// "utf-8", "utf8", "windows-1251", "cp1251" (any case).
std::optional<Encoding> ParseEncoding(std::string_view name);

// Text in the chosen encoding as Windows-1251 bytes, converted by the rules of
// cp1251.h (composed first; what Windows-1251 cannot hold becomes '?').
// Returns false, with a reason naming the offending byte's column (1-based),
// when UTF-8 text is malformed; every byte is Windows-1251 text.
bool DecodeText(std::string_view bytes, Encoding encoding, std::string& out, std::string& error);

// Our messages are built in UTF-8; this gives them in the output encoding.
std::string EncodeMessage(std::string_view utf8, Encoding encoding);

// Windows-1251 bytes (a phrase, escaped or not) in the output encoding.
std::string EncodePhraseBytes(std::string_view cp1251, Encoding encoding);

// A stored phrase as one line of export, without the line end: a backslash as
// \\, a CR LF line break as \n, a lone CR or LF and the unassigned byte 0x98 as
// \xHH; the empty phrase as one blank, which squeezing stores as the empty
// phrase again.
std::string EscapePhrase(std::string_view phrase);

// The inverse of EscapePhrase on one line: \\, \n and \xHH are read back; a
// backslash before anything else stays as it is, so ordinary text with
// backslashes (D:\TEMP) comes through unchanged.
std::string UnescapeLine(std::string_view line);

// Typed text as a memo holds it: every line break as CR LF.
std::string ToMemoText(std::string_view cp1251);

// A phrase for reading on the terminal, as UTF-8: CR LF becomes a line break.
std::string PhraseForDisplay(std::string_view phrase);

// A phrase quoted on one line for messages, as UTF-8 (escaped as by export,
// the separator byte as \x01).
std::string QuotedPhrase(std::string_view phrase);

}  // namespace zhuvi::tool
