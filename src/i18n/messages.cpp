#include "i18n/messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include <cerrno>

#include "i18n/windows_reason.h"
#include "text/wide.h"
#endif

#include "i18n/embedded_catalogs.h"

namespace zhuvi {

// ---------------------------------------------------------------- plural rule

// Reads a C expression in n, as gettext's Plural-Forms headers write it.
class PluralParser {
 public:
  PluralParser(const std::string& text, PluralRule& rule) : text_(text), rule_(rule) {}

  bool Parse() {
    rule_.root_ = Conditional();
    Skip();
    return rule_.root_ >= 0 && at_ == text_.size();
  }

 private:
  void Skip() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) {
      ++at_;
    }
  }
  bool Take(const char* token) {
    Skip();
    const size_t length = std::strlen(token);
    if (text_.compare(at_, length, token) != 0) return false;
    // "<" is not the start of "<=", nor "!" of "!=".
    if (length == 1 && at_ + 1 < text_.size() && text_[at_ + 1] == '=' &&
        std::strchr("<>!=", token[0])) {
      return false;
    }
    at_ += length;
    return true;
  }
  int Add(char op, int a = -1, int b = -1, int c = -1, uint64_t value = 0) {
    if (a == -2 || b == -2 || c == -2 || rule_.nodes_.size() > 1000) return -2;
    rule_.nodes_.push_back({op, value, a, b, c});
    return static_cast<int>(rule_.nodes_.size() - 1);
  }
  int Conditional() {
    if (++depth_ > 100) return -2;
    const int condition = Binary(0);
    int result = condition;
    if (Take("?")) {
      const int yes = Conditional();
      if (!Take(":")) return -2;
      const int no = Conditional();
      result = Add('?', condition, yes, no);
    }
    --depth_;
    return result;
  }
  // Binary operators by precedence, loosest first.
  int Binary(int level) {
    static const std::vector<std::vector<std::pair<const char*, char>>> levels = {
        {{"||", '|'}},
        {{"&&", '&'}},
        {{"==", '='}, {"!=", 'N'}},
        {{"<=", 'l'}, {">=", 'g'}, {"<", '<'}, {">", '>'}},
        {{"+", '+'}, {"-", '-'}},
        {{"*", '*'}, {"/", '/'}, {"%", '%'}},
    };
    if (level == static_cast<int>(levels.size())) return Unary();
    int left = Binary(level + 1);
    for (;;) {
      char op = 0;
      for (const auto& [token, code] : levels[static_cast<size_t>(level)]) {
        if (Take(token)) {
          op = code;
          break;
        }
      }
      if (!op) return left;
      left = Add(op, left, Binary(level + 1));
    }
  }
  int Unary() {
    if (Take("!")) return Add('!', Unary());
    Skip();
    if (Take("(")) {
      const int inner = Conditional();
      return Take(")") ? inner : -2;
    }
    if (at_ < text_.size() && text_[at_] == 'n') {
      ++at_;
      return Add('n');
    }
    if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      uint64_t value = 0;
      while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
        value = value * 10 + static_cast<uint64_t>(text_[at_++] - '0');
      }
      return Add('#', -1, -1, -1, value);
    }
    return -2;
  }

  const std::string& text_;
  PluralRule& rule_;
  size_t at_ = 0;
  int depth_ = 0;
};

PluralRule::PluralRule(const std::string& header) {
  const size_t forms = header.find("nplurals=");
  const size_t plural = header.find("plural=", forms == std::string::npos ? 0 : forms + 9);
  if (forms == std::string::npos || plural == std::string::npos) return;
  const int count = std::atoi(header.c_str() + forms + 9);
  std::string expression = header.substr(plural + 7);
  expression = expression.substr(0, expression.find_first_of(";\n"));
  PluralParser parser(expression, *this);
  if (count < 1 || count > 10 || !parser.Parse()) {
    nodes_.clear();
    root_ = -1;
    return;
  }
  forms_ = count;
}

