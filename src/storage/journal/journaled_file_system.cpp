#include "storage/journal/journaled_file_system.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "i18n/messages.h"
#include "storage/journal/overlay.h"
#include "storage/journal/playback.h"

namespace zhuvi {
namespace {

// What mends a failure to put the files back, when it is the disk's: the
// memory's own findings (a damaged index, say) do not mend a playback.
Remedy DiskRemedy(Remedy remedy) {
  const bool disk = remedy == Remedy::kFreeSpace || remedy == Remedy::kGrantAccess ||
                    remedy == Remedy::kWaitForOther;
  return disk ? remedy : Remedy::kNone;
}

// How much of each file, just below where its writes end, the journal holds
// unchanged as a sign of which files it was written for.
constexpr int64_t kWitnessBytes = 320;

}  // namespace

int JournaledFileSystem::RecordSizeOf(std::string_view name) const {
  return RecordSizeIn(guarded_, name);
}

// The journal on disk, read a piece at a time.
class JournalFileSource : public JournalSource {
 public:
  explicit JournalFileSource(std::unique_ptr<RecordFile> file)
      : file_(std::move(file)), size_(static_cast<uint64_t>(file_->Size())) {}
  uint64_t Size() override { return size_; }
  void Read(uint64_t at, size_t n, char* out) override {
    file_->Seek(static_cast<int64_t>(at));
    file_->ReadRecords(out, static_cast<int64_t>(n));
  }
  void Close() { file_->Close(); }

