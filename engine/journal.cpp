#include "journal.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine_state.h"
#include "messages.h"

namespace zhuvi {
namespace {

constexpr std::string_view kMagic = "ZHUVI journal 1\n";
// No journal of this program comes near this; a bigger file is not ours.
constexpr int64_t kLargestJournal = int64_t{1} << 33;

bool IsJournaled(const std::string& name) {
  return name == ArchiveFileName || name == IndexFileName;
}

int RecordSizeOf(const std::string& name) {
  return name == ArchiveFileName ? 1 : IndexNodeSize;
}

uint64_t Checksum(std::string_view bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

// Reads the journal's fields; any read past the end makes it not ok.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Get(int n) {
    if (!ok_ || bytes_.size() - at_ < static_cast<size_t>(n)) {
      ok_ = false;
      return 0;
    }
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
      value |= uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    }
    at_ += n;
    return value;
  }
  std::string_view Take(uint64_t n) {
    if (!ok_ || bytes_.size() - at_ < n) {
      ok_ = false;
      return {};
    }
    std::string_view part = bytes_.substr(at_, n);
    at_ += n;
    return part;
  }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

struct SavedRange {
  uint64_t offset;  // bytes
  std::string_view bytes;
};

struct SavedFile {
  std::string name;
  bool existed;
  uint64_t bytes;  // the file's length before the command
  std::vector<SavedRange> ranges;
};

[[noreturn]] void NotOurs(const std::string& why) {
  throw MakeIoError(JournaledFileSystem::JournalFileName, Tr("play back"),
                    Tr("it does not describe this memory's files ({why}); nothing was changed. "
                       "Move it elsewhere to use the memory as it is",
                       {{"why", why}}));
}

// The files a whole journal describes; false for a journal that is not whole
// (its writing was cut short, so no file was touched after it).
bool ParseJournal(std::string_view bytes, std::vector<SavedFile>& files) {
  // Another version's journal is not ours to drop or to play back.
  constexpr std::string_view kFamily = "ZHUVI journal ";
  if (bytes.size() >= kMagic.size() && bytes.substr(0, kFamily.size()) == kFamily &&
      bytes.substr(0, kMagic.size()) != kMagic) {
    NotOurs(Tr("another version of the program wrote it"));
  }
  if (bytes.size() < kMagic.size() + 8 || bytes.substr(0, kMagic.size()) != kMagic) return false;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  Fields tail(bytes.substr(bytes.size() - 8));
  if (tail.Get(8) != Checksum(body)) return false;
  Fields f(body.substr(kMagic.size()));
  const uint64_t count = f.Get(4);
  if (count > 2) NotOurs(Tr("more files than the memory has"));
  for (uint64_t i = 0; i < count; ++i) {
    SavedFile file;
    file.name = std::string(f.Take(f.Get(1)));
    if (!IsJournaled(file.name)) NotOurs(Tr("a file that is not the memory's"));
    for (const SavedFile& other : files) {
      if (other.name == file.name) NotOurs(Tr("{name} twice", {{"name", file.name}}));
    }
    const uint64_t existed = f.Get(1);
    const uint64_t recordSize = f.Get(4);
    file.bytes = f.Get(8);
    const uint64_t ranges = f.Get(4);
    if (!f.Ok()) NotOurs(Tr("cut short"));
    if (existed > 1 || recordSize != static_cast<uint64_t>(RecordSizeOf(file.name)) ||
        file.bytes > static_cast<uint64_t>(kLargestJournal) ||
        (existed == 0 && (file.bytes != 0 || ranges != 0))) {
      NotOurs(Tr("a field out of range"));
    }
    file.existed = existed == 1;
    uint64_t next = 0;
    for (uint64_t r = 0; r < ranges && f.Ok(); ++r) {
      const uint64_t offset = f.Get(8);
      const uint64_t length = f.Get(4);
      if (offset < next || length == 0 || offset + length > file.bytes) {
        NotOurs(Tr("a range out of order or out of the file"));
      }
      file.ranges.push_back({offset, f.Take(length)});
      next = offset + length;
    }
    if (!f.Ok()) NotOurs(Tr("cut short"));
    files.push_back(std::move(file));
  }
  if (!f.AtEnd()) NotOurs(Tr("bytes after its end"));
  return true;
}

// Puts every file back as the journal describes it and makes that durable;
// false when the journal is not whole. IoError leaves the journal for the
// next attempt.
bool PlayBack(FileSystem& fs, std::string_view journal) {
  std::vector<SavedFile> files;
  if (!ParseJournal(journal, files)) return false;
  for (const SavedFile& saved : files) {
    if (!saved.existed) {
      // Only a file the command made goes; whatever else holds the name
      // (a directory that stopped it) was never the command's.
      if (fs.Exists(saved.name)) fs.Remove(saved.name);
      continue;
    }
    const std::unique_ptr<RecordFile> file = fs.Open(saved.name, 1);
    for (const SavedRange& range : saved.ranges) {
      if (static_cast<int64_t>(range.offset) > file->Size()) {
        throw MakeIoError(
            saved.name,
            Tr("play back {journal}", {{"journal", JournaledFileSystem::JournalFileName}}),
            Tr("the file is shorter than the journal knows it; it was changed by another program"));
      }
      file->Seek(static_cast<int64_t>(range.offset));
      for (const char byte : range.bytes) file->Write(&byte);
    }
    if (file->Size() > static_cast<int64_t>(saved.bytes)) {
      file->Seek(static_cast<int64_t>(saved.bytes));
      file->Truncate();
    }
    file->Sync();
    file->Close();
  }
  return true;
}

}  // namespace

