#include "tool/text_codec.h"

#include <cctype>
#include <vector>

#include "i18n/messages.h"
#include "text/cp1251.h"

namespace zhuvi::tool {
namespace {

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

bool DecodeText(std::string_view bytes, Encoding encoding, std::string& out, std::string& error,
                size_t* replaced) {
  if (encoding == Encoding::kWindows1251) {
    out.assign(bytes);
    if (replaced) *replaced = 0;
    return true;
  }
  size_t at = 0;
  if (!Utf8ToCp1251Checked(bytes, out, replaced, &at)) {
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
  for (size_t at = phrase.find('\x01'); at != std::string_view::npos;
       at = phrase.find('\x01', at + 1)) {
    if (loss.separators++ == 0) loss.firstSeparator = at + 1;
  }
  if (encoding != Encoding::kUtf8) return loss;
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
  if (replaced.empty() || separators.empty()) return replaced + separators;
  return Tr("{first}; {second}", {{"first", replaced}, {"second", separators}});
}

std::string EncodeMessage(std::string_view utf8, Encoding encoding) {
  return encoding == Encoding::kUtf8 ? std::string(utf8) : Utf8ToCp1251(utf8);
}

std::string EncodePhraseBytes(std::string_view cp1251, Encoding encoding) {
  return encoding == Encoding::kUtf8 ? Cp1251ToUtf8(cp1251) : std::string(cp1251);
}

std::string ToMemoText(std::string_view cp1251) {
  std::string out;
  out.reserve(cp1251.size());
  for (size_t i = 0; i < cp1251.size(); ++i) {
    if (cp1251[i] == '\n' && (i == 0 || cp1251[i - 1] != '\r')) out += '\r';
    out += cp1251[i];
  }
  return out;
}

std::string PhraseForDisplay(std::string_view phrase) {
  std::string out;
  out.reserve(phrase.size());
  for (size_t i = 0; i < phrase.size(); ++i) {
    if (phrase[i] == '\r' && i + 1 < phrase.size() && phrase[i + 1] == '\n') continue;
    out += phrase[i];
  }
  return Cp1251ToUtf8(out);
}

std::string QuotedPhrase(std::string_view phrase) {
  std::string escaped;
  if (!phrase.empty()) escaped = EscapePhrase(phrase);
  std::string shown;
  for (const char c : escaped) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      shown += "\\x" + Hex2(static_cast<unsigned char>(c));
    } else {
      shown += c;
    }
  }
  return "\"" + Cp1251ToUtf8(shown) + "\"";
}

}  // namespace zhuvi::tool
