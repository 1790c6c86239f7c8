#include "text/cp1251.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <iterator>
#include <utility>

namespace zhuvi {
namespace {

// Code points of the bytes 0x80 to 0xFF. 0x98 has no character in
// Windows-1251 and stands for U+0098.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

struct CombiningClass {
  char32_t codePoint;
  uint8_t value;
};
struct Composition {
  char32_t first, second, composite;
};
struct CodePointRange {
  char32_t first, last;
};
struct Decomposition {
  char32_t codePoint;
  char32_t parts[4];  // the full canonical decomposition, 0 after its end
};
#include "unicode_tables.inc"

// Stands for a malformed UTF-8 sequence: no character of Windows-1251.
constexpr char32_t kMalformed = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint8_t ClassOf(char32_t cp) {
  // The Basic Multilingual Plane from a table: composing asks for every
  // character, often twice.
  static const std::array<uint8_t, 0x10000> bmp = [] {
    std::array<uint8_t, 0x10000> classes{};
    for (const CombiningClass& c : kCombiningClasses) {
      if (c.codePoint < 0x10000) classes[c.codePoint] = c.value;
    }
    return classes;
  }();
  if (cp < 0x10000) return bmp[cp];
  const auto* end = std::end(kCombiningClasses);
  const auto* it =
      std::lower_bound(std::begin(kCombiningClasses), end, cp,
                       [](const CombiningClass& c, char32_t v) { return c.codePoint < v; });
  return it != end && it->codePoint == cp ? it->value : 0;
}

// The characters of the Basic Multilingual Plane that MayChange holds.
const std::bitset<0x10000>& MayChangeInPlane() {
  static const std::bitset<0x10000> bmp = [] {
    std::bitset<0x10000> bits;
    for (const CodePointRange& r : kMayChange) {
      for (char32_t c = r.first; c <= r.last && c < 0x10000; ++c) bits.set(c);
    }
    return bits;
  }();
  return bmp;
}

// Whether composing may change the character or join it to what stands
// before it. The Basic Multilingual Plane is looked up in a bitmap: this runs
// for every character converted.
bool MayChange(char32_t cp) {
  if (cp < 0x10000) return MayChangeInPlane().test(cp);
  const auto* end = std::end(kMayChange);
  const auto* it = std::lower_bound(std::begin(kMayChange), end, cp,
                                    [](const CodePointRange& r, char32_t v) { return r.last < v; });
  return it != end && it->first <= cp;
}

// Hangul syllables compose by arithmetic, not by table.
constexpr char32_t kHangulBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161,
                   kTrailBase = 0x11A7;
constexpr char32_t kVowels = 21, kTrails = 28, kSyllables = 11172;

// The composite of the pair, or 0.
char32_t Compose(char32_t first, char32_t second) {
  if (first >= kLeadBase && first < kLeadBase + 19 && second >= kVowelBase &&
      second < kVowelBase + kVowels) {
    return kHangulBase + ((first - kLeadBase) * kVowels + (second - kVowelBase)) * kTrails;
  }
  if (first >= kHangulBase && first < kHangulBase + kSyllables &&
      (first - kHangulBase) % kTrails == 0 && second > kTrailBase &&
      second < kTrailBase + kTrails) {
    return first + (second - kTrailBase);
  }
  const auto* end = std::end(kCompositions);
  const auto* it =
      std::lower_bound(std::begin(kCompositions), end, std::pair{first, second},
                       [](const Composition& c, const std::pair<char32_t, char32_t>& v) {
                         return c.first < v.first || (c.first == v.first && c.second < v.second);
                       });
  return it != end && it->first == first && it->second == second ? it->composite : 0;
}

std::u32string DecodeAll(std::string_view utf8) {
  std::u32string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp;
    text += DecodeUtf8(utf8, i, cp) ? cp : kMalformed;
  }
  return text;
}

std::u32string ComposeCanonically(std::u32string input);

// The composed text in Windows-1251; characters it cannot hold become '?'.
std::string Encode(std::u32string text, size_t* unrepresentable) {
  std::string out;
  out.reserve(text.size());
  size_t missing = 0;
  for (const char32_t cp : ComposeCanonically(std::move(text))) {
    const int b = CodePointToCp1251(cp);
    if (b < 0) ++missing;
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  if (unrepresentable) *unrepresentable = missing;
  return out;
}

}  // namespace

bool DecodeUtf8(std::string_view text, size_t& i, char32_t& codePoint) {
  const auto b0 = static_cast<unsigned char>(text[i++]);
  if (b0 < 0x80) {
    codePoint = b0;
    return true;
  }
  int extra;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= text.size()) return false;
    const auto b = static_cast<unsigned char>(text[j]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i = j;
  codePoint = cp;
  return true;
}

namespace {

// Composes text as NFC does: canonical decomposition, reordering and
// composition.
std::u32string ComposeCanonically(std::u32string input) {
  // Most text holds nothing that composing could change.
  if (std::none_of(input.begin(), input.end(), MayChange)) return input;
  // Decomposed first, so that marks can be put in order and composed anew.
  std::u32string text;
  text.reserve(input.size());
  for (const char32_t cp : input) {
    if (cp >= kHangulBase && cp < kHangulBase + kSyllables) {
      const char32_t index = cp - kHangulBase;
      text += static_cast<char32_t>(kLeadBase + index / (kVowels * kTrails));
      text += static_cast<char32_t>(kVowelBase + index % (kVowels * kTrails) / kTrails);
      if (index % kTrails != 0) text += static_cast<char32_t>(kTrailBase + index % kTrails);
      continue;
    }
    const auto* end = std::end(kDecompositions);
    const auto* it =
        std::lower_bound(std::begin(kDecompositions), end, cp,
                         [](const Decomposition& d, char32_t v) { return d.codePoint < v; });
    if (it == end || it->codePoint != cp) {
      text += cp;
      continue;
    }
    for (const char32_t part : it->parts) {
      if (part != 0) text += part;
    }
  }
  // Canonical order: each run of combining marks sorted by class, stably.
  for (size_t i = 0; i < text.size();) {
    if (ClassOf(text[i]) == 0) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && ClassOf(text[end]) != 0) ++end;
    std::stable_sort(text.begin() + static_cast<std::ptrdiff_t>(i),
                     text.begin() + static_cast<std::ptrdiff_t>(end),
                     [](char32_t a, char32_t b) { return ClassOf(a) < ClassOf(b); });
    i = end;
  }
  // Canonical composition: each mark joins the last starter unless a mark of
  // its class or a higher one stands between them.
  if (text.empty()) return text;
  size_t starter = 0;
  int lastClass = ClassOf(text[0]) == 0 ? 0 : 256;
  size_t kept = 1;
  for (size_t i = 1; i < text.size(); ++i) {
    const char32_t cp = text[i];
    const int cls = ClassOf(cp);
    const char32_t composite = lastClass == 256 ? 0 : Compose(text[starter], cp);
    if (composite != 0 && (lastClass < cls || lastClass == 0)) {
      text[starter] = composite;
      continue;
    }
    if (cls == 0) starter = kept;
    lastClass = cls;
    text[kept++] = cp;
  }
  text.resize(kept);
  return text;
}

}  // namespace