// One of the memory's files as this program's command sees it: the file on
// disk below visible, overlaid with the records written since the last
// commit (kept in pages of 1 << shift records, each with a bit per record).
struct JournaledFileSystem::Entry {
  struct Page {
    std::unique_ptr<unsigned char[]> data;
    std::vector<uint64_t> written;
  };

  std::string name;
  int recordSize = 1;
  int shift = 12;
  bool baseExists = false;  // on disk
  bool present = false;     // as the command sees it
  bool committed = false;   // some of its writes were made durable
  bool changed = false;     // differs from the disk
  bool dead = false;        // the command's view has ended
  int64_t baseRecords = 0;  // on disk
  int64_t visible = 0;      // records of the disk's still seen
  int64_t records = 0;      // as the command sees it
  int64_t written = 0;      // records with their bit set
  std::unique_ptr<RecordFile> base;
  int64_t basePos = -1;  // where base stands; -1 unknown
  int handles = 0;
  uint64_t metaSavedIn = 0;
  uint64_t firstChange = 0;  // orders the files' writes at the commit
  std::vector<Page> pages;

  bool Written(int64_t r) const {
    const size_t p = static_cast<size_t>(r >> shift);
    if (p >= pages.size() || !pages[p].data) return false;
    const int64_t i = r & ((int64_t{1} << shift) - 1);
    return (pages[p].written[i >> 6] >> (i & 63)) & 1;
  }
  unsigned char* Slot(int64_t r) {
    const size_t p = static_cast<size_t>(r >> shift);
    if (p >= pages.size()) pages.resize(p + 1);
    Page& page = pages[p];
    if (!page.data) {
      const size_t n = size_t{1} << shift;
      page.data = std::make_unique<unsigned char[]>(n * recordSize);
      page.written.assign((n + 63) / 64, 0);
    }
    return page.data.get() + (r & ((int64_t{1} << shift) - 1)) * recordSize;
  }
  void Mark(int64_t r, bool on) {
    Slot(r);
    Page& page = pages[static_cast<size_t>(r >> shift)];
    const int64_t i = r & ((int64_t{1} << shift) - 1);
    uint64_t& word = page.written[i >> 6];
    const uint64_t bit = uint64_t{1} << (i & 63);
    if (on && !(word & bit)) ++written;
    if (!on && (word & bit)) --written;
    word = on ? word | bit : word & ~bit;
  }
  // The end of the run of records from r on, below limit, that are all
  // written (written true) or all not.
  int64_t RunEnd(int64_t r, int64_t limit, bool written) const {
    const int64_t mask = (int64_t{1} << shift) - 1;
    while (r < limit) {
      const size_t p = static_cast<size_t>(r >> shift);
      if (p >= pages.size() || !pages[p].data) {
        if (written) return r;
        r = (r | mask) + 1;  // a page never written holds no written record
        continue;
      }
      const int64_t i = r & mask;
      const uint64_t word = pages[p].written[static_cast<size_t>(i >> 6)];
      if ((i & 63) == 0 && word == (written ? ~uint64_t{0} : 0)) {
        r += 64;
        continue;
      }
      if (Written(r) != written) return r;
      ++r;
    }
    return limit;
  }
  // Marks the records [r, end) of one page written, counting the new ones.
  void MarkRun(int64_t r, int64_t end) {
    Slot(r);
    Page& page = pages[static_cast<size_t>(r >> shift)];
    const int64_t mask = (int64_t{1} << shift) - 1;
    for (int64_t i = r & mask, last = ((end - 1) & mask); i <= last;) {
      uint64_t& word = page.written[static_cast<size_t>(i >> 6)];
      const int64_t bits = std::min<int64_t>(64 - (i & 63), last - i + 1);
      const uint64_t ones = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1) << (i & 63);
      written += __builtin_popcountll(ones & ~word);
      word |= ones;
      i += bits;
    }
  }
  // Calls f with every written record, in ascending order.
  template <typename F>
  void ForEachWritten(F&& f) {
    for (size_t p = 0; p < pages.size(); ++p) {
      if (!pages[p].data) continue;
      for (size_t w = 0; w < pages[p].written.size(); ++w) {
        for (uint64_t bits = pages[p].written[w]; bits != 0; bits &= bits - 1) {
          f((static_cast<int64_t>(p) << shift) + static_cast<int64_t>(w * 64) +
            __builtin_ctzll(bits));
        }
      }
    }
  }
  // The disk's record r into out.
  void ReadBase(FileSystem& fs, int64_t r, void* out) {
    if (!base) {
      base = fs.OpenForReading(name, recordSize);
      basePos = 0;
    }
    if (basePos != r) base->Seek(r);
    basePos = -1;  // unknown should the read fail
    base->Read(out);
    basePos = r + 1;
  }
  // The disk's records [r, r + n) into out.
  void ReadBaseRun(FileSystem& fs, int64_t r, int64_t n, void* out) {
    if (!base) {
      base = fs.OpenForReading(name, recordSize);
      basePos = 0;
    }
    if (basePos != r) base->Seek(r);
    basePos = -1;
    base->ReadRecords(out, n);
    basePos = r + n;
  }
  void CloseBase() noexcept {
    if (!base) return;
    try {
      base->Close();
    } catch (...) {
    }
    base.reset();
    basePos = -1;
  }
};