 private:
  std::unique_ptr<RecordFile> file_;
  uint64_t size_;
};

// What a nested lock undoes when it is released without a commit.
struct JournaledFileSystem::Level {
  struct Undo {
    OverlaidFile* entry;
    int64_t record;
    bool had;
    std::string bytes;
  };
  struct Meta {
    OverlaidFile* entry;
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
  JournaledFile(JournaledFileSystem& fs, std::shared_ptr<OverlaidFile> entry)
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
    OverlaidFile& e = Live(N_("seek"));
    if (n < 0 || n > e.records) {
      throw MakeIoError(name_, Tr("seek to record {n}", {{"n", std::to_string(n)}}),
                        BeyondTheEnd(e.records));
    }
    position_ = n;
  }
  void Read(void* record) override {
    OverlaidFile& e = Live(N_("read"));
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
    OverlaidFile& e = Live(N_("write"));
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
    OverlaidFile& e = Live(N_("read"));
    CheckCount(count);
    if (count == 0) return;
    if (e.records - position_ < count) throw PastTheEnd(position_, count);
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
    OverlaidFile& e = Live(N_("write"));
    CheckCount(count);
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
    OverlaidFile& e = Live(N_("truncate"));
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
  OverlaidFile& Live(const char* operation) {
    if (!open_ || entry_->dead) throw MakeIoError(name_, Tr(operation), Tr("file is not open"));
    return *entry_;
  }
  void Closed() {
    open_ = false;
    OverlaidFile& e = *entry_;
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
  std::shared_ptr<OverlaidFile> entry_;
  std::string name_;
  int recordSize_;
  int64_t position_ = 0;
  bool open_ = true;
};

JournaledFileSystem::JournaledFileSystem(FileSystem& base, std::vector<GuardedFile> guarded)
    : base_(base), guarded_(std::move(guarded)) {
  if (guarded_.size() > kMostJournalFiles) {
    throw std::logic_error("more files to guard than a journal can name");
  }
}

JournaledFileSystem::~JournaledFileSystem() {
  ForgetAll();
}

void JournaledFileSystem::SaveMeta(OverlaidFile& e) {
  if (!e.changed && e.firstChange == 0) e.firstChange = ++nextLevelId_;
  if (levels_.size() < 2) return;
  Level& top = *levels_.back();
  if (e.metaSavedIn == top.id) return;
  top.meta.push_back({&e, e.present, e.changed, e.visible, e.records});
  e.metaSavedIn = top.id;
}

void JournaledFileSystem::SaveRecord(OverlaidFile& e, int64_t record, bool had,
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
  if (levels_.empty() && JournalPending(base_)) MeetJournal(*level);
  levels_.push_back(std::move(level));
  return std::make_unique<JournalLock>(*this, levels_.back().get());
}

bool JournaledFileSystem::JournalPending(FileSystem& fs) {
  return fs.ByteSize(kJournalFileName) >= kClearedJournalBytes + 1;
}

std::string JournaledFileSystem::RefusedJournalName(int n) {
  std::string name = std::string(kJournalFileName) + ".refused";
  if (n > 1) name += "." + std::to_string(n);
  return name;
}

std::vector<std::string> JournaledFileSystem::RefusedJournals(FileSystem& fs) {
  std::vector<std::string> found;
  for (int n = 1; n <= kMostRefusedJournals; ++n) {
    if (fs.Exists(RefusedJournalName(n))) found.push_back(RefusedJournalName(n));
  }
  return found;
}

std::vector<std::string> JournaledFileSystem::TakeNotices() {
  return std::exchange(notices_, {});
}

// What the journal beside the files is, and what they are to it.
struct JournaledFileSystem::Found {
  std::unique_ptr<JournalFileSource> source;
  ParsedJournal parsed;
  FilesBesideJournal files;
  bool putBack = false;  // the files hold what they held before the command

  // Not written for these files, or not by this version of the program.
  bool Foreign() const {
    return parsed.kind == ParsedJournal::kNotOurs || files.state == FilesBesideJournal::kForeign;
  }
  const std::string& Why() const {
    return parsed.kind == ParsedJournal::kNotOurs ? parsed.why : files.why;
  }
};

JournaledFileSystem::Found JournaledFileSystem::Look() {
  Found found;
  found.source = std::make_unique<JournalFileSource>(base_.OpenForReading(kJournalFileName, 1));
  found.parsed = ParseJournal(*found.source, guarded_);
  if (found.parsed.kind == ParsedJournal::kWhole) {
    found.files =
        ExamineFiles(base_, found.parsed.files, *found.source, found.parsed.endsWithLastWrite);
  }
  return found;
}

void JournaledFileSystem::MeetJournal(Level& level) {
  const bool reader = level.mode == LockMode::kShared;
  if (reader) {
    // Playing back writes: a reader takes the memory for itself to do it.
    level.baseLock.reset();
    try {
      level.baseLock = base_.LockMemory(LockMode::kExclusive);
    } catch (const IoError& error) {
      // It may not here (a folder or medium it may not write, or another
      // program reading): it reads what the playback would leave.
      level.baseLock = base_.LockMemory(LockMode::kShared);
      if (!JournalPending(base_)) return;
      Found found = Look();
      ReadAsPlayedBack(found, error.what());
      return;
    }
    // Another program may have played it back in between.
    if (!JournalPending(base_)) return;
  }
  Found found = Look();
  const std::string journal = kJournalFileName;
  try {
    if (found.parsed.kind == ParsedJournal::kNotWhole) {
      found.source->Close();
      base_.Remove(kJournalFileName);
      notices_.push_back(
          Tr("{journal}: it was not whole, so the command that wrote it was cut short "
             "before it changed any file; it was removed, and nothing was put back",
             {{"journal", journal}}));
      return;
    }
    if (found.Foreign()) {
      SetAside(found);
      return;
    }
    // Files as they were before need nothing put back (the command changed
    // nothing yet), nor files it finished (only the journal's clear was lost).
    if (found.files.state == FilesBesideJournal::kBetween) {
      PutFilesBack(base_, found.parsed.files, *found.source);
      found.putBack = true;
    }
    found.source->Close();
    base_.Remove(kJournalFileName);
  } catch (const IoError& error) {
    if (reader) {
      ReadAsPlayedBack(found, error.what());
      return;
    }
    if (found.Foreign()) {
      throw MakeIoError(
          kJournalFileName, Tr("play back"),
          Tr("it was not written for the files beside it ({why}), and it could not be kept aside "
             "({error}); nothing was changed. Move it elsewhere to use the memory as it is",
             {{"why", found.Why()}, {"error", error.what()}}));
    }
    throw MakeIoError(
        kJournalFileName, Tr("play back"),
        Tr("an unfinished command left it, and its files could not be put back ({error}). The "
           "memory can still be read as it was before that command; to store anything, let "
           "arx.pas, fc.pas and their folder be written, and the next command puts them back",
           {{"error", error.what()}}),
        DiskRemedy(error.remedy()));
  }
}

void JournaledFileSystem::SetAside(Found& found) {
  const std::string journal = kJournalFileName;
  const std::string& why = found.Why();
  found.source->Close();
  std::string aside;
  for (int n = 1; n <= kMostRefusedJournals && aside.empty(); ++n) {
    if (!base_.Exists(RefusedJournalName(n))) aside = RefusedJournalName(n);
  }
  if (aside.empty()) {
    throw MakeIoError(kJournalFileName, Tr("play back"),
                      Tr("it was not written for the files beside it ({why}), and there is no "
                         "room to keep it aside: remove the old {aside} files",
                         {{"why", why}, {"aside", RefusedJournalName(1)}}));
  }
  base_.Replace(kJournalFileName, aside);
  notices_.push_back(
      Tr("{journal}: it was not written for the files beside it ({why}), so nothing was put back "
         "from it and the memory is used as it is; it is kept as {aside}",
         {{"journal", journal}, {"why", why}, {"aside", aside}}));
}

void JournaledFileSystem::ReadAsPlayedBack(Found& found, const std::string& error) {
  const std::string journal = kJournalFileName;
  if (found.parsed.kind != ParsedJournal::kWhole ||
      found.files.state != FilesBesideJournal::kBetween || found.putBack) {
    // Nothing to put back, or nothing that may be: the files as they are.
    if (found.Foreign()) {
      notices_.push_back(
          Tr("{journal}: it was not written for the files beside it ({why}); they "
             "are read as they are",
             {{"journal", journal}, {"why", found.Why()}}));
    }
    return;
  }
  // The files as the playback will leave them: the former bytes of every
  // range over what the disk holds, each file at its former length.
  for (const JournalFile& file : found.parsed.files) {
    auto e = NewOverlaidFile(file.name, file.recordSize);
    e->changed = true;  // never taken for the disk's
    e->baseExists = base_.Exists(file.name);
    if (!file.existed) {
      e->hidden = true;
      entries_[file.name] = e;
      continue;
    }
    e->base = base_.OpenForReading(file.name, file.recordSize);
    e->basePos = 0;
    e->baseRecords = e->base->Size();
    e->records = static_cast<int64_t>(file.before) / file.recordSize;
    e->visible = std::min(e->baseRecords, e->records);
    e->present = true;
    std::string bytes;
    for (const JournalRange& range : file.ranges) {
      if (range.beforeAt == JournalRange::kNoData) continue;
      bytes.resize(static_cast<size_t>(range.length));
      found.source->Read(range.beforeAt, bytes.size(), bytes.data());
      const int64_t first = static_cast<int64_t>(range.offset) / file.recordSize;
      const int64_t count = static_cast<int64_t>(range.length) / file.recordSize;
      for (int64_t r = 0; r < count; ++r) {
        std::memcpy(e->Slot(first + r), bytes.data() + r * file.recordSize,
                    static_cast<size_t>(file.recordSize));
        e->Mark(first + r, true);
      }
    }
    entries_[file.name] = e;
  }
  found.source->Close();
  notices_.push_back(
      Tr("{journal}: an unfinished command left it, and its files cannot be put back "
         "here ({error}); the memory is read as it was before that command",
         {{"journal", journal}, {"error", error}}));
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

std::shared_ptr<OverlaidFile> JournaledFileSystem::EntryFor(const std::string& name, int recordSize,
                                                            bool create) {
  const auto found = entries_.find(name);
  if (found != entries_.end()) {
    OverlaidFile& e = *found->second;
    if (e.hidden) {
      throw MakeIoError(name, Tr(create ? N_("create") : N_("open")),
                        Tr("an unfinished command made it, and the memory is read as it was "
                           "before that command"));
    }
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
  auto e = NewOverlaidFile(name, recordSize);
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
  if (levels_.empty() || RecordSizeOf(name) == 0) return base_.Exists(name);
  const auto found = entries_.find(name);
  if (found != entries_.end()) return found->second->present;
  if (base_.Exists(name)) return true;
  // Remembered, so that creating it next needs no second look.
  entries_[name] = NewOverlaidFile(name, RecordSizeOf(name));
  return false;
}

std::unique_ptr<RecordFile> JournaledFileSystem::Open(const std::string& name, int recordSize) {
  if (levels_.empty() || RecordSizeOf(name) == 0) return base_.Open(name, recordSize);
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

int64_t JournaledFileSystem::ReadableSize(const std::string& name, int recordSize) {
  if (levels_.empty() || RecordSizeOf(name) == 0 || entries_.count(name) == 0) {
    return base_.ReadableSize(name, recordSize);
  }
  return FileSystem::ReadableSize(name, recordSize);
}

std::unique_ptr<RecordFile> JournaledFileSystem::Create(const std::string& name, int recordSize) {
  if (levels_.empty() || RecordSizeOf(name) == 0) return base_.Create(name, recordSize);
  const auto found = entries_.find(name);
  if (found != entries_.end() && found->second->recordSize != recordSize) {
    throw std::logic_error(name + ": created with another record size");
  }
  std::shared_ptr<OverlaidFile> entry = EntryFor(name, recordSize, true);
  OverlaidFile& e = *entry;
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
  if (levels_.empty() || RecordSizeOf(name) == 0) return base_.CreateNew(name, recordSize);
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
  std::vector<OverlaidFile*> changed;
  for (auto& [name, entry] : entries_) {
    if (entry->hidden)
      throw std::logic_error(name + ": a commit over a memory read as played back");
    if (entry->changed && (entry->present || entry->baseExists)) changed.push_back(entry.get());
  }
  if (changed.empty()) return;
  // The files are written in the order the command first changed them, as
  // they would have been without the journal.
  std::sort(changed.begin(), changed.end(), [](const OverlaidFile* a, const OverlaidFile* b) {
    return a->firstChange < b->firstChange;
  });
  if (levels_.front()->mode != LockMode::kExclusive) {
    throw std::logic_error("a commit under a lock for reading");
  }
  // A commit where a file grows ends with that file, written last: the
  // durable write of its last records is the commit's end (a journal of
  // version 3), and the journal's clear after it is only tidying, with no
  // sync of its own. Without a file that grows the commit ends when the
  // journal's clear is durable.
  OverlaidFile* ending = nullptr;
  for (auto it = changed.rbegin(); it != changed.rend() && !ending; ++it) {
    if ((*it)->records > ((*it)->baseExists ? (*it)->baseRecords : 0)) ending = *it;
  }
  if (ending) {
    std::stable_partition(changed.begin(), changed.end(),
                          [&](const OverlaidFile* e) { return e != ending; });
  }

  // The journal: every range the writes change, as it is and as it will be.
  JournalWriter writer;
  // A bound on its ranges' bytes: both sides of each written record and of
  // the witness, and what is cut off.
  size_t most = 0;
  for (const OverlaidFile* e : changed) {
    const int64_t cut = std::max<int64_t>(0, (e->baseExists ? e->baseRecords : 0) - e->records);
    most += static_cast<size_t>((2 * e->written + cut) * e->recordSize +
                                2 * (kWitnessBytes + e->recordSize));
  }
  writer.Reserve(most);
  for (OverlaidFile* e : changed) {
    if (!e->present) throw std::logic_error(e->name + ": a commit of a file that is gone");
    const int64_t size = e->recordSize;
    const int64_t before = e->baseExists ? e->baseRecords : 0;
    writer.AddFile(e->name, e->baseExists, e->recordSize, static_cast<uint64_t>(before * size),
                   static_cast<uint64_t>(e->records * size));
    // Each range's bytes go straight into the journal: the disk's where it
    // has them, then the command's, a run of a page at a time (an import's
    // range is the whole of what the files grow by).
    auto range = [&](int64_t first, int64_t count, bool hasBefore, bool hasAfter) {
      const auto bytes = static_cast<size_t>(count * size);
      char* was = writer.AddRange(static_cast<uint64_t>(first * size), bytes, hasBefore, hasAfter);
      if (hasBefore) e->ReadBaseRun(base_, first, count, was);
      if (!hasAfter) return;
      char* is = hasBefore ? was + bytes : was;
      for (int64_t r = first, end = first + count; r < end;) {
        const int64_t pageEnd = std::min(end, ((r >> e->shift) + 1) << e->shift);
        const bool written = e->Written(r);
        if (!written && !hasBefore) {
          throw std::logic_error(e->name + ": a record it grows by that was never written");
        }
        const int64_t run = e->RunEnd(r, pageEnd, written);
        const auto at = static_cast<size_t>((r - first) * size);
        std::memcpy(is + at, written ? static_cast<const void*>(e->Slot(r)) : was + at,
                    static_cast<size_t>((run - r) * size));
        r = run;
      }
    };
    // Changed in place: the runs of written records below both lengths,
    // and the records just below them, which the command only read: the
    // playback finds them as they were, or the files are not these.
    const int64_t kept = std::min(e->records, before);
    const int64_t witness = std::max<int64_t>(0, kept - kWitnessBytes / size);
    int64_t runStart = -1, runEnd = -1;
    auto take = [&](int64_t r) {
      if (r != runEnd) {
        if (runEnd > runStart) range(runStart, runEnd - runStart, true, true);
        runStart = r;
      }
      runEnd = r + 1;
    };
    e->ForEachWritten([&](int64_t r) {
      if (r >= witness) return;
      take(r);
    });
    for (int64_t r = witness; r < kept; ++r) take(r);
    if (runEnd > runStart) range(runStart, runEnd - runStart, true, true);
    // What the file grows by, every record of it written; or what it loses.
    if (e->records > before) range(before, e->records - before, false, true);
    if (e->records < before) range(e->records, before - e->records, true, false);
  }
  const std::string journal = writer.Finish(ending != nullptr);

  // Each file that is there is opened for writing first: one that may not be
  // written stops the commit before there is a journal to clear up.
  std::vector<std::unique_ptr<RecordFile>> writing(changed.size());
  for (size_t i = 0; i < changed.size(); ++i) {
    if (changed[i]->baseExists) writing[i] = base_.Open(changed[i]->name, changed[i]->recordSize);
  }

  // The journal's file stays between commands, cleared: written in place and
  // cleared by a cut, it costs no sync of the directory. The cut keeps its
  // first byte, and with it the block that the next journal is written into:
  // freeing that block and taking it again costs more than the sync itself.
  // It is made anew where it is missing, or where its name is a link (which
  // OpenOwn refuses), so that nothing written reaches a file elsewhere.
  std::unique_ptr<RecordFile> file;
  try {
    if (base_.ByteSize(kJournalFileName) >= 0) {
      try {
        file = base_.OpenOwn(kJournalFileName, 1);
      } catch (const IoError&) {
      }
    }
    if (!file) file = base_.CreateNew(kJournalFileName, 1);
    // Over what a clear left (shorter than any journal), so that the disk
    // keeps the blocks it holds.
    file->WriteRecords(journal.data(), static_cast<int64_t>(journal.size()));
    if (file->Size() > static_cast<int64_t>(journal.size())) file->Truncate();
    file->Sync();
  } catch (...) {
    // No file was touched yet: a journal left behind finds the files as they
    // were, or is not whole, and is dropped either way.
    file.reset();
    try {
      base_.Remove(kJournalFileName);
    } catch (...) {
    }
    throw;
  }

  try {
    // Every file written first and synced after, so that the disk takes the
    // writes of both in one go rather than one file after the other; all
    // but the ending file's last run, which goes last of all.
    int64_t lastRun = -1;
    for (size_t i = 0; i < changed.size(); ++i) {
      OverlaidFile* e = changed[i];
      // The file was read through a handle for reading; it is written
      // through one for writing.
      if (std::unique_ptr<RecordFile> reading = std::move(e->base)) {
        e->basePos = -1;
        reading->Close();
      }
      e->base = e->baseExists ? std::move(writing[i]) : base_.Create(e->name, e->recordSize);
      e->basePos = 0;
      RecordFile& target = *e->base;
      // Each run of written records within a page in one call.
      for (int64_t r = e->RunEnd(0, e->records, false); r < e->records;
           r = e->RunEnd(r, e->records, false)) {
        const int64_t pageEnd = ((r >> e->shift) + 1) << e->shift;
        const int64_t run = e->RunEnd(r, std::min(e->records, pageEnd), true);
        if (e == ending && run == e->records) {
          lastRun = r;
          break;
        }
        if (e->basePos != r) {
          e->basePos = -1;
          target.Seek(r);
        }
        e->basePos = -1;
        target.WriteRecords(e->Slot(r), run - r);
        e->basePos = run;
        r = run;
      }
      if (e->records < e->baseRecords) {
        e->basePos = -1;
        target.Seek(e->records);
        target.Truncate();
      }
      target.Flush();
    }
    for (OverlaidFile* e : changed) {
      if (e != ending) e->base->Sync();
    }
    if (ending) {
      // Every other file is durable: these records make the command's end.
      RecordFile& target = *ending->base;
      if (ending->basePos != lastRun) {
        ending->basePos = -1;
        target.Seek(lastRun);
      }
      ending->basePos = -1;
      target.WriteRecordsAndEnd(ending->Slot(lastRun), ending->records - lastRun, *file,
                                kClearedJournalBytes);
      ending->basePos = ending->records;
    } else {
      // Cleared once every file is durable: from here on the files are the
      // command's.
      file->TruncateDurably(kClearedJournalBytes);
    }
  } catch (...) {
    // Put the files back from the journal in hand. The files' own pages go
    // first, so that nothing of theirs lands after the playback.
    file.reset();
    CloseBases();
    writing.clear();
    try {
      StringJournalSource source(journal);
      const ParsedJournal parsed = ParseJournal(source, guarded_);
      PutFilesBack(base_, parsed.files, source);
      base_.Remove(kJournalFileName);
    } catch (...) {
      // The journal stays; the next command plays it back.
    }
    for (auto& [name, entry] : entries_) entry->dead = true;
    entries_.clear();
    throw;
  }
  // The command is done: a failing close of the journal loses nothing.
  try {
    file->Close();
  } catch (const IoError&) {
  }

  for (OverlaidFile* e : changed) {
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
