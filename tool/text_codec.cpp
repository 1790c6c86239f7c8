/*
 * Converts text between UTF-8 and Windows-1251 and shapes Windows-1251 phrases for storing,
 * showing and quoting. Data comes in through DecodeText; LossOf then works out what the text
 * loses, and DescribeLoss puts that into words. On the way out, PhraseLines and EscapeControls
 * work on Windows-1251 bytes, so they run before any conversion to UTF-8. Messages take a separate
 * path through EncodeMessage, whose default encoding is one process-wide variable that stays UTF-8
 * until SetMessageEncoding is called.
 */
#include "tool/text_codec.h"

#include <cctype>
#include <vector>

#include "i18n/messages.h"
#include "text/cp1251.h"

namespace zhuvi::tool {
namespace {

// Reads as the C1 control U+0098 (see text/cp1251.h).
constexpr unsigned char kUnassigned1251 = 0x98;

std::string Hex2(unsigned char b) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[b >> 4], digits[b & 0xF]};
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<Encoding> ParseEncoding(std::string_view name) {
  const std::string n = Lower(name);
  if (n == "utf-8" || n == "utf8") return Encoding::kUtf8;
  if (n == "windows-1251" || n == "cp1251" || n == "cp-1251") return Encoding::kWindows1251;
  return std::nullopt;
}

// Dashes and underscores are dropped before comparing, so "CP1251", "cp-1251" and "Windows_1251"
// agree. Unlike in ParseEncoding, an unknown or empty name is no error here but gives UTF-8.
Encoding EncodingOfCodeset(std::string_view codeset) {
  std::string n;
  for (const char c : codeset) {
    if (c != '-' && c != '_') n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return n == "cp1251" || n == "windows1251" ? Encoding::kWindows1251 : Encoding::kUtf8;
}

namespace {
Encoding messageEncoding = Encoding::kUtf8;
}

Encoding MessageEncoding() {
  return messageEncoding;
}

void SetMessageEncoding(Encoding encoding) {
  messageEncoding = encoding;
}

bool ReadsAsWindows1251(std::string_view bytes) {
  // UTF-8 with one bad sequence is broken UTF-8, not another encoding: a
  // Windows-1251 text rarely holds a letter of UTF-8's form.
  for (size_t at = 0; at < bytes.size();) {
    const size_t from = at;
    char32_t ignored;
    // One decoded character of two or more bytes settles it as UTF-8. An ASCII byte advances by
    // one and says nothing either way.
    if (DecodeUtf8(bytes, at, ignored) && at - from > 1) return false;
    // A failed decode may leave the position unmoved; without this step the loop would not end.
    if (at == from) ++at;
  }
  bool letter = false;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) continue;
    // А to я, Ё ё, Є є, І і, Ї ї, Ґ ґ, Ў ў.
    const bool isLetter = b >= 0xC0 || b == 0xA8 || b == 0xB8 || b == 0xAA || b == 0xBA ||
                          b == 0xB2 || b == 0xB3 || b == 0xAF || b == 0xBF || b == 0xA5 ||
                          b == 0xB4 || b == 0xA1 || b == 0xA2;
    // No-break space, « », – —, „ “ ” ‘ ’, …, №, §, ©, °, ±, ·.
    const bool isMark = b == 0xA0 || b == 0xAB || b == 0xBB || b == 0x96 || b == 0x97 ||
                        b == 0x84 || b == 0x93 || b == 0x94 || b == 0x91 || b == 0x92 ||
                        b == 0x85 || b == 0xB9 || b == 0xA7 || b == 0xA9 || b == 0xB0 ||
                        b == 0xB1 || b == 0xB7;
    if (!isLetter && !isMark) return false;
    letter = letter || isLetter;
  }
  // Pure ASCII, or marks without a single letter, ends here with false.
  return letter;
}

std::string WithEncodingHint(const std::string& reason, std::string_view bytes) {
  if (!ReadsAsWindows1251(bytes)) return reason;
  return Tr("{reason}; it reads as Windows-1251, which --encoding windows-1251 takes",
            {{"reason", reason}});
}

bool DecodeText(std::string_view bytes, Encoding encoding, std::string& out, std::string& error,
                size_t* replaced) {
  if (encoding == Encoding::kWindows1251) {
    out.assign(bytes);
    if (replaced) *replaced = 0;
    return true;
  }
  size_t at = 0;
  if (!Utf8ToCp1251Checked(bytes, out, replaced, &at)) {
    // The column counts bytes of the UTF-8 input, not characters: offset 4 is reported as column
    // 5.
    error = Tr("byte 0x{byte} at column {column} is not valid UTF-8",
               {{"byte", Hex2(static_cast<unsigned char>(bytes[at]))},
                {"column", std::to_string(at + 1)}});
    return false;
  }
  return true;
}