// What a nested lock undoes when it is released without a commit.
struct JournaledFileSystem::Level {
  struct Undo {
    Entry* entry;
    int64_t record;
    bool had;
    std::string bytes;
  };
  struct Meta {
    Entry* entry;
    bool present, changed;
    int64_t visible, records;
  };
  uint64_t id = 0;
  LockMode mode = LockMode::kShared;
  std::unique_ptr<MemoryLock> baseLock;
  std::vector<Undo> undo;
  std::vector<Meta> meta;
};

class JournalLock : public MemoryLock {
 public:
  JournalLock(JournaledFileSystem& fs, JournaledFileSystem::Level* level)
      : fs_(fs), level_(level) {}
  ~JournalLock() override { fs_.Release(level_); }

 private:
  JournaledFileSystem& fs_;
  JournaledFileSystem::Level* level_;
};

class JournaledFile final : public RecordFile {
 public:
  using Entry = JournaledFileSystem::Entry;
  JournaledFile(JournaledFileSystem& fs, std::shared_ptr<Entry> entry)
      : fs_(fs), entry_(std::move(entry)), name_(entry_->name), recordSize_(entry_->recordSize) {
    ++entry_->handles;
  }
  // Dropped without Close: closed, any error swallowed, as a file is.
  ~JournaledFile() override {
    if (!open_) return;
    try {
      Closed();
    } catch (...) {
    }
  }

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }

  int64_t Size() override { return Live(N_("size")).records; }
  int64_t Position() override {
    Live(N_("position"));
    return position_;
  }
  void Seek(int64_t n) override {
    Entry& e = Live(N_("seek"));
    if (n < 0 || n > e.records) {
      throw MakeIoError(name_, Tr("seek to record {n}", {{"n", std::to_string(n)}}),
                        BeyondTheEnd(e.records));
    }
    position_ = n;
  }
  void Read(void* record) override {
    Entry& e = Live(N_("read"));
    if (position_ >= e.records) {
      throw MakeIoError(name_, Tr("read record {n}", {{"n", std::to_string(position_)}}),
                        Tr("unexpected end of file"));
    }
    if (e.Written(position_)) {
      std::memcpy(record, e.Slot(position_), static_cast<size_t>(recordSize_));
    } else if (position_ < e.visible) {
      e.ReadBase(fs_.base_, position_, record);
    } else {
      throw std::logic_error(name_ + ": a record that was neither written nor on disk");
    }
    ++position_;
  }
  void Write(const void* record) override {
    Entry& e = Live(N_("write"));
    fs_.SaveMeta(e);
    const bool had = e.Written(position_);
    unsigned char* slot = e.Slot(position_);
    fs_.SaveRecord(e, position_, had, slot);
    std::memcpy(slot, record, static_cast<size_t>(recordSize_));
    e.Mark(position_, true);
    if (position_ == e.records) ++e.records;
    e.changed = true;
    ++position_;
  }
  // Run by run: records written by the command from its pages, the others
  // from the disk in one read each.
  void ReadRecords(void* records, int64_t count) override {
    Entry& e = Live(N_("read"));
    if (count < 0) throw std::invalid_argument(name_ + ": a negative count of records");
    if (count == 0) return;
    if (e.records - position_ < count) {
      throw MakeIoError(name_, RecordsOperation(RecordAccess::kRead, position_, count),
                        Tr("unexpected end of file"));
    }
    auto* to = static_cast<unsigned char*>(records);
    const int64_t end = position_ + count;
    for (int64_t r = position_; r < end;) {
      if (e.Written(r)) {
        const int64_t run = e.RunEnd(r, std::min(end, ((r >> e.shift) + 1) << e.shift), true);
        std::memcpy(to, e.Slot(r), static_cast<size_t>((run - r) * recordSize_));
        to += (run - r) * recordSize_;
        r = run;
      } else if (r < e.visible) {
        const int64_t run = e.RunEnd(r, std::min(end, e.visible), false);
        e.ReadBaseRun(fs_.base_, r, run - r, to);
        to += (run - r) * recordSize_;
        r = run;
      } else {
        throw std::logic_error(name_ + ": a record that was neither written nor on disk");
      }
    }
    position_ = end;
  }
  // Page by page; a nested lock needs each record's former bytes, so there
  // the records go one by one.
  void WriteRecords(const void* records, int64_t count) override {
    Entry& e = Live(N_("write"));
    if (count < 0) throw std::invalid_argument(name_ + ": a negative count of records");
    if (count == 0) return;
    const auto* from = static_cast<const unsigned char*>(records);
    if (fs_.levels_.size() >= 2) {
      for (int64_t i = 0; i < count; ++i, from += recordSize_) Write(from);
      return;
    }
    fs_.SaveMeta(e);
    const int64_t end = position_ + count;
    for (int64_t r = position_; r < end;) {
      const int64_t run = std::min(end, ((r >> e.shift) + 1) << e.shift);
      std::memcpy(e.Slot(r), from, static_cast<size_t>((run - r) * recordSize_));
      e.MarkRun(r, run);
      from += (run - r) * recordSize_;
      r = run;
    }
    e.records = std::max(e.records, end);
    e.changed = true;
    position_ = end;
  }
  void Truncate() override {
    Entry& e = Live(N_("truncate"));
    if (position_ >= e.records) return;
    fs_.SaveMeta(e);
    for (int64_t r = position_; r < e.records; ++r) {
      if (!e.Written(r)) continue;
      fs_.SaveRecord(e, r, true, e.Slot(r));
      e.Mark(r, false);
    }
    e.records = position_;
    e.visible = std::min(e.visible, position_);
    e.changed = true;
    // Written and cut back again (a probe): nothing differs from the disk.
    if (e.written == 0 && e.records == e.baseRecords && e.visible == e.baseRecords &&
        e.present == e.baseExists) {
      e.changed = false;
    }
  }
  // Made durable by the memory's commit.
  void Sync() override { Live(N_("sync")); }
  void Close() override {
    Live(N_("close"));
    Closed();
  }

 private:
  Entry& Live(const char* operation) {
    if (!open_ || entry_->dead) throw MakeIoError(name_, Tr(operation), Tr("file is not open"));
    return *entry_;
  }
  void Closed() {
    open_ = false;
    Entry& e = *entry_;
    if (--e.handles > 0 || e.changed || e.dead || !e.base) return;
    // Nothing of this command is left to write: the disk's file goes as the
    // command closes it. After a commit its bytes are durable already, so a
    // failing close cannot lose them.
    std::unique_ptr<RecordFile> base = std::move(e.base);
    e.basePos = -1;
    if (e.committed) {
      try {
        base->Close();
      } catch (const IoError&) {
      }
    } else {
      base->Close();
    }
  }

  JournaledFileSystem& fs_;
  std::shared_ptr<Entry> entry_;
  std::string name_;
  int recordSize_;
  int64_t position_ = 0;
  bool open_ = true;
};

