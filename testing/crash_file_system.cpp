/*
 * A file system in memory that can lose power at a chosen call. Each file is a node with the bytes
 * the program sees, the bytes that survive for certain, and the numbered changes made since the
 * last sync. Operations pass through one shared call counter, which throws once the crash point is
 * reached, before the operation takes effect. A test sets the contents, runs a program with a
 * crash point, then asks AfterCrash what the disk may hold for a given choice of surviving
 * changes.
 */
#include "testing/crash_file_system.h"

#include <cstring>
#include <random>
#include <vector>

namespace zhuvi::test {

namespace {

// One change not yet synced. The number is unique across all files, so a survival rule can choose
// by number alone.
struct Change {
  enum Kind { kCreate, kWrite, kTruncate } kind;
  int64_t number;
  int64_t offset;  // kWrite: where; kTruncate: the new length
  std::string bytes;
};

// Shared by the file table and every open handle, so a handle keeps working on its node after the
// name is removed or replaced. The pending changes stay in the order they were made, starting from
// the durable bytes.
struct Node {
  std::string current;  // what the program sees
  std::string durable;  // what survives a crash
  bool durableExists = false;
  std::vector<Change> pending;
};

}  // namespace

struct CrashingFileSystem::State {
  std::map<std::string, std::shared_ptr<Node>> files;
  int64_t calls = 0;
  int64_t crashAt = 0;  // 0: never
  int64_t changes = 0;

  void Call(const std::string& name, const std::string& operation) {
    ++calls;
    // The test is >=, not ==, so the power stays off: with crashAt 3, calls 1 and 2 pass while the
    // third and all later ones throw.
    if (crashAt > 0 && calls >= crashAt) {
      throw MakeIoError(name, operation,
                        "the power went (at call " + std::to_string(crashAt) + ")");
    }
  }
  void Note(Node& node, Change::Kind kind, int64_t offset, std::string bytes = {}) {
    // Numbers start at 0 and are not reused, even after a sync has cleared earlier changes.
    node.pending.push_back({kind, changes++, offset, std::move(bytes)});
  }
};

namespace {

class CrashingFile : public RecordFile {
 public:
  CrashingFile(std::string name, int recordSize, std::shared_ptr<Node> node,
               std::shared_ptr<CrashingFileSystem::State> state)
      : name_(std::move(name)),
        recordSize_(recordSize),
        node_(std::move(node)),
        state_(std::move(state)) {}

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }
  int64_t Size() override {
    Call("size");
    return Records();
  }
  int64_t Position() override {
    Call("position");
    return position_;
  }
  void Seek(int64_t n) override {
    Call("seek to record " + std::to_string(n));
    // Seeking to the record count itself is allowed: that is where a write appends.
    if (n < 0 || n > Records()) {
      throw MakeIoError(name_, "seek to record " + std::to_string(n), "beyond the end of the file");
    }
    position_ = n;
  }
  void Read(void* record) override {
    Call("read record " + std::to_string(position_));
    if (position_ >= Records()) {
      throw MakeIoError(name_, "read record " + std::to_string(position_),
                        "unexpected end of file");
    }
    std::memcpy(record, node_->current.data() + position_ * recordSize_, recordSize_);
    ++position_;
  }
  void Write(const void* record) override {
    Call("write record " + std::to_string(position_));
    const size_t at = static_cast<size_t>(position_ * recordSize_);
    std::string& bytes = node_->current;
    // Grows the file for an append. Should another handle have cut the file shorter than this
    // position, the gap fills with zero bytes.
    if (bytes.size() < at + recordSize_) bytes.resize(at + recordSize_);
    std::memcpy(bytes.data() + at, record, recordSize_);
    state_->Note(*node_, Change::kWrite, static_cast<int64_t>(at),
                 std::string(static_cast<const char*>(record), recordSize_));
    ++position_;
  }
  // One call; a crash may keep any of its records, as a disk may write back
  // any of the pages of one large write.
  void ReadRecords(void* records, int64_t count) override {
    Call(RecordsOperation(RecordAccess::kRead, position_, count));
    // The whole range is checked first, so a read past the end copies nothing and leaves the
    // position alone.
    if (Records() - position_ < count) {
      throw MakeIoError(name_, RecordsOperation(RecordAccess::kRead, position_, count),
                        "unexpected end of file");
    }
    std::memcpy(records, node_->current.data() + position_ * recordSize_,
                static_cast<size_t>(count * recordSize_));
    position_ += count;
  }
  void WriteRecords(const void* records, int64_t count) override {
    Call(RecordsOperation(RecordAccess::kWrite, position_, count));
    const auto* from = static_cast<const char*>(records);
    // Each record is noted as its own change: three records written at once get three numbers, and
    // a crash may keep just the middle one.
    for (int64_t i = 0; i < count; ++i, from += recordSize_, ++position_) {
      const size_t at = static_cast<size_t>(position_ * recordSize_);
      std::string& bytes = node_->current;
      if (bytes.size() < at + recordSize_) bytes.resize(at + recordSize_);
      std::memcpy(bytes.data() + at, from, recordSize_);
      state_->Note(*node_, Change::kWrite, static_cast<int64_t>(at),
                   std::string(from, recordSize_));
    }
  }
  void Truncate() override {
    Call("truncate at record " + std::to_string(position_));
    node_->current.resize(static_cast<size_t>(position_ * recordSize_));
    state_->Note(*node_, Change::kTruncate, position_ * recordSize_);
  }
  void Sync() override {
    Call("sync");
    // Contents and existence become durable together, so a synced file no longer depends on its
    // creation surviving.
    node_->durable = node_->current;
    node_->durableExists = true;
    node_->pending.clear();
  }
  void Close() override {
    if (!node_) throw MakeIoError(name_, "close", "file is not open");
    // Released before the call is counted, so the file is closed even when the power goes at this
    // very call.
    node_.reset();
    state_->Call(name_, "close");
  }