char32_t Cp1251ByteToCodePoint(unsigned char byte) {
  if (byte < 0x80) return byte;
  return kHigh[byte - 0x80];
}

int CodePointToCp1251(char32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  // Every character of the upper half lies below U+2200: a table of bytes,
  // 0 for none (no upper-half byte is 0).
  static const std::array<uint8_t, 0x2200> bytes = [] {
    std::array<uint8_t, 0x2200> table{};
    for (size_t i = 0; i < kHigh.size(); ++i) table[kHigh[i]] = static_cast<uint8_t>(0x80 + i);
    return table;
  }();
  if (codePoint >= bytes.size() || bytes[codePoint] == 0) return -1;
  return bytes[codePoint];
}

std::string Cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) AppendUtf8(out, Cp1251ByteToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// What a character is to the conversion in one pass: its byte, kHeld when
// Windows-1251 holds it, kComposable when composing could change it.
constexpr uint16_t kHeld = 0x200, kComposable = 0x100;

uint16_t EntryOf(char32_t cp) {
  const int b = CodePointToCp1251(cp);
  return static_cast<uint16_t>((b < 0 ? 0 : (b | kHeld)) | (MayChange(cp) ? kComposable : 0));
}

// The entries of the code points below U+0800: one or two bytes of UTF-8.
const std::array<uint16_t, 0x800>& ShortCodePoints() {
  static const std::array<uint16_t, 0x800> table = [] {
    std::array<uint16_t, 0x800> t{};
    for (char32_t cp = 0; cp < 0x800; ++cp) t[cp] = EntryOf(cp);
    return t;
  }();
  return table;
}

// Converts text that holds nothing composing could change in one pass,
// character by character. Returns false at the first character composing
// could change, or, when strict, at the first malformed sequence, setting
// stop to its offset; out and missing are then unfinished.
bool ConvertInOnePass(std::string_view utf8, bool strict, std::string& out, size_t& missing,
                      size_t& stop) {
  const std::array<uint16_t, 0x800>& shortPoints = ShortCodePoints();
  out.resize(utf8.size());
  char* to = out.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  missing = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char b0 = bytes[i];
    uint16_t entry;
    if (b0 < 0x80) {
      entry = shortPoints[b0];
      ++i;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && i + 1 < n && (bytes[i + 1] & 0xC0) == 0x80) {
      entry = shortPoints[(b0 & 0x1F) << 6 | (bytes[i + 1] & 0x3F)];
      i += 2;
    } else {
      const size_t at = i;
      char32_t cp;
      if (!DecodeUtf8(utf8, i, cp)) {
        if (strict) {
          stop = at;
          return false;
        }
        cp = kMalformed;
      }
      entry = EntryOf(cp);
    }
    if (entry & kComposable) {
      stop = i;  // after a character that was whole
      return false;
    }
    const bool held = (entry & kHeld) != 0;
    missing += held ? 0 : 1;
    *to++ = held ? static_cast<char>(entry & 0xFF) : '?';
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return true;
}

}  // namespace