JournaledFileSystem::JournaledFileSystem(FileSystem& base) : base_(base) {}

JournaledFileSystem::~JournaledFileSystem() {
  ForgetAll();
}

void JournaledFileSystem::SaveMeta(Entry& e) {
  if (!e.changed && e.firstChange == 0) e.firstChange = ++nextLevelId_;
  if (levels_.size() < 2) return;
  Level& top = *levels_.back();
  if (e.metaSavedIn == top.id) return;
  top.meta.push_back({&e, e.present, e.changed, e.visible, e.records});
  e.metaSavedIn = top.id;
}

void JournaledFileSystem::SaveRecord(Entry& e, int64_t record, bool had,
                                     const unsigned char* bytes) {
  if (levels_.size() < 2) return;
  levels_.back()->undo.push_back(
      {&e, record, had,
       had ? std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(e.recordSize))
           : std::string()});
}

std::unique_ptr<MemoryLock> JournaledFileSystem::LockMemory(LockMode mode) {
  auto level = std::make_unique<Level>();
  level->id = ++nextLevelId_;
  level->mode = mode;
  level->baseLock = base_.LockMemory(mode);
  if (levels_.empty() && base_.Exists(JournalFileName)) {
    // Playing back writes: a reader takes the memory for itself to do it.
    if (mode == LockMode::kShared) {
      level->baseLock.reset();
      try {
        level->baseLock = base_.LockMemory(LockMode::kExclusive);
      } catch (const IoError& error) {
        throw MakeIoError(JournalFileName, Tr("play back"),
                          Tr("an unfinished command left it, and the memory cannot be taken to "
                             "put its files back ({error})",
                             {{"error", error.what()}}));
      }
    }
    if (base_.Exists(JournalFileName)) {
      try {
        Recover();
      } catch (const IoError& error) {
        if (std::string_view(error.what()).starts_with(JournalFileName)) throw;
        throw MakeIoError(JournalFileName, Tr("play back"),
                          Tr("an unfinished command left it, and its files could not be put back "
                             "({error})",
                             {{"error", error.what()}}));
      }
    }
  }
  levels_.push_back(std::move(level));
  return std::make_unique<JournalLock>(*this, levels_.back().get());
}

