// A file system that fails on request, for tests: it passes every call to the
// file system beneath it and counts them, and it can make the n-th call from
// now fail with IoError, either that call alone or that one and every later
// call (a disk that has gone for good), or fail every call of one kind on one
// file. It can also report each call to a trace as it is made.
//
// Counted are the calls that reach the disk: Exists, Create (CreateNew
// among them), Open (OpenForReading among them), ReadableSize (a look),
// Replace and Remove, and Size, Position, Seek, Read, Write, Truncate, Sync
// and Close on the files it opened; ReadRecords and WriteRecords count as
// one Read and one Write, WriteRecordsAndEnd as one "write and sync" (the
// journal's cut inside it uncounted). Name and RecordSize are not. A
// failing call changes nothing beneath, except that a failing Close still
// releases the file beneath, as a real close does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "storage/file_system.h"

namespace zhuvi {

class FaultInjectingFileSystem : public FileSystem {
 public:
  enum class Mode {
    kOnce,        // only the chosen call fails
    kPersistent,  // the chosen call and every later one fail
  };

  // The counted calls.
  enum class Call {
    kExists,
    kCreate,
    kOpen,
    kLook,
    kReplace,
    kRemove,
    kSize,
    kPosition,
    kSeek,
    kRead,
    kWrite,
    kTruncate,
    kSync,
    kWriteAndSync,  // the write that ends a commit
    kClose
  };
  static const char* CallName(Call call);
  // Sees every counted call, failing ones included, before it is carried out.
  using Trace = std::function<void(const std::string& file, Call call)>;

  // base must outlive this object and every file opened through it.
  explicit FaultInjectingFileSystem(FileSystem& base);
  ~FaultInjectingFileSystem() override;

  // Makes the n-th counted call from now on fail (n >= 1).
  void FailAt(int64_t n, Mode mode);
  // Makes every call of this kind on the file of this name fail.
  void FailEvery(const std::string& file, Call call);
  // What the failures give as their reason, before "(injected at call n)",
  // and the remedy they carry: "Input/output error" and none unless set, as
  // a disk that fails of itself.
  void SetFailure(std::string reason, Remedy remedy);
  // No call fails any more; the count goes on.
  void Heal();
  // An empty trace sees nothing.
  void SetTrace(Trace trace);

  // Counted calls made since construction, failed ones included.
  int64_t Calls() const;
  // Failures injected since construction.
  int64_t Failures() const;

  // Passed on, not counted: a lock is no file call of the commands.
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override { return base_.LockMemory(mode); }
  bool Exists(const std::string& name) override;
  // Counted as an Exists: one look at the name.
  int64_t ByteSize(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  // Counted as a Create.
  std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  // Counted as an Open.
  std::unique_ptr<RecordFile> OpenForReading(const std::string& name, int recordSize) override;
  // Counted as an Open.
  std::unique_ptr<RecordFile> OpenOwn(const std::string& name, int recordSize) override;
  // Counted as a look: one call, which fails as an open would.
  int64_t ReadableSize(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) override;

  // Shared with the files opened through this file system, which may outlive it.
  struct Counter;

 private:
  FileSystem& base_;
  std::shared_ptr<Counter> counter_;
};

}  // namespace zhuvi