TextLoss LossOf(std::string_view utf8, std::string_view phrase, Encoding encoding,
                std::optional<size_t> replaced) {
  TextLoss loss;
  // Separators are sought in the converted phrase, where one byte is one character, so index 6 is
  // column 7 without further counting.
  for (size_t at = phrase.find('\x01'); at != std::string_view::npos;
       at = phrase.find('\x01', at + 1)) {
    if (loss.separators++ == 0) loss.firstSeparator = at + 1;
  }
  if (encoding != Encoding::kUtf8) return loss;
  // A count passed in saves converting the whole text again. It must belong to this same text,
  // because the search below relies on at least one loss being there.
  if (replaced) {
    loss.replaced = *replaced;
  } else {
    Utf8ToCp1251(utf8, &loss.replaced);
  }
  if (loss.replaced == 0) return loss;
  // The shortest prefix, cut between characters, that already loses one: its
  // conversion's length is the column of the first '?'.
  std::vector<size_t> starts;
  for (size_t at = 0; at < utf8.size();) {
    starts.push_back(at);
    char32_t ignored;
    if (!DecodeUtf8(utf8, at, ignored)) break;
  }
  starts.push_back(utf8.size());
  // For "ab漢c" the starts are 0, 1, 2, 5, 6. With lo 1 and hi 4, mid 2 ("ab") loses nothing, mid 3
  // ("ab漢") loses one, and both bounds meet at 3. Halving works only as long as every prefix
  // longer than a losing one loses too.
  size_t lo = 1, hi = starts.size() - 1;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    size_t lost = 0;
    Utf8ToCp1251(utf8.substr(0, starts[mid]), &lost);
    if (lost > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // In that example the prefix becomes "ab?", three bytes, hence column 3. A letter and its accent
  // composed into one byte count as one column.
  loss.firstReplaced = Utf8ToCp1251(utf8.substr(0, starts[lo])).size();
  return loss;
}

std::string DescribeLoss(const TextLoss& loss, int64_t line) {
  auto place = [line](int64_t column) {
    return line == 0 ? Tr("column {column}", {{"column", std::to_string(column)}})
                     : Tr("line {line}, column {column}",
                          {{"line", std::to_string(line)}, {"column", std::to_string(column)}});
  };
  std::string replaced, separators;
  if (loss.replaced > 0) {
    replaced = TrN("{n} character that Windows-1251 cannot hold became ? (the first at {place})",
                   "{n} characters that Windows-1251 cannot hold became ? (the first at {place})",
                   loss.replaced, {{"place", place(loss.firstReplaced)}});
  }
  if (loss.separators > 0) {
    separators = TrN("{n} byte 0x01 was left out (the first at {place})",
                     "{n} bytes 0x01 were left out (the first at {place})", loss.separators,
                     {{"place", place(loss.firstSeparator)}});
  }
  // With one part empty the sum is just the other part; with no loss at all the result is empty.
  if (replaced.empty() || separators.empty()) return replaced + separators;
  return Tr("{first}; {second}", {{"first", replaced}, {"second", separators}});
}

std::string EncodeMessage(std::string_view utf8, Encoding encoding) {
  return encoding == Encoding::kUtf8 ? std::string(utf8) : Utf8ToCp1251(utf8);
}

std::string EncodeMessage(std::string_view utf8) {
  return EncodeMessage(utf8, MessageEncoding());
}

std::string EncodePhraseBytes(std::string_view cp1251, Encoding encoding) {
  return encoding == Encoding::kUtf8 ? Cp1251ToUtf8(cp1251) : std::string(cp1251);
}

std::string ToMemoText(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size());
  for (size_t i = 0; i < cp1251.size(); ++i) {
    // An LF that already follows a CR is left alone, so a second pass changes nothing, while
    // "a\nb" becomes "a\r\nb".
    if (cp1251[i] == '\n' && (i == 0 || cp1251[i - 1] != '\r')) out += '\r';
    out += cp1251[i];
  }
  return out;
}

std::string PhraseLines(std::string_view phrase) {
  std::string out;
  out.reserve(phrase.size());
  for (size_t i = 0; i < phrase.size(); ++i) {
    // Only a CR right before an LF is dropped; a lone CR stays in the phrase.
    if (phrase[i] == '\r' && i + 1 < phrase.size() && phrase[i + 1] == '\n') continue;
    out += phrase[i];
  }
  return out;
}

std::string PhraseForDisplay(std::string_view phrase) {
  return Cp1251ToUtf8(PhraseLines(phrase));
}

// Needs Windows-1251 bytes, not UTF-8, where 0x98 is also the second byte of И (D0 98). CR is
// escaped as well, so CR LF breaks have to pass through PhraseLines first to stay plain breaks.
std::string EscapeControls(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size());
  for (const char c : cp1251) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t' && b != '\n') || b == 0x7F || b == kUnassigned1251) {
      out += "\\x" + Hex2(b);
    } else {
      out += c;
    }
  }
  return out;
}

std::string QuotedPhrase(std::string_view phrase) {
  std::string escaped;
  if (!phrase.empty()) escaped = EscapePhrase(phrase);
  std::string shown;
  for (const char c : escaped) {
    // Catches control bytes that EscapePhrase leaves in place, so the quotation stays on one line;
    // byte 0x01 comes out as \x01.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      shown += "\\x" + Hex2(static_cast<unsigned char>(c));
    } else {
      shown += c;
    }
  }
  return "\"" + Cp1251ToUtf8(shown) + "\"";
}

}  // namespace zhuvi::tool