void JournaledFileSystem::Recover() {
  std::string journal;
  {
    const std::unique_ptr<RecordFile> file = base_.OpenForReading(JournalFileName, 1);
    const int64_t size = file->Size();
    if (size > kLargestJournal) NotOurs(Tr("too large"));
    journal.resize(static_cast<size_t>(size));
    for (char& byte : journal) file->Read(&byte);
    file->Close();
  }
  PlayBack(base_, journal);
  base_.Remove(JournalFileName);
}

void JournaledFileSystem::Release(Level* level) noexcept {
  if (levels_.empty() || levels_.back().get() != level) return;  // not the innermost
  if (levels_.size() == 1) {
    ForgetAll();
  } else {
    for (auto u = level->undo.rbegin(); u != level->undo.rend(); ++u) {
      if (u->had) {
        std::memcpy(u->entry->Slot(u->record), u->bytes.data(), u->bytes.size());
      }
      u->entry->Mark(u->record, u->had);
    }
    for (auto m = level->meta.rbegin(); m != level->meta.rend(); ++m) {
      m->entry->present = m->present;
      m->entry->changed = m->changed;
      m->entry->visible = m->visible;
      m->entry->records = m->records;
      m->entry->metaSavedIn = 0;
    }
  }
  std::unique_ptr<MemoryLock> baseLock = std::move(level->baseLock);
  levels_.pop_back();
}

