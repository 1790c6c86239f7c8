// A disk that loses power, for tests of what a crash leaves behind.
//
// Every file has the bytes the program sees and the bytes that a crash now
// would leave. Writes and cuts that were not synced since are kept in order,
// each with a number counted across all files, and at the crash any chosen
// subset of them reaches the disk, as a real disk may write back unsynced
// pages in any order. A file made by Create or CreateNew is itself such a
// change until its first sync. Replace and Remove survive at once, as the
// file-system contract promises, and so does the removal of the file that
// CreateNew finds.
//
// CrashAt(n) stops the program at its n-th call: that call and every later
// one fail, so nothing the program does after the crash reaches the disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "storage/file_system.h"

namespace zhuvi::test {

class CrashingFileSystem : public FileSystem {
 public:
  CrashingFileSystem();
  ~CrashingFileSystem() override;

  // A file that is on the disk, synced.
  void SetContents(const std::string& name, const std::string& bytes);
  // The calls made so far (every call of the file system and of its files).
  int64_t Calls() const;
  // The n-th call from the start (n >= 1) and every later one fail.
  void CrashAt(int64_t n);
  // The unsynced changes made so far, numbered from 0.
  int64_t UnsyncedChanges() const;
  // The files on the disk after the crash: those synced, with the unsynced
  // changes for which survives(number) is true applied in their order.
  std::map<std::string, std::string> AfterCrash(
      const std::function<bool(int64_t change)>& survives) const;
  // The ways of keeping unsynced changes that the crash tests try, each
  // with its name: none, all, every other one, and a random half drawn
  // from seed. They answer for the changes made so far.
  using Survival = std::pair<const char*, std::function<bool(int64_t change)>>;
  std::vector<Survival> WaysToSurvive(uint32_t seed) const;

  // No other program: the lock never waits.
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override;
  bool Exists(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zhuvi::test
