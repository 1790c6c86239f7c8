/*
 * Escaping and unescaping mirror each other: one walks the bytes and writes a backslash form for
 * those that would break or blur a line, the other reads these forms back. Bytes that need no
 * escape are copied unchanged in both directions.
 */
#include "text/phrase_line.h"

namespace zhuvi {
namespace {

// Windows-1251 leaves it unassigned: kept as \x98 so that no decoder of the
// line has to guess at it.
constexpr unsigned char kUnassigned1251 = 0x98;

// -1 lets the caller tell a character that is no hex digit from the digit 0.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapePhrase(std::string_view phrase) {
  if (phrase.empty()) return " ";
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  out.reserve(phrase.size() + 8);
  for (size_t i = 0; i < phrase.size(); ++i) {
    const auto b = static_cast<unsigned char>(phrase[i]);
    if (b == '\\') {
      out += "\\\\";
    } else if (b == '\r' && i + 1 < phrase.size() && phrase[i + 1] == '\n') {
      out += "\\n";
      ++i;
    } else if (b == '\r' || b == '\n' || b == kUnassigned1251) {
      out += "\\x";
      out += digits[b >> 4];
      out += digits[b & 0xF];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string UnescapeLine(std::string_view line) {
  if (line.find('\\') == std::string_view::npos) return std::string(line);
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      const char next = line[i + 1];
      if (next == '\\') {
        out += '\\';
        ++i;
        continue;
      }
      if (next == 'n') {
        out += "\r\n";
        ++i;
        continue;
      }
      // Both digits must lie within the line: a final \x9 fails here, so its backslash is copied
      // as it stands.
      if (next == 'x' && i + 3 < line.size()) {
        const int hi = HexValue(line[i + 2]);
        const int lo = HexValue(line[i + 3]);
        if (hi >= 0 && lo >= 0) {
          out += static_cast<char>(hi * 16 + lo);
          i += 3;
          continue;
        }
      }
    }
    out += line[i];
  }
  return out;
}

}  // namespace zhuvi