void JournaledFileSystem::ForgetAll() noexcept {
  for (auto& [name, entry] : entries_) {
    entry->CloseBase();
    entry->dead = true;
  }
  entries_.clear();
}

void JournaledFileSystem::CloseBases() noexcept {
  for (auto& [name, entry] : entries_) entry->CloseBase();
}

namespace {
// A file not yet seen by the command, and not on disk until said otherwise.
// A page holds about 4 KiB of records.
std::shared_ptr<JournaledFileSystem::Entry> NewEntry(const std::string& name, int recordSize) {
  auto e = std::make_shared<JournaledFileSystem::Entry>();
  e->name = name;
  e->recordSize = recordSize;
  e->shift = recordSize == 1 ? 12 : 8;
  return e;
}
}  // namespace

std::shared_ptr<JournaledFileSystem::Entry> JournaledFileSystem::EntryFor(const std::string& name,
                                                                          int recordSize,
                                                                          bool create) {
  const auto found = entries_.find(name);
  if (found != entries_.end()) {
    Entry& e = *found->second;
    if (!e.base && e.baseExists && e.present && !create) {
      // Opened again after it was closed: the file as it is now.
      e.base = base_.OpenForReading(name, recordSize);
      e.basePos = 0;
      if (!e.changed) e.baseRecords = e.visible = e.records = e.base->Size();
    }
    if (!e.present && !create) {
      base_.OpenForReading(name, recordSize);  // fails as a missing file does
    }
    return found->second;
  }
  auto e = NewEntry(name, recordSize);
  e->baseExists = !create || base_.Exists(name);
  if (e->baseExists) {
    // Read only until the commit writes: a memory that may not be written
    // can still be read.
    e->base = base_.OpenForReading(name, recordSize);
    e->basePos = 0;
    e->baseRecords = e->visible = e->records = e->base->Size();
  }
  e->present = e->baseExists;
  entries_[name] = e;
  return e;
}

bool JournaledFileSystem::Exists(const std::string& name) {
  if (levels_.empty() || !IsJournaled(name)) return base_.Exists(name);
  const auto found = entries_.find(name);
  if (found != entries_.end()) return found->second->present;
  if (base_.Exists(name)) return true;
  // Remembered, so that creating it next needs no second look.
  entries_[name] = NewEntry(name, RecordSizeOf(name));
  return false;
}

std::unique_ptr<RecordFile> JournaledFileSystem::Open(const std::string& name, int recordSize) {
  if (levels_.empty() || !IsJournaled(name)) return base_.Open(name, recordSize);
  const auto found = entries_.find(name);
  if (found != entries_.end() && found->second->recordSize != recordSize) {
    // Another view of the same bytes, for reading what the disk holds.
    if (found->second->changed) {
      throw std::logic_error(name + ": opened with another record size while it has writes");
    }
    return base_.OpenForReading(name, recordSize);
  }
  return std::make_unique<JournaledFile>(*this, EntryFor(name, recordSize, false));
}

