#include "storage/journal/format.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "i18n/messages.h"

namespace zhuvi {
namespace {

constexpr std::string_view kFamily = "ZHUVI journal ";
constexpr uint64_t kPiece = 64 * 1024;
// A file's name is one of the guarded files'; anything longer is not a journal.
constexpr uint64_t kLongestName = 64;

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

uint64_t Get(std::string_view bytes, size_t at, int n) {
  uint64_t value = 0;
  for (int i = 0; i < n; ++i) {
    value |= uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  }
  return value;
}

// Reads the head a few bytes at a time; running past the end makes it fail.
class Cursor {
 public:
  explicit Cursor(JournalSource& source) : source_(source), size_(source.Size()) {}
  bool Has(uint64_t n) const { return size_ - at_ >= n; }
  std::string Take(uint64_t n) {
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n > 0) source_.Read(at_, static_cast<size_t>(n), bytes.data());
    at_ += n;
    read_ += bytes;
    return bytes;
  }
  uint64_t Number(int n) {
    const std::string bytes = Take(static_cast<uint64_t>(n));
    return Get(bytes, 0, n);
  }
  uint64_t At() const { return at_; }
  uint64_t Size() const { return size_; }
  // Everything taken so far, for the head's checksum.
  const std::string& Read() const { return read_; }

 private:
  JournalSource& source_;
  uint64_t size_;
  uint64_t at_ = 0;
  std::string read_;
};

ParsedJournal NotWhole() {
  return {};
}

ParsedJournal NotOurs(std::string why) {
  ParsedJournal parsed;
  parsed.kind = ParsedJournal::kNotOurs;
  parsed.why = std::move(why);
  return parsed;
}

// The ranges of a file as the layout allows them; empty when they are, else
// why not. Sets where each range's bytes lie, from dataAt on.
std::string CheckRanges(JournalFile& file, uint64_t& dataAt) {
  const uint64_t size = static_cast<uint64_t>(file.recordSize);
  const uint64_t low = std::min(file.before, file.after);
  const uint64_t high = std::max(file.before, file.after);
  uint64_t next = 0;
  for (JournalRange& range : file.ranges) {
    // Written so that no sum can wrap.
    if (range.length == 0 || range.length > high || range.offset > high - range.length ||
        range.offset < next || range.offset % size != 0 || range.length % size != 0) {
      return Tr("a range out of order or out of the file");
    }
    const uint64_t end = range.offset + range.length;
    if (range.offset < low && end > low) return Tr("a range across the file's former end");
    if (range.offset >= low && range.offset != std::max(next, low)) {
      return Tr("a gap in what the file grows or loses");
    }
    if (end <= file.before) {
      range.beforeAt = dataAt;
      dataAt += range.length;
    }
    if (end <= file.after) {
      range.afterAt = dataAt;
      dataAt += range.length;
    }
    next = end;
  }
  if (high > low && next != high) return Tr("a gap in what the file grows or loses");
  return {};
}

}  // namespace

uint64_t JournalChecksum(std::string_view bytes, uint64_t h) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

void StringJournalSource::Read(uint64_t at, size_t n, char* out) {
  if (at > bytes_.size() || n > bytes_.size() - at) {
    throw std::logic_error("a read beyond the journal's end");
  }
  std::memcpy(out, bytes_.data() + at, n);
}

int RecordSizeIn(const std::vector<GuardedFile>& guarded, std::string_view name) {
  for (const GuardedFile& file : guarded) {
    if (file.name == name) return file.recordSize;
  }
  return 0;
}