int PluralRule::FormOf(uint64_t n) const {
  if (root_ < 0) return n == 1 ? 0 : 1;
  // Evaluated with an explicit stack of nodes: the tree is small and its
  // depth bounded when it was read.
  struct Evaluate {
    const std::vector<Node>& nodes;
    uint64_t n;
    uint64_t operator()(int i) const {
      const Node& node = nodes[static_cast<size_t>(i)];
      switch (node.op) {
        case 'n':
          return n;
        case '#':
          return node.value;
        case '!':
          return !(*this)(node.a);
        case '?':
          return (*this)(node.a) ? (*this)(node.b) : (*this)(node.c);
        case '|':
          return (*this)(node.a) || (*this)(node.b);
        case '&':
          return (*this)(node.a) && (*this)(node.b);
        default:
          break;
      }
      const uint64_t a = (*this)(node.a);
      const uint64_t b = (*this)(node.b);
      switch (node.op) {
        case '=':
          return a == b;
        case 'N':
          return a != b;
        case '<':
          return a < b;
        case '>':
          return a > b;
        case 'l':
          return a <= b;
        case 'g':
          return a >= b;
        case '+':
          return a + b;
        case '-':
          return a - b;
        case '*':
          return a * b;
        case '/':
          return b ? a / b : 0;
        case '%':
          return b ? a % b : 0;
        default:
          return 0;
      }
    }
  };
  const uint64_t form = Evaluate{nodes_, n}(root_);
  return form < static_cast<uint64_t>(forms_) ? static_cast<int>(form) : 0;
}

// ---------------------------------------------------------------- catalog

namespace {

uint32_t Word(const std::string& bytes, size_t at, bool swapped) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, 4);
  if (swapped) w = (w >> 24) | ((w >> 8) & 0xFF00) | ((w << 8) & 0xFF0000) | (w << 24);
  return w;
}

}  // namespace

Catalog::Catalog(const std::string& bytes) {
  const uint32_t magic = Word(bytes, 0, false);
  const bool swapped = magic == 0xde120495;
  if (magic != 0x950412de && !swapped) return;
  const uint32_t count = Word(bytes, 8, swapped);
  const uint32_t originals = Word(bytes, 12, swapped);
  const uint32_t translations = Word(bytes, 16, swapped);
  auto string = [&](uint32_t table, uint32_t i, std::string& out) {
    const size_t entry = static_cast<size_t>(table) + static_cast<size_t>(i) * 8;
    const uint32_t length = Word(bytes, entry, swapped);
    const uint32_t offset = Word(bytes, entry + 4, swapped);
    if (entry + 8 > bytes.size() || offset > bytes.size() || bytes.size() - offset < length) {
      return false;
    }
    out.assign(bytes, offset, length);
    return true;
  };
  std::string header;
  for (uint32_t i = 0; i < count && i < bytes.size() / 16; ++i) {
    std::string original, translation;
    if (!string(originals, i, original) || !string(translations, i, translation)) {
      entries_.clear();
      return;
    }
    if (original.empty()) {
      header = translation;
      continue;
    }
    // A context's texts ("context\4text") are not ours; an empty
    // translation is none.
    if (translation.empty() || original.find('\4') != std::string::npos) continue;
    entries_.emplace_back(std::move(original), std::move(translation));
  }
  std::sort(entries_.begin(), entries_.end());
  plural_ = PluralRule(header);
}

const std::string* Catalog::Find(const std::string& text) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), text,
                                   [](const std::pair<std::string, std::string>& e,
                                      const std::string& t) { return e.first < t; });
  return it != entries_.end() && it->first == text ? &it->second : nullptr;
}

std::optional<std::string> Catalog::FindPlural(const std::string& singular,
                                               const std::string& plural, int64_t n) const {
  const std::string* forms = Find(singular + '\0' + plural);
  if (!forms) return std::nullopt;
  int form = plural_.FormOf(n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n));
  // The forms are separated by NUL bytes; a missing one falls back to the first.
  size_t start = 0;
  for (; form > 0; --form) {
    const size_t end = forms->find('\0', start);
    if (end == std::string::npos) {
      start = 0;
      break;
    }
    start = end + 1;
  }
  return forms->substr(start, forms->find('\0', start) - start);
}

