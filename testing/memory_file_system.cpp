/*
 * Keeps files as byte strings in a map from name to shared string. Opening a name gives a handle
 * with its own position and a share of the string, so handles on one string see each other's
 * changes at once. Replacing or removing a name changes only the map, and a handle still open goes
 * on with the string it holds. Locks are counts in a state shared with the lock objects: taking
 * one checks for conflicts, then raises a count until the object dies.
 */
#include "testing/memory_file_system.h"

#include <cerrno>
#include <cstring>

#include "i18n/messages.h"

namespace zhuvi {
namespace {

class MemoryFile : public RecordFile {
 public:
  MemoryFile(std::string name, int recordSize, std::shared_ptr<std::string> data)
      : name_(std::move(name)), recordSize_(recordSize), data_(std::move(data)) {}

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }

  int64_t Size() override {
    CheckOpen(N_("size"));
    // Rounds down, so a partial record at the end is not counted: 10 bytes with records of 4 give
    // 2.
    return static_cast<int64_t>(data_->size()) / recordSize_;
  }
  int64_t Position() override {
    CheckOpen(N_("position"));
    return position_;
  }
  void Seek(int64_t n) override {
    CheckOpen(N_("seek"));
    // n equal to Size() is allowed, as that is where the next record is appended.
    if (n < 0 || n > Size()) {
      throw MakeIoError(name_, Tr("seek to record {n}", {{"n", std::to_string(n)}}),
                        BeyondTheEnd(Size()));
    }
    position_ = n;
  }
  void Read(void* record) override {
    CheckOpen(N_("read"));
    if (position_ >= Size()) {
      throw MakeIoError(name_, Tr("read record {n}", {{"n", std::to_string(position_)}}),
                        Tr("unexpected end of file"));
    }
    std::memcpy(record, data_->data() + position_ * recordSize_, recordSize_);
    ++position_;
  }
  void Write(const void* record) override {
    CheckOpen(N_("write"));
    // The position can lie past the end when another handle has cut the same string. The resize
    // then fills the gap with zero bytes: with records of 4, position 3 and 4 bytes left, at is
    // 12, the string grows to 16, and bytes 4 to 11 are zero.
    const size_t at = static_cast<size_t>(position_) * recordSize_;
    if (data_->size() < at + recordSize_) data_->resize(at + recordSize_);
    std::memcpy(data_->data() + at, record, recordSize_);
    ++position_;
  }
  void ReadRecords(void* records, int64_t count) override {
    CheckOpen(N_("read"));
    CheckCount(count);
    if (count == 0) return;
    // Checked before the copy, so a range that runs past the end moves neither bytes nor position:
    // with 5 records, position 3 and count 3, 2 < 3 throws.
    if (Size() - position_ < count) throw PastTheEnd(position_, count);
    std::memcpy(records, data_->data() + position_ * recordSize_,
                static_cast<size_t>(count * recordSize_));
    position_ += count;
  }
  void WriteRecords(const void* records, int64_t count) override {
    CheckOpen(N_("write"));
    CheckCount(count);
    const size_t at = static_cast<size_t>(position_) * recordSize_;
    const size_t bytes = static_cast<size_t>(count) * recordSize_;
    if (data_->size() < at + bytes) data_->resize(at + bytes);
    // memcpy must not be given a null pointer even for zero bytes, and an empty write may pass
    // one.
    if (bytes > 0) std::memcpy(data_->data() + at, records, bytes);
    position_ += count;
  }
  void Truncate() override {
    CheckOpen(N_("truncate"));
    data_->resize(static_cast<size_t>(position_) * recordSize_);
  }
  // Memory is as durable as it gets.
  void Sync() override { CheckOpen(N_("sync")); }
  void Close() override {
    CheckOpen(N_("close"));
    // Gives up only this handle's share; the map and other handles keep the bytes. The null
    // pointer marks the file as closed, so a second Close throws.
    data_.reset();
  }

 private:
  void CheckOpen(const char* operation) const {
    if (!data_) throw MakeIoError(name_, Tr(operation), Tr("file is not open"));
  }

