/*
 * Reads text line by line from a file or stream through one buffer and gives the lines it keeps as
 * decoded, unescaped phrases with their number and losses. Next calls AtLine, which skips empty
 * lines and those before the first wanted one, then RawLine, which gathers the bytes up to the
 * line end. Both draw on Get, which calls Fill when the buffer is used up. number_ counts the
 * lines finished so far.
 */
#include "tool/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "i18n/messages.h"
#include "tool/commands.h"

namespace zhuvi::tool {
namespace {

constexpr size_t kBufferBytes = size_t{1} << 16;

// The first line end in [from, from + n), or from + n.
const char* LineEnd(const char* from, size_t n) {
  const char* lf = static_cast<const char*>(std::memchr(from, '\n', n));
  const size_t beforeLf = lf ? static_cast<size_t>(lf - from) : n;
  // The search for CR stops at the LF, so the earlier of the two wins: in ab, CR, LF it returns
  // the CR.
  const char* cr = static_cast<const char*>(std::memchr(from, '\r', beforeLf));
  return cr ? cr : from + beforeLf;
}

}  // namespace

// Grows by halving down from most, so the capacity asked for stays within it. With most 1000, need
// 100 and capacity 15 it reserves 125; from there a need of 130 reserves 250. The caller keeps
// need within most.
void AppendWithin(std::string& text, const char* from, size_t n, size_t most) {
  const size_t need = text.size() + n;
  if (need > text.capacity()) {
    size_t grown = most;
    while (grown / 2 >= need && grown / 2 > text.capacity()) grown /= 2;
    text.reserve(grown);
  }
  text.append(from, n);
}

LineReader::LineReader(const std::string& path, std::istream& in, std::string name,
                       Encoding encoding, size_t firstLine)
    : name_(std::move(name)),
      encoding_(encoding),
      firstLine_(std::max<size_t>(firstLine, 1)),
      in_(path == "-" ? &in : nullptr),
      buffer_(new char[kBufferBytes]) {
  if (!in_) {
#ifdef _WIN32
    file_.reset(::_wfopen(Utf8Path(path).c_str(), L"rb"));
#else
    file_.reset(std::fopen(path.c_str(), "rb"));
#endif
    if (!file_) throw InputError(path, Tr("open"), errno);
    std::error_code error;
    if (std::filesystem::is_regular_file(Utf8Path(path), error)) {
      total_ = static_cast<int64_t>(std::filesystem::file_size(Utf8Path(path), error));
      if (error) total_ = 0;
    }
  }
}

int LineReader::Get() {
  if (at_ == got_) {
    got_ = Fill();
    read_ += static_cast<int64_t>(got_);
    at_ = 0;
    if (got_ == 0) return EOF;
  }
  // Unsigned, so that byte 0xFF is not taken for EOF.
  return static_cast<unsigned char>(buffer_[at_++]);
}

size_t LineReader::Fill() {
  if (file_) {
    const size_t n = std::fread(buffer_.get(), 1, kBufferBytes, file_.get());
    if (n == 0 && std::ferror(file_.get())) throw InputError(name_, Tr("read"), errno);
    return n;
  }
  try {
    in_->read(buffer_.get(), static_cast<std::streamsize>(kBufferBytes));
  } catch (const std::ios_base::failure&) {
    // errno may be 0 here, since streams need not set it; EIO then takes its place.
    throw InputError(name_, Tr("read"), errno ? errno : EIO);
  }
  if (in_->bad()) throw InputError(name_, Tr("read"), errno ? errno : EIO);
  return static_cast<size_t>(in_->gcount());
}

void LineReader::RawLine(std::string* raw, int64_t most) {
  int64_t length = 0;
  for (;;) {
    if (Get() == EOF) return;
    Unget();
    const char* from = buffer_.get() + at_;
    const char* end = LineEnd(from, got_ - at_);
    const auto piece = static_cast<int64_t>(end - from);
    // Tested before the piece is kept: the line in memory never passes most.
    if (piece > most - length) {
      throw ToolError(TrN(
          "{input}: line {line}: longer than the {n} byte that arx.pas can still "
          "take (its positions end at 2 GiB)",
          "{input}: line {line}: longer than the {n} bytes that arx.pas can "
          "still take (its positions end at 2 GiB)",
          std::max<int64_t>(most, 0), {{"input", name_}, {"line", std::to_string(number_ + 1)}}));
    }
    if (raw) AppendWithin(*raw, from, static_cast<size_t>(piece), static_cast<size_t>(most));
    length += piece;
    at_ += static_cast<size_t>(piece);
    // Otherwise the buffer ran out within the line, and the loop fills it again and goes on with
    // the same line.
    if (at_ < got_) break;  // at the line end
  }
  if (Get() == '\r') {
    const int next = Get();
    if (next != '\n' && next != EOF) Unget();  // a lone CR: the next line starts here
  }
}

bool LineReader::AtLine(int64_t most) {
  if (!started_) {
    started_ = true;
    if (Get() == EOF) return false;
    Unget();
    if (encoding_ == Encoding::kUtf8 && got_ >= 3 &&
        std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) {
      at_ += 3;
    }
  }
  for (;;) {
    const int ch = Get();
    if (ch == EOF) return false;
    Unget();
    if (ch == '\n' || ch == '\r') {
      // A limit of 0 is enough: the line end is met at once, so the piece has length 0.
      RawLine(nullptr, 0);  // an empty line
      ++number_;
    } else if (number_ + 1 < firstLine_) {
      RawLine(nullptr, most);
      ++number_;
    } else {
      return true;
    }
  }
}

bool LineReader::Next(Line& line, int64_t most) {
  if (!AtLine(most)) return false;
  std::string raw;
  RawLine(&raw, most);
  // Counted before decoding, so the error below names this line without adding 1, as RawLine's has
  // to.
  ++number_;
  std::string decoded, error;
  size_t replaced = 0;
  if (!DecodeText(raw, encoding_, decoded, error, &replaced)) {
    throw ToolError(
        Tr("{input}: line {line}: {reason}", {{"input", name_},
                                              {"line", std::to_string(number_)},
                                              {"reason", WithEncodingHint(error, raw)}}));
  }
  line.number = number_;
  // Unescaping follows decoding, so a byte given as \xHH goes into the phrase without being
  // decoded.
  line.phrase =
      decoded.find('\\') == std::string::npos ? std::move(decoded) : UnescapeLine(decoded);
  line.loss = LossOf(raw, line.phrase, encoding_, replaced);
  return true;
}

}  // namespace zhuvi::tool
