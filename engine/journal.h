// The memory's two files changed as one: all of a command's writes, or none.
//
// Writes to arx.pas and fc.pas stay in memory until Commit. Commit first
// writes a rollback journal, JournalFileName, with what the files hold where
// the writes will land and how long they are, and makes it durable; then it
// writes the changes into the files and syncs them; then it removes the
// journal. However a command ends — an error, a kill, a power cut — the
// directory holds either no journal and files that the command never
// touched, or a whole journal. The next command to lock the memory finds the
// journal and plays it back, putting the files back as they were before the
// unfinished command; a journal that is not whole was never followed by a
// write and is simply removed.
//
// Why a rollback journal rather than a marker and a rebuild: an exchange
// changes records in the middle of fc.pas, and only their former bytes put
// back the very index the user had (a rebuild makes an index that answers
// the same only when the old one was itself a fresh rebuild).
//
// Other files (the rebuild's fc.pas.new) pass straight through: they are
// made whole beside the memory and put in place with Replace.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "file_system.h"

namespace zhuvi {

class JournaledFileSystem : public FileSystem {
 public:
  static constexpr const char* JournalFileName = "zhuvi.journal";

  // base must outlive this object and every file opened through it.
  explicit JournaledFileSystem(FileSystem& base);
  ~JournaledFileSystem() override;

  // Takes the lock of base. The outermost lock first plays back a journal
  // left by an unfinished command (taking the lock exclusively for that,
  // whatever mode was asked). Releasing the outermost lock forgets every
  // write not committed; releasing a nested one forgets the writes made
  // since it was taken, unless Commit was called inside it.
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override;
  bool Exists(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  // Other files pass through; the memory's own are made as Create makes them.
  std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) override;
  // Files are read through OpenForReading of base until a commit writes
  // them.
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) override;

  // Outermost lock: makes every write since the lock was taken (or since the
  // last Commit) durable, in one step; on IoError the files hold what they
  // held before. Nested lock: keeps the writes for the outer lock's commit.
  void Commit();

  struct Entry;
  struct Level;

 private:
  friend class JournaledFile;
  friend class JournalLock;

  std::shared_ptr<Entry> EntryFor(const std::string& name, int recordSize, bool create);
  // What a nested lock needs to undo a change to e: its length and such, and
  // a record's former bytes (had: whether it was written before).
  void SaveMeta(Entry& e);
  void SaveRecord(Entry& e, int64_t record, bool had, const unsigned char* bytes);
  void Release(Level* level) noexcept;
  void CommitToDisk();
  void ForgetAll() noexcept;
  void CloseBases() noexcept;
  void Recover();

  FileSystem& base_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
  std::vector<std::unique_ptr<Level>> levels_;
  uint64_t nextLevelId_ = 0;
};

}  // namespace zhuvi
