// The files it guards changed as one: all of a command's writes, or none.
// Its caller names them (the memory's two, arx.pas and fc.pas) with the
// size of their records.
//
// Writes to the guarded files stay in memory until Commit. Commit first
// writes a rollback journal, kJournalFileName, with what the files hold where
// the writes will land and what they are to hold, and their lengths before
// and after, and makes it durable; then it writes the changes into the files
// and syncs them. Where a file grows (an Esc, an import, a start-up) that
// file goes last, and the write of its last records, made durable in the
// same step, ends the commit; the journal is then cleared, cut to its first
// byte, with no sync of its own. Where none grows the commit ends when the
// journal's clear is durable. The journal's file stays, cleared, for the next
// commit: a journal of at most one byte is none. However a command ends (an
// error, a kill, a power cut) the directory holds no journal (or a cleared
// one) and files that the command never touched or finished, or a whole
// journal. The next command to lock the memory finds the journal and
// compares it with the files:
//  - files as the unfinished command could have left them are put back as
//    they were before it, even when all of its writes had reached them (the
//    command may have failed after, and said so), unless the step that ends
//    the commit had landed: files holding every byte a journal of a commit
//    that ends with its last write says they were to hold are the
//    command's, and the journal is only removed;
//  - any other files (a backup copied in after the crash) are never
//    written: the journal is kept aside as RefusedJournalName and the files
//    are used as they are;
//  - a journal that is not whole was cut short before any file was touched,
//    and is removed.
// Each of these is told in a notice (TakeNotices). A reader that may not
// write there reads the files as the playback would leave them.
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
#include <string_view>
#include <vector>

#include "storage/file_system.h"
#include "storage/journal/format.h"

namespace zhuvi {

struct OverlaidFile;

class JournaledFileSystem : public FileSystem {
 public:
  static constexpr const char* kJournalFileName = "zhuvi.journal";
  // Where the n-th journal that was not written for the files beside it is
  // kept (n from 1 to kMostRefusedJournals).
  static constexpr int kMostRefusedJournals = 99;
  static std::string RefusedJournalName(int n);
  // Those kept in fs, by name.
  static std::vector<std::string> RefusedJournals(FileSystem& fs);
  // What a commit leaves of its journal once the files are durable: its first
  // byte. A journal of at most that many bytes is none.
  static constexpr int64_t kClearedJournalBytes = 1;
  // Whether fs holds a journal that the next lock plays back, sets aside or
  // drops: one longer than a cleared one.
  static bool JournalPending(FileSystem& fs);

  // base must outlive this object and every file opened through it.
  // guarded: the files whose writes it makes one, at most kMostJournalFiles
  // of them; every other file passes straight through.
  JournaledFileSystem(FileSystem& base, std::vector<GuardedFile> guarded);
  ~JournaledFileSystem() override;

  // Takes the lock of base. The outermost lock first deals with a journal
  // left by an unfinished command, as above (taking the lock exclusively for
  // that, whatever mode was asked). Releasing the outermost lock forgets every
  // write not committed; releasing a nested one forgets the writes made
  // since it was taken, unless Commit was called inside it.
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override;
  bool Exists(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  // Other files pass through; the guarded ones are made as Create makes them.
  std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) override;
  // Files are read through OpenForReading of base until a commit writes
  // them.
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  // A file this command has not opened yet is looked at in base; one it has,
  // as it now stands for the command.
  int64_t ReadableSize(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) override;

  // Outermost lock: makes every write since the lock was taken (or since the
  // last Commit) durable, in one step; on IoError the files hold what they
  // held before. Nested lock: keeps the writes for the outer lock's commit.
  void Commit();

  // The record size of a file the journal guards; 0 for any other name.
  int RecordSizeOf(std::string_view name) const;

  // What the outermost locks did with journals they found, in the language
  // of the messages, since they were last taken.
  std::vector<std::string> TakeNotices();

  struct Level;
  struct Found;

 private:
  friend class JournaledFile;
  friend class JournalLock;

  std::shared_ptr<OverlaidFile> EntryFor(const std::string& name, int recordSize, bool create);
  // What a nested lock needs to undo a change to e: its length and such, and
  // a record's former bytes (had: whether it was written before).
  void SaveMeta(OverlaidFile& e);
  void SaveRecord(OverlaidFile& e, int64_t record, bool had, const unsigned char* bytes);
  void Release(Level* level) noexcept;
  void CommitToDisk();
  void ForgetAll() noexcept;
  void CloseBases() noexcept;
  Found Look();
  void MeetJournal(Level& level);
  void SetAside(Found& found);
  void ReadAsPlayedBack(Found& found, const std::string& error);

  FileSystem& base_;
  std::vector<GuardedFile> guarded_;
  std::map<std::string, std::shared_ptr<OverlaidFile>> entries_;
  std::vector<std::unique_ptr<Level>> levels_;
  uint64_t nextLevelId_ = 0;
  std::vector<std::string> notices_;
};

}  // namespace zhuvi
