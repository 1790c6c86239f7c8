// Files held in memory: for tests, fuzzing and as the benchmarks' floor.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "storage/file_system.h"

namespace zhuvi {

class MemoryFileSystem : public FileSystem {
 public:
  // Locks of this program: they never wait, and they fail when a lock held
  // by HoldAsAnotherProgram is in their way.
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override;
  // For tests: another program holds the memory while the lock lives.
  std::unique_ptr<MemoryLock> HoldAsAnotherProgram(LockMode mode);
  bool Exists(const std::string& name) override;
  int64_t ByteSize(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  // A file of its own: a file still open under the name keeps its bytes.
  std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;

  // Direct access to a file's bytes, for setting up and checking tests.
  // Contents() of a missing file is empty.
  std::string Contents(const std::string& name) const;
  void SetContents(const std::string& name, std::string bytes);
  void Remove(const std::string& name) override;

 private:
  std::map<std::string, std::shared_ptr<std::string>> files_;
  // Shared between the file system and its locks, which may outlive it.
  struct LockState {
    int ownShared = 0, ownExclusive = 0;  // this program's locks
    int otherShared = 0, otherExclusive = 0;
  };
  std::shared_ptr<LockState> lock_ = std::make_shared<LockState>();
};

}  // namespace zhuvi
