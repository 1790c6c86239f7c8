// Text between Unicode and Windows-1251, the one place where the window and
// the tool convert it. The engine itself only ever sees Windows-1251 bytes.
//
// The rules, the same everywhere:
// - UTF-8 is decoded by one decoder; a malformed sequence is one character
//   that Windows-1251 cannot hold.
// - Text is brought to its composed form (NFC) before it is converted, so
//   that a decomposed "й" (и and a combining breve) is stored as й.
// - A character that Windows-1251 cannot hold becomes '?'.
// - The one byte that Windows-1251 leaves unassigned, 0x98, stands for U+0098
//   both ways (as Windows has it), so every byte survives a round trip.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zhuvi {

// Every byte is one character.
std::string Cp1251ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1251 by the rules above. When unrepresentable is given,
// it receives the number of characters that became '?'.
std::string Utf8ToCp1251(std::string_view utf8, size_t* unrepresentable = nullptr);

// As Utf8ToCp1251 into out, for text that must be valid UTF-8: false, with
// the offset of the first malformed sequence in malformedAt, when it is not.
bool Utf8ToCp1251Checked(std::string_view utf8, std::string& out, size_t* unrepresentable,
                         size_t* malformedAt);

// As Utf8ToCp1251, but nothing when the input is not valid UTF-8 or holds a
// character that Windows-1251 cannot hold.
std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8);

// Decodes the UTF-8 sequence at text[at] into codePoint and moves at past it.
// False for a malformed sequence (at then moves past its first byte).
bool DecodeUtf8(std::string_view text, size_t& at, char32_t& codePoint);

// UTF-16 (a toolkit's text) to Windows-1251 by the rules above; an unpaired
// surrogate is a character that cannot be held.
std::string Utf16ToCp1251(std::u16string_view text);

// One code point each way.
char32_t Cp1251ByteToCodePoint(unsigned char byte);
int CodePointToCp1251(char32_t codePoint);  // -1 when not representable

}  // namespace zhuvi
