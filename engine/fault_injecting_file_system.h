// A file system that fails on request, for tests: it passes every call to the
// file system beneath it and counts them, and it can make the n-th call from
// now fail with IoError, either that call alone or that one and every later
// call (a disk that has gone for good).
//
// Counted are the calls that reach the disk: Exists, Create and Open, and
// Size, Position, Seek, Read, Write, Truncate and Close on the files it
// opened. Name and RecordSize are not. A failing call changes nothing beneath,
// except that a failing Close still releases the file beneath, as a real
// close does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_system.h"

namespace zhuvi {

class FaultInjectingFileSystem : public FileSystem {
 public:
  enum class Mode {
    kOnce,        // only the chosen call fails
    kPersistent,  // the chosen call and every later one fail
  };

  // base must outlive this object and every file opened through it.
  explicit FaultInjectingFileSystem(FileSystem& base);
  ~FaultInjectingFileSystem() override;

  // Makes the n-th counted call from now on fail (n >= 1).
  void FailAt(int64_t n, Mode mode);
  // No call fails any more; the count goes on.
  void Heal();

  // Counted calls made since construction, failed ones included.
  int64_t Calls() const;
  // Failures injected since construction.
  int64_t Failures() const;

  bool Exists(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;

  // Shared with the files opened through this file system, which may outlive it.
  struct Counter;

 private:
  FileSystem& base_;
  std::shared_ptr<Counter> counter_;
};

}  // namespace zhuvi