 private:
  void Call(const std::string& operation) {
    // Use after closing is reported before counting and so does not shift the crash point.
    if (!node_) throw MakeIoError(name_, operation, "file is not open");
    state_->Call(name_, operation);
  }
  // Whole records only: 100 bytes in records of 32 count as 3.
  int64_t Records() const { return static_cast<int64_t>(node_->current.size()) / recordSize_; }

  std::string name_;
  int recordSize_;
  std::shared_ptr<Node> node_;
  std::shared_ptr<CrashingFileSystem::State> state_;
  int64_t position_ = 0;
};

class NoLock : public MemoryLock {};

}  // namespace

CrashingFileSystem::CrashingFileSystem() : state_(std::make_shared<State>()) {}
CrashingFileSystem::~CrashingFileSystem() = default;

// Puts a file in place as already durable, without counting a call or noting a change. Handles
// open on an earlier file of that name keep the old node.
void CrashingFileSystem::SetContents(const std::string& name, const std::string& bytes) {
  auto node = std::make_shared<Node>();
  node->current = node->durable = bytes;
  node->durableExists = true;
  state_->files[name] = std::move(node);
}

int64_t CrashingFileSystem::Calls() const {
  return state_->calls;
}

void CrashingFileSystem::CrashAt(int64_t n) {
  state_->crashAt = n;
}

int64_t CrashingFileSystem::UnsyncedChanges() const {
  return state_->changes;
}

// Replays the surviving changes over a copy of the durable bytes. The state is left untouched, so
// one crash can be examined under many survival rules.
std::map<std::string, std::string> CrashingFileSystem::AfterCrash(
    const std::function<bool(int64_t change)>& survives) const {
  std::map<std::string, std::string> disk;
  for (const auto& [name, node] : state_->files) {
    bool exists = node->durableExists;
    std::string bytes = node->durable;
    for (const Change& change : node->pending) {
      if (!survives(change.number)) continue;
      switch (change.kind) {
        case Change::kCreate:
          exists = true;
          bytes.clear();
          break;
        case Change::kWrite:
          // An earlier write may have been lost. If only the second of two 16-byte records written
          // to an empty file survives, the result is 32 bytes, the first 16 of them zero.
          if (bytes.size() < change.offset + change.bytes.size()) {
            bytes.resize(change.offset + change.bytes.size());
          }
          bytes.replace(change.offset, change.bytes.size(), change.bytes);
          break;
        case Change::kTruncate:
          // This can also lengthen the file with zeros, when the writes before the cut did not
          // survive.
          bytes.resize(static_cast<size_t>(change.offset));
          break;
      }
    }
    // A file whose creation was lost is absent, even if writes to it survived.
    if (exists) disk[name] = std::move(bytes);
  }
  return disk;
}