std::string Utf8ToCp1251(std::string_view utf8, size_t* unrepresentable) {
  // Most text holds nothing that composing could change: it is converted in
  // one pass, and only text that holds such a character is composed first.
  std::string out;
  size_t missing = 0, stop = 0;
  if (!ConvertInOnePass(utf8, false, out, missing, stop)) {
    return Encode(DecodeAll(utf8), unrepresentable);
  }
  if (unrepresentable) *unrepresentable = missing;
  return out;
}

bool Utf8ToCp1251Checked(std::string_view utf8, std::string& out, size_t* unrepresentable,
                         size_t* malformedAt) {
  size_t missing = 0, stop = 0;
  if (ConvertInOnePass(utf8, true, out, missing, stop)) {
    if (unrepresentable) *unrepresentable = missing;
    return true;
  }
  // Composing is needed, or the text is malformed: which, and where.
  for (size_t i = stop; i < utf8.size();) {
    const size_t at = i;
    char32_t ignored;
    if (!DecodeUtf8(utf8, i, ignored)) {
      if (malformedAt) *malformedAt = at;
      return false;
    }
  }
  out = Encode(DecodeAll(utf8), unrepresentable);
  return true;
}

std::optional<std::string> Utf8ToCp1251Strict(std::string_view utf8) {
  size_t missing = 0;
  std::string out = Utf8ToCp1251(utf8, &missing);
  if (missing > 0) return std::nullopt;
  return out;
}

std::string Utf16ToCp1251(std::u16string_view text) {
  std::u32string points;
  points.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      points += static_cast<char32_t>(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                                      (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      points += kMalformed;
    } else {
      points += c;
    }
  }
  return Encode(std::move(points), nullptr);
}

}  // namespace zhuvi
