// Windows-1251 <-> UTF-8, for the programs around the engine (the window and
// the tool). The engine itself only ever sees Windows-1251 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zhuvi {

// Every byte maps to one character (0x98, unassigned, maps to U+FFFD).
std::string Cp1251ToUtf8(std::string_view bytes);

// Characters that Windows-1251 cannot hold become '?'; so do malformed UTF-8
// sequences.
std::string Utf8ToCp1251(std::string_view utf8);

// As Utf8ToCp1251, but returns nothing when the input is not valid UTF-8 or
// holds a character that Windows-1251 cannot hold.
std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8);

// One code point each way; 0 when the code point has no Windows-1251 byte.
char32_t Cp1251ByteToCodePoint(unsigned char byte);
int CodePointToCp1251(char32_t codePoint);  // -1 when not representable

}  // namespace zhuvi