std::vector<std::pair<std::string, std::string>> Catalog::Entries() const {
  return entries_;
}

// ---------------------------------------------------------------- language

namespace {

struct State {
  std::mutex mutex;
  std::string language = "en";
  const Catalog* catalog = nullptr;
  std::map<std::string, std::unique_ptr<Catalog>> loaded;
  std::map<std::string, std::unique_ptr<Catalog>> system;  // libc's, by language
};

State& Current() {
  static State state;
  return state;
}

const catalogs::Embedded* EmbeddedOf(const std::string& language) {
  for (size_t i = 0; i < catalogs::kEmbeddedCount; ++i) {
    if (language == catalogs::kEmbedded[i].language) return &catalogs::kEmbedded[i];
  }
  return nullptr;
}

// "ru_RU.UTF-8" -> "ru"; "C" and "POSIX" -> "en".
std::string LanguageOfName(const std::string& name) {
  const std::string language = name.substr(0, name.find_first_of("_.@-"));
  if (language == "C" || language == "POSIX") return "en";
  std::string lower;
  for (const char c : language) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return lower;
}

bool Known(const std::string& language) {
  return language == "en" || EmbeddedOf(language) != nullptr;
}

}  // namespace

std::vector<std::string> MessageLanguages() {
  std::vector<std::string> languages{"en"};
  for (size_t i = 0; i < catalogs::kEmbeddedCount; ++i) {
    languages.emplace_back(catalogs::kEmbedded[i].language);
  }
  return languages;
}

std::string LanguageOfLocale(const std::string& fallback) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) {
      locale = value;
      break;
    }
  }
#ifdef _WIN32
  if (locale.empty()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleName(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), name,
                         LOCALE_NAME_MAX_LENGTH, 0) > 0) {
      for (const wchar_t* c = name; *c && *c < 0x80; ++c) locale += static_cast<char>(*c);
    }
  }
#endif
  if (locale.empty()) return fallback;
  // As gettext does, LANGUAGE lists the languages to prefer, except in the
  // C locale.
  const bool cLocale = locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0;
  const char* preferred = std::getenv("LANGUAGE");
  if (!cLocale && preferred && *preferred) {
    std::stringstream list(preferred);
    for (std::string item; std::getline(list, item, ':');) {
      if (!item.empty() && Known(LanguageOfName(item))) return LanguageOfName(item);
    }
  }
  const std::string language = LanguageOfName(locale);
  return Known(language) ? language : fallback;
}

void SetMessageLanguage(const std::string& language) {
  State& state = Current();
  const std::lock_guard<std::mutex> guard(state.mutex);
  const catalogs::Embedded* embedded = EmbeddedOf(language);
  state.language = embedded ? language : "en";
  state.catalog = nullptr;
  if (!embedded) return;
  std::unique_ptr<Catalog>& catalog = state.loaded[language];
  if (!catalog) {
    catalog = std::make_unique<Catalog>(
        std::string(reinterpret_cast<const char*>(embedded->bytes), embedded->size));
  }
  state.catalog = catalog.get();
}

const std::string& MessageLanguage() {
  return Current().language;
}

std::string FillPlaceholders(const std::string& pattern, MessageArguments arguments) {
  std::string out;
  out.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] == '{') {
      const size_t end = pattern.find('}', i);
      if (end != std::string::npos) {
        const std::string_view name(pattern.data() + i + 1, end - i - 1);
        const auto value = std::find_if(arguments.begin(), arguments.end(),
                                        [&](const auto& a) { return name == a.first; });
        if (value != arguments.end()) {
          out += value->second;
          i = end + 1;
          continue;
        }
      }
    }
    out += pattern[i++];
  }
  return out;
}

std::string Tr(const char* text) {
  const Catalog* catalog = Current().catalog;
  const std::string* found = catalog ? catalog->Find(text) : nullptr;
  return found ? *found : text;
}