std::vector<CrashingFileSystem::Survival> CrashingFileSystem::WaysToSurvive(uint32_t seed) const {
  std::mt19937 random(seed);
  // Holds one choice for every change numbered so far, so call this after the last change to be
  // judged. It is shared because the returned function outlives this method and may be copied.
  auto half = std::make_shared<std::vector<bool>>(static_cast<size_t>(UnsyncedChanges()));
  // The same seed gives the same half, so a failing case can be repeated.
  for (size_t i = 0; i < half->size(); ++i) (*half)[i] = (random() & 1) != 0;
  return {
      {"no unsynced change", [](int64_t) { return false; }},
      {"every unsynced change", [](int64_t) { return true; }},
      {"every other unsynced change", [](int64_t c) { return c % 2 == 1; }},
      {"a random half of the unsynced changes",
       [half](int64_t c) { return (*half)[static_cast<size_t>(c)]; }},
  };
}

std::unique_ptr<MemoryLock> CrashingFileSystem::LockMemory(LockMode) {
  return std::make_unique<NoLock>();
}

bool CrashingFileSystem::Exists(const std::string& name) {
  state_->Call(name, "exists");
  return state_->files.count(name) != 0;
}

std::unique_ptr<RecordFile> CrashingFileSystem::Create(const std::string& name, int recordSize) {
  state_->Call(name, "create");
  // A new name is entered here with a null pointer, which the next test takes as the sign that the
  // file did not exist.
  auto& node = state_->files[name];
  if (!node) {
    node = std::make_shared<Node>();
    state_->Note(*node, Change::kCreate, 0);
  } else {
    node->current.clear();
    // An existing file keeps its node and durable bytes: if this cut does not survive the crash,
    // the old contents return.
    state_->Note(*node, Change::kTruncate, 0);
  }
  return std::make_unique<CrashingFile>(name, recordSize, node, state_);
}

std::unique_ptr<RecordFile> CrashingFileSystem::CreateNew(const std::string& name, int recordSize) {
  state_->Call(name, "create");
  auto node = std::make_shared<Node>();
  state_->Note(*node, Change::kCreate, 0);
  state_->files[name] = node;
  return std::make_unique<CrashingFile>(name, recordSize, std::move(node), state_);
}

std::unique_ptr<RecordFile> CrashingFileSystem::Open(const std::string& name, int recordSize) {
  state_->Call(name, "open");
  const auto it = state_->files.find(name);
  if (it == state_->files.end()) throw MakeIoError(name, "open", "No such file or directory");
  // Handles on one file share its bytes and see each other's writes at once, but each has its own
  // position, starting at record 0.
  return std::make_unique<CrashingFile>(name, recordSize, it->second, state_);
}

void CrashingFileSystem::Replace(const std::string& from, const std::string& to) {
  state_->Call(from, "rename to " + to);
  const auto it = state_->files.find(from);
  if (it == state_->files.end())
    throw MakeIoError(from, "rename to " + to, "No such file or directory");
  // The node moves whole, with its durable bytes and pending changes. The rename has no change
  // number of its own, so AfterCrash finds the file under the new name only.
  state_->files[to] = it->second;
  state_->files.erase(it);
}

void CrashingFileSystem::Remove(const std::string& name) {
  state_->Call(name, "remove");
  // Removing a name that does not exist is no error here.
  state_->files.erase(name);
}

}  // namespace zhuvi::test