std::unique_ptr<RecordFile> JournaledFileSystem::Create(const std::string& name, int recordSize) {
  if (levels_.empty() || !IsJournaled(name)) return base_.Create(name, recordSize);
  const auto found = entries_.find(name);
  if (found != entries_.end() && found->second->recordSize != recordSize) {
    throw std::logic_error(name + ": created with another record size");
  }
  std::shared_ptr<Entry> entry = EntryFor(name, recordSize, true);
  Entry& e = *entry;
  SaveMeta(e);
  for (int64_t r = 0; r < e.records; ++r) {
    if (!e.Written(r)) continue;
    SaveRecord(e, r, true, e.Slot(r));
    e.Mark(r, false);
  }
  e.records = 0;
  e.visible = 0;
  e.present = true;
  e.changed = true;
  return std::make_unique<JournaledFile>(*this, std::move(entry));
}

std::unique_ptr<RecordFile> JournaledFileSystem::CreateNew(const std::string& name,
                                                           int recordSize) {
  if (levels_.empty() || !IsJournaled(name)) return base_.CreateNew(name, recordSize);
  return Create(name, recordSize);
}

void JournaledFileSystem::Replace(const std::string& from, const std::string& to) {
  if (!levels_.empty()) {
    for (const std::string* name : {&from, &to}) {
      const auto found = entries_.find(*name);
      if (found == entries_.end()) continue;
      if (found->second->changed || found->second->handles > 0) {
        throw std::logic_error(*name + ": replaced while it is open or has writes");
      }
      found->second->CloseBase();
      found->second->dead = true;
      entries_.erase(found);
    }
  }
  base_.Replace(from, to);
}

void JournaledFileSystem::Remove(const std::string& name) {
  if (!levels_.empty()) {
    const auto found = entries_.find(name);
    if (found != entries_.end()) {
      if (found->second->changed || found->second->handles > 0) {
        throw std::logic_error(name + ": removed while it is open or has writes");
      }
      found->second->CloseBase();
      found->second->dead = true;
      entries_.erase(found);
    }
  }
  base_.Remove(name);
}

void JournaledFileSystem::Commit() {
  if (levels_.empty()) return;
  if (levels_.size() == 1) {
    CommitToDisk();
    return;
  }
  // Kept for the outer lock's commit: what this level would undo now belongs
  // to the level around it.
  Level& level = *levels_.back();
  Level& outer = *levels_[levels_.size() - 2];
  if (levels_.size() > 2) {
    for (Level::Undo& u : level.undo) outer.undo.push_back(std::move(u));
    for (const Level::Meta& m : level.meta) {
      const bool saved = std::any_of(outer.meta.begin(), outer.meta.end(),
                                     [&](const Level::Meta& o) { return o.entry == m.entry; });
      if (!saved) outer.meta.push_back(m);
    }
    for (const Level::Meta& m : outer.meta) m.entry->metaSavedIn = outer.id;
  }
  level.undo.clear();
  level.meta.clear();
  level.id = ++nextLevelId_;
}

