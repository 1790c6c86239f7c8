// A file system the program may not write, for tests: a folder or medium of
// another user, a read-only mount. Locks, Exists and OpenForReading reach the
// file system beneath; Create, CreateNew, Open, Replace and Remove fail with
// IoError in the system's words, and change nothing. Told to stop refusing,
// it passes every call through (the person was let write after all).
#pragma once

#include <memory>
#include <string>

#include "storage/file_system.h"

namespace zhuvi {

class ReadOnlyFileSystem : public FileSystem {
 public:
  // reason: the system's words for a refusal, as the disk would say them.
  explicit ReadOnlyFileSystem(FileSystem& base, std::string reason = "Read-only file system");

  // Whether writes are refused; true until said otherwise.
  bool refuse = true;

  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override;
  bool Exists(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> OpenForReading(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) override;

 private:
  void Refuse(const std::string& name, const char* operation) const;

  FileSystem& base_;
  std::string reason_;
};

}  // namespace zhuvi