ParsedJournal ParseJournal(JournalSource& source, const std::vector<GuardedFile>& guarded) {
  Cursor c(source);
  if (c.Size() < kJournalMagic.size()) return NotWhole();
  const std::string magic = c.Take(kJournalMagic.size());
  const bool ending = magic == kEndingJournalMagic;
  if (magic != kJournalMagic && !ending) {
    // Another version's journal is not ours to drop or to play back.
    if (magic.starts_with(kFamily)) return NotOurs(Tr("another version of the program wrote it"));
    return NotWhole();
  }
  if (!c.Has(4)) return NotWhole();
  const uint64_t count = c.Number(4);
  if (count < 1 || count > kMostJournalFiles) return NotWhole();

  std::vector<JournalFile> files(static_cast<size_t>(count));
  std::vector<uint64_t> ranges(files.size());
  uint64_t allRanges = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    if (!c.Has(1)) return NotWhole();
    const uint64_t nameLength = c.Number(1);
    if (nameLength > kLongestName || !c.Has(nameLength + 1 + 4 + 8 + 8 + 8)) return NotWhole();
    JournalFile& file = files[i];
    file.name = c.Take(nameLength);
    const uint64_t existed = c.Number(1);
    const uint64_t recordSize = c.Number(4);
    file.before = c.Number(8);
    file.after = c.Number(8);
    ranges[i] = c.Number(8);
    // Each range takes 16 bytes of the table: more than the journal holds
    // is not a journal, and is never allocated.
    const uint64_t room = (c.Size() - c.At()) / 16;
    if (ranges[i] > room || allRanges + ranges[i] > room) return NotWhole();
    allRanges += ranges[i];
    if (existed > 1 || recordSize == 0 || recordSize > 4096) {
      file.recordSize = 0;  // told below, once the head is known to be whole
    } else {
      file.recordSize = static_cast<int>(recordSize);
    }
    file.existed = existed == 1;
  }
  if (!c.Has(allRanges * 16 + 8)) return NotWhole();
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string table = c.Take(ranges[i] * 16);
    files[i].ranges.resize(static_cast<size_t>(ranges[i]));
    for (size_t r = 0; r < files[i].ranges.size(); ++r) {
      files[i].ranges[r].offset = Get(table, r * 16, 8);
      files[i].ranges[r].length = Get(table, r * 16 + 8, 8);
    }
  }
  const uint64_t headSum = JournalChecksum(c.Read());
  if (c.Number(8) != headSum) return NotWhole();

  // A whole head: what it says is the writer's, and is checked as such.
  uint64_t dataAt = c.At();
  for (size_t i = 0; i < files.size(); ++i) {
    JournalFile& file = files[i];
    if (RecordSizeIn(guarded, file.name) == 0)
      return NotOurs(Tr("a file that is not the memory's"));
    for (size_t j = 0; j < i; ++j) {
      if (files[j].name == file.name) return NotOurs(Tr("{name} twice", {{"name", file.name}}));
    }
    const auto size = static_cast<uint64_t>(file.recordSize);
    // The index's records are numbered in 32 bits, and so are the archive's
    // bytes: no file of the memory is longer.
    const uint64_t largest = size * static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (file.recordSize != RecordSizeIn(guarded, file.name) || file.before > largest ||
        file.after > largest || file.before % size != 0 || file.after % size != 0 ||
        (!file.existed && file.before != 0)) {
      return NotOurs(Tr("a field out of range"));
    }
    const std::string why = CheckRanges(file, dataAt);
    if (!why.empty()) return NotOurs(why);
  }
  // The data's length follows from the head; any other size is a journal
  // whose writing did not end.
  if (dataAt > c.Size() || c.Size() - dataAt != 8) return NotWhole();
  const uint64_t dataStart = c.At();
  uint64_t sum = 0xcbf29ce484222325ULL;
  std::string piece;
  for (uint64_t at = dataStart; at < dataAt; at += kPiece) {
    piece.resize(static_cast<size_t>(std::min(kPiece, dataAt - at)));
    source.Read(at, piece.size(), piece.data());
    sum = JournalChecksum(piece, sum);
  }
  std::string tail(8, '\0');
  source.Read(dataAt, 8, tail.data());
  if (Get(tail, 0, 8) != sum) return NotWhole();

  ParsedJournal parsed;
  parsed.kind = ParsedJournal::kWhole;
  parsed.endsWithLastWrite = ending;
  parsed.files = std::move(files);
  return parsed;
}

void JournalWriter::AddFile(const std::string& name, bool existed, int recordSize, uint64_t before,
                            uint64_t after) {
  JournalFile file;
  file.name = name;
  file.existed = existed;
  file.recordSize = recordSize;
  file.before = before;
  file.after = after;
  files_.push_back(std::move(file));
}

void JournalWriter::AddRange(uint64_t offset, std::string_view before, std::string_view after) {
  if (!before.empty() && !after.empty() && before.size() != after.size()) {
    throw std::logic_error("a journal range whose two sides differ in length");
  }
  const size_t length = std::max(before.size(), after.size());
  char* at = AddRange(offset, length, !before.empty(), !after.empty());
  if (!before.empty()) std::memcpy(at, before.data(), length);
  if (!after.empty()) std::memcpy(at + before.size(), after.data(), length);
}

char* JournalWriter::AddRange(uint64_t offset, uint64_t length, bool hasBefore, bool hasAfter) {
  JournalRange range;
  range.offset = offset;
  range.length = length;
  files_.back().ranges.push_back(range);
  const size_t at = data_.size();
  data_.resize(at + static_cast<size_t>(length) * ((hasBefore ? 1 : 0) + (hasAfter ? 1 : 0)));
  return data_.data() + at;
}

std::string JournalWriter::Finish(bool endsWithLastWrite) {
  std::string journal(endsWithLastWrite ? kEndingJournalMagic : kJournalMagic);
  Put(journal, files_.size(), 4);
  for (const JournalFile& file : files_) {
    Put(journal, file.name.size(), 1);
    journal += file.name;
    Put(journal, file.existed ? 1 : 0, 1);
    Put(journal, static_cast<uint64_t>(file.recordSize), 4);
    Put(journal, file.before, 8);
    Put(journal, file.after, 8);
    Put(journal, file.ranges.size(), 8);
  }
  for (const JournalFile& file : files_) {
    for (const JournalRange& range : file.ranges) {
      Put(journal, range.offset, 8);
      Put(journal, range.length, 8);
    }
  }
  Put(journal, JournalChecksum(journal), 8);
  // The head goes in front of the data where the data already is: an
  // import's data is the whole of what the files grow by, and is not copied
  // into a second buffer.
  const uint64_t sum = JournalChecksum(data_);
  std::string whole = std::move(data_);
  data_.clear();
  whole.insert(0, journal);
  Put(whole, sum, 8);
  return whole;
}

}  // namespace zhuvi
