/*
 * Passes calls on to the file system beneath; those that could change it go through Refuse first,
 * whose exception keeps the forwarding line from running.
 */
#include "testing/read_only_file_system.h"

#include <utility>

namespace zhuvi {

// Only a reference to base is kept, so it must outlive this object.
ReadOnlyFileSystem::ReadOnlyFileSystem(FileSystem& base, std::string reason)
    : base_(base), reason_(std::move(reason)) {}

std::unique_ptr<MemoryLock> ReadOnlyFileSystem::LockMemory(LockMode mode) {
  return base_.LockMemory(mode);
}

bool ReadOnlyFileSystem::Exists(const std::string& name) {
  return base_.Exists(name);
}

std::unique_ptr<RecordFile> ReadOnlyFileSystem::Create(const std::string& name, int recordSize) {
  Refuse(name, "create");
  return base_.Create(name, recordSize);
}

std::unique_ptr<RecordFile> ReadOnlyFileSystem::Open(const std::string& name, int recordSize) {
  // Refused even for a caller that would only read, since Open isn't told the purpose.
  Refuse(name, "open");
  return base_.Open(name, recordSize);
}

std::unique_ptr<RecordFile> ReadOnlyFileSystem::OpenForReading(const std::string& name,
                                                               int recordSize) {
  return base_.OpenForReading(name, recordSize);
}

void ReadOnlyFileSystem::Replace(const std::string& from, const std::string& to) {
  // The error names the source file, never the target.
  Refuse(from, "rename");
  base_.Replace(from, to);
}

void ReadOnlyFileSystem::Remove(const std::string& name) {
  Refuse(name, "remove");
  base_.Remove(name);
}

void ReadOnlyFileSystem::Refuse(const std::string& name, const char* operation) const {
  // Checked at each call, so a file opened while refuse was false stays writable afterwards.
  if (refuse) throw MakeIoError(name, operation, reason_);
}

}  // namespace zhuvi