  std::string name_;
  int recordSize_;
  std::shared_ptr<std::string> data_;
  int64_t position_ = 0;
};

}  // namespace

namespace {

// Counts itself in the state while alive.
class CountedLock : public MemoryLock {
 public:
  CountedLock(std::shared_ptr<void> state, int& counter)
      : state_(std::move(state)), counter_(counter) {
    ++counter_;
  }
  // The body runs before state_ is released, so the counter still exists here.
  ~CountedLock() override { --counter_; }

 private:
  std::shared_ptr<void> state_;  // keeps the counter alive
  int& counter_;
};

}  // namespace

std::unique_ptr<MemoryLock> MemoryFileSystem::LockMemory(LockMode mode) {
  LockState& s = *lock_;
  const bool exclusive = mode == LockMode::kExclusive;
  // This program's own locks are not looked at: an exclusive lock is granted even while ownShared
  // is 1.
  if (s.otherExclusive > 0 || (exclusive && s.otherShared > 0)) {
    throw MemoryInUseError("", "");
  }
  return std::make_unique<CountedLock>(lock_, exclusive ? s.ownExclusive : s.ownShared);
}

std::unique_ptr<MemoryLock> MemoryFileSystem::HoldAsAnotherProgram(LockMode mode) {
  LockState& s = *lock_;
  const bool exclusive = mode == LockMode::kExclusive;
  if (s.ownExclusive > 0 || s.otherExclusive > 0 ||
      (exclusive && (s.ownShared > 0 || s.otherShared > 0))) {
    throw MemoryInUseError("", "");
  }
  return std::make_unique<CountedLock>(lock_, exclusive ? s.otherExclusive : s.otherShared);
}

bool MemoryFileSystem::Exists(const std::string& name) {
  return files_.count(name) != 0;
}

int64_t MemoryFileSystem::ByteSize(const std::string& name) {
  const auto found = files_.find(name);
  // -1 tells a missing file from an empty one, which gives 0.
  return found == files_.end() ? -1 : static_cast<int64_t>(found->second->size());
}

std::unique_ptr<RecordFile> MemoryFileSystem::Create(const std::string& name, int recordSize) {
  // Empties the existing string in place, so handles already open on it see the file become empty,
  // unlike with CreateNew.
  auto& data = files_[name];
  if (!data) data = std::make_shared<std::string>();
  data->clear();
  return std::make_unique<MemoryFile>(name, recordSize, data);
}

std::unique_ptr<RecordFile> MemoryFileSystem::CreateNew(const std::string& name, int recordSize) {
  auto data = std::make_shared<std::string>();
  files_[name] = data;
  return std::make_unique<MemoryFile>(name, recordSize, std::move(data));
}

std::unique_ptr<RecordFile> MemoryFileSystem::Open(const std::string& name, int recordSize) {
  const auto it = files_.find(name);
  if (it == files_.end()) throw MakeIoError(name, Tr("open"), SystemReason(ENOENT));
  return std::make_unique<MemoryFile>(name, recordSize, it->second);
}

std::string MemoryFileSystem::Contents(const std::string& name) const {
  const auto it = files_.find(name);
  return it == files_.end() ? std::string() : *it->second;
}

void MemoryFileSystem::SetContents(const std::string& name, std::string bytes) {
  auto& data = files_[name];
  if (!data) data = std::make_shared<std::string>();
  *data = std::move(bytes);
}

void MemoryFileSystem::Replace(const std::string& from, const std::string& to) {
  const auto it = files_.find(from);
  if (it == files_.end()) {
    throw MakeIoError(from, Tr("rename to {name}", {{"name", to}}), SystemReason(ENOENT));
  }
  // Inserting into a std::map leaves it valid, so the entry can still be erased afterwards.
  files_[to] = it->second;
  files_.erase(it);
}

void MemoryFileSystem::Remove(const std::string& name) {
  files_.erase(name);
}

}  // namespace zhuvi