std::string Tr(const char* text, MessageArguments arguments) {
  return FillPlaceholders(Tr(text), arguments);
}

std::string TrN(const char* singular, const char* plural, int64_t n) {
  return TrN(singular, plural, n, {});
}

std::string TrN(const char* singular, const char* plural, int64_t n, MessageArguments arguments) {
  const Catalog* catalog = Current().catalog;
  const std::optional<std::string> found =
      catalog ? catalog->FindPlural(singular, plural, n) : std::nullopt;
  const std::string pattern = found ? *found : (n == 1 ? singular : plural);
  std::string filled = FillPlaceholders(pattern, {{"n", std::to_string(n)}});
  return FillPlaceholders(filled, arguments);
}

// ---------------------------------------------------------------- system reasons

#ifdef _WIN32

namespace {

// The C runtime's errno values that files and streams meet, in glibc's words,
// so that a reason reads as on Linux and the catalog translates it (the C
// runtime's own texts are English only).
struct ErrnoText {
  int err;
  const char* text;
};
constexpr ErrnoText kErrnoTexts[] = {
    {EPERM, N_("Operation not permitted")},
    {ENOENT, N_("No such file or directory")},
    {EINTR, N_("Interrupted system call")},
    {EIO, N_("Input/output error")},
    {EBADF, N_("Bad file descriptor")},
    {EAGAIN, N_("Resource temporarily unavailable")},
    {ENOMEM, N_("Cannot allocate memory")},
    {EACCES, N_("Permission denied")},
    {EBUSY, N_("Device or resource busy")},
    {EEXIST, N_("File exists")},
    {EXDEV, N_("Invalid cross-device link")},
    {ENODEV, N_("No such device")},
    {ENOTDIR, N_("Not a directory")},
    {EISDIR, N_("Is a directory")},
    {EINVAL, N_("Invalid argument")},
    {ENFILE, N_("Too many open files in system")},
    {EMFILE, N_("Too many open files")},
    {EFBIG, N_("File too large")},
    {ENOSPC, N_("No space left on device")},
    {ESPIPE, N_("Illegal seek")},
    {EROFS, N_("Read-only file system")},
    {EPIPE, N_("Broken pipe")},
    {ENAMETOOLONG, N_("File name too long")},
    {ENOTEMPTY, N_("Directory not empty")},
    {EILSEQ, N_("Invalid or incomplete multibyte or wide character")},
};

}  // namespace

std::string SystemReason(int err) {
  for (const ErrnoText& known : kErrnoTexts) {
    if (known.err == err) return Tr(known.text);
  }
  const char* english = std::strerror(err);
  if (!english || std::strncmp(english, "Unknown error", 13) == 0) {
    return Tr("error {code}", {{"code", std::to_string(err)}});
  }
  return english;
}

std::string SystemReason(const std::error_code& error) {
  // The standard library gives Windows' own codes in the system category.
  if (error.category() == std::system_category()) {
    return windows::Reason(static_cast<unsigned long>(error.value()));
  }
  return SystemReason(error.value());
}

#else

namespace {

// libc's own catalog of the language, where the system has one.
const Catalog* SystemCatalog(State& state, const std::string& language) {
  std::unique_ptr<Catalog>& catalog = state.system[language];
  if (!catalog) {
    std::ifstream in("/usr/share/locale/" + language + "/LC_MESSAGES/libc.mo", std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    catalog = std::make_unique<Catalog>(bytes.str());
  }
  return catalog.get();
}

}  // namespace

std::string SystemReason(int err) {
  const char* english = strerrordesc_np(err);
  if (!english) return Tr("error {code}", {{"code", std::to_string(err)}});
  State& state = Current();
  const std::lock_guard<std::mutex> guard(state.mutex);
  if (state.language == "en") return english;
  const std::string* translated = SystemCatalog(state, state.language)->Find(english);
  return translated ? *translated : english;
}

std::string SystemReason(const std::error_code& error) {
  return SystemReason(error.value());
}

#endif

}  // namespace zhuvi