void JournaledFileSystem::CommitToDisk() {
  std::vector<Entry*> changed;
  for (auto& [name, entry] : entries_) {
    if (entry->changed && (entry->present || entry->baseExists)) changed.push_back(entry.get());
  }
  if (changed.empty()) return;
  // The files are written in the order the command first changed them, as
  // they would have been without the journal.
  std::sort(changed.begin(), changed.end(),
            [](const Entry* a, const Entry* b) { return a->firstChange < b->firstChange; });
  if (levels_.front()->mode != LockMode::kExclusive) {
    throw std::logic_error("a commit under a lock for reading");
  }
  // A file that may not be written (one with another name too, say) stops
  // the commit here, while there is nothing to put back: its playback could
  // not write it either, and the journal would stay in every command's way.
  for (Entry* e : changed) {
    if (e->baseExists) base_.Open(e->name, e->recordSize)->Close();
  }

  // The journal: what each file holds where the writes land, and its length.
  std::string journal(kMagic);
  Put(journal, changed.size(), 4);
  for (Entry* e : changed) {
    const int64_t size = e->recordSize;
    Put(journal, e->name.size(), 1);
    journal += e->name;
    Put(journal, e->baseExists ? 1 : 0, 1);
    Put(journal, static_cast<uint64_t>(size), 4);
    Put(journal, static_cast<uint64_t>(e->baseRecords * size), 8);
    std::string ranges;
    uint64_t count = 0;
    std::string run;
    int64_t runStart = -1, runEnd = -1;
    auto flush = [&] {
      if (run.empty()) return;
      Put(ranges, static_cast<uint64_t>(runStart * size), 8);
      Put(ranges, run.size(), 4);
      ranges += run;
      run.clear();
      ++count;
    };
    auto save = [&](int64_t r) {
      if (r != runEnd) {
        flush();
        runStart = r;
      }
      const size_t at = run.size();
      run.resize(at + static_cast<size_t>(size));
      e->ReadBase(base_, r, run.data() + at);
      runEnd = r + 1;
    };
    const int64_t kept = std::min(e->records, e->baseRecords);
    e->ForEachWritten([&](int64_t r) {
      if (r < kept) save(r);
    });
    for (int64_t r = e->records; r < e->baseRecords; ++r) save(r);
    flush();
    Put(journal, count, 4);
    journal += ranges;
  }
  Put(journal, Checksum(journal), 8);

  try {
    const std::unique_ptr<RecordFile> file = base_.Create(JournalFileName, 1);
    for (const char byte : journal) file->Write(&byte);
    file->Sync();
    file->Close();
  } catch (...) {
    // No file was touched yet: a journal left behind is played back to
    // what the files hold anyway, or is not whole and is dropped.
    try {
      base_.Remove(JournalFileName);
    } catch (...) {
    }
    throw;
  }

  try {
    for (Entry* e : changed) {
      // The file was read through a handle for reading; it is written
      // through one for writing.
      if (std::unique_ptr<RecordFile> reading = std::move(e->base)) {
        e->basePos = -1;
        reading->Close();
      }
      e->base =
          e->baseExists ? base_.Open(e->name, e->recordSize) : base_.Create(e->name, e->recordSize);
      e->basePos = 0;
      RecordFile& file = *e->base;
      // Each run of written records within a page in one call.
      for (int64_t r = e->RunEnd(0, e->records, false); r < e->records;
           r = e->RunEnd(r, e->records, false)) {
        const int64_t pageEnd = ((r >> e->shift) + 1) << e->shift;
        const int64_t run = e->RunEnd(r, std::min(e->records, pageEnd), true);
        if (e->basePos != r) {
          e->basePos = -1;
          file.Seek(r);
        }
        e->basePos = -1;
        file.WriteRecords(e->Slot(r), run - r);
        e->basePos = run;
        r = run;
      }
      if (e->records < e->baseRecords) {
        e->basePos = -1;
        file.Seek(e->records);
        file.Truncate();
      }
      file.Sync();
    }
    base_.Remove(JournalFileName);
  } catch (...) {
    // Put the files back from the journal in hand. The files' own pages go
    // first, so that nothing of theirs lands after the playback.
    CloseBases();
    try {
      PlayBack(base_, journal);
      base_.Remove(JournalFileName);
    } catch (...) {
      // The journal stays; the next command plays it back.
    }
    for (auto& [name, entry] : entries_) entry->dead = true;
    entries_.clear();
    throw;
  }

  for (Entry* e : changed) {
    e->pages.clear();
    e->written = 0;
    e->baseRecords = e->visible = e->records;
    e->baseExists = e->present;
    e->changed = false;
    e->committed = true;
    e->firstChange = 0;
    // Durable now: a file the command has closed goes, and a failing close
    // cannot lose what was synced.
    if (e->handles == 0) e->CloseBase();
  }
}

}  // namespace zhuvi
