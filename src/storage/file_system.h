// The engine's view of the file system: files of fixed-size records.
//
// Every call either does what it says or throws IoError; nothing returns a
// status to be forgotten. Sizes, positions and seeks count records.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace zhuvi {

// What mends the failure, for the program to tell in its own words.
enum class Remedy {
  kNone,
  kRebuildIndex,    // the index is damaged or missing: a rebuild makes it anew
  kRestoreArchive,  // the archive is not one: only a copy of it mends that
  kRepairArchive,   // the archive ends in an unfinished exchange: the tool's repair cuts it back
  kShorterText,     // the text would take the archive past its positions: a shorter one fits
  kFreeSpace,       // the disk (or the user's share of it) is full: room on it lets it work
  kGrantAccess,     // the system refused the program a file or its folder: a right to it mends that
  kWaitForOther,    // another program holds the memory or a file of it: once it is done, it works
};

// An input/output failure. The message names the file, the operation and the
// reason, e.g. "fc.pas: read record 57: unexpected end of file", in the
// language of the messages.
class IoError : public std::runtime_error {
 public:
  explicit IoError(const std::string& message, Remedy remedy = Remedy::kNone)
      : std::runtime_error(message), remedy_(remedy) {}
  Remedy remedy() const { return remedy_; }

 private:
  Remedy remedy_;
};

// Builds the message of an IoError from its three parts, each already in the
// language of the messages.
IoError MakeIoError(const std::string& file, const std::string& operation,
                    const std::string& reason, Remedy remedy = Remedy::kNone);

// The operation of a message about count records from first on: "read
// record 7", or "read records 7 to 9", in the language of the messages.
enum class RecordAccess { kRead, kWrite };
std::string RecordsOperation(RecordAccess access, int64_t first, int64_t count);

// The failure of a lock that another program holds. The command it would
// have locked did nothing, so running it again once the memory is free is
// the same command.
class MemoryInUse : public IoError {
 public:
  MemoryInUse(const IoError& error, std::string holder)
      : IoError(error), holder_(std::move(holder)) {}
  // Which program, as far as the system tells ("zhuvi-tool, process 4242"),
  // or empty.
  const std::string& holder() const { return holder_; }

 private:
  std::string holder_;
};

// The error of a lock that another program holds. where: the directory of
// the memory, or empty; holder: which program, as far as the system tells,
// or empty.
MemoryInUse MemoryInUseError(const std::string& where, const std::string& holder);

// The reason of a seek past the end of a file of that many records.
std::string BeyondTheEnd(int64_t records);

// The reason a file that has another name too (a hard link) is not opened
// for writing, and what to do about it.
std::string HardLinkReason();

// An open file of records, positioned at one of them.
class RecordFile {
 public:
  virtual ~RecordFile() = default;
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // The name the file was opened under (for messages).
  virtual const std::string& Name() const = 0;
  virtual int RecordSize() const = 0;

  // The number of whole records in the file.
  virtual int64_t Size() = 0;
  // The record that the next Read or Write touches.
  virtual int64_t Position() = 0;
  // Moves to record n; 0 <= n <= Size(), otherwise IoError.
  virtual void Seek(int64_t n) = 0;
  // Reads the record at the position into record (RecordSize() bytes) and
  // moves on by one. At or past the end: IoError.
  virtual void Read(void* record) = 0;
  // Writes one record at the position, growing the file at its end, and moves
  // on by one.
  virtual void Write(const void* record) = 0;
  // As count Reads in one call, into records (count * RecordSize() bytes).
  // Fewer than count records left: IoError, nothing read. On IoError the
  // position is where it was.
  virtual void ReadRecords(void* records, int64_t count);
  // As count Writes in one call, from records. On IoError the position is
  // where it was, and any of the records may have been written.
  virtual void WriteRecords(const void* records, int64_t count);
  // Cuts the file at the position.
  virtual void Truncate() = 0;
  // Hands everything written so far to the system, without waiting for the
  // disk, so that the Syncs of several files that follow wait for the disk
  // together rather than one after the other. By default nothing: Sync does
  // it all.
  virtual void Flush() {}
  // Makes everything written so far, and the file's own name when Create
  // made it, survive a crash or a power cut before it returns. The file stays
  // open.
  virtual void Sync() = 0;
  // Cuts the file at record n and makes that survive a crash, as Seek(n),
  // Truncate and Sync do, but as one step: for a file cut to say that
  // something is over (the journal), where a cut that went through but was
  // not made durable would say so too early.
  virtual void TruncateDurably(int64_t n) {
    Seek(n);
    Truncate();
    Sync();
  }
  // The write that ends a commit: count records written as WriteRecords
  // writes them and the file made durable as Sync makes it, then journal cut
  // at record kept, as one step. Once the file is durable the commit is over,
  // so a cut that fails is swallowed: the journal it leaves is one whose
  // files hold all it was written for, and the next lock only drops it. On
  // IoError any of the records may have been written, and the journal is
  // as it was.
  virtual void WriteRecordsAndEnd(const void* records, int64_t count, RecordFile& journal,
                                  int64_t kept);
  // Makes everything written permanent and releases the file. After Close
  // (successful or not) no other call may be made. Destroying a file that was
  // not closed closes it and swallows any error.
  virtual void Close() = 0;

 protected:
  // The checks of ReadRecords and WriteRecords, the same in every kind of
  // file. A negative count is the caller's mistake: std::invalid_argument.
  void CheckCount(int64_t count) const {
    if (count < 0) NegativeCount();
  }
  // The failure of a ReadRecords of count records from first on that finds
  // fewer left: "f.pas: read records 4 to 5: unexpected end of file".
  IoError PastTheEnd(int64_t first, int64_t count) const;

 private:
  [[noreturn]] void NegativeCount() const;
};

// How a command holds the memory (both data files) against other programs.
enum class LockMode {
  kShared,     // it only reads: others may read at the same time
  kExclusive,  // it may write: nobody else may read or write
};

// Held while alive.
class MemoryLock {
 public:
  virtual ~MemoryLock() = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Locks the memory in this file system for one command. Waits a short,
  // bounded time while another program holds it, then throws IoError saying
  // so. A lock taken while this file system already holds one (a command run
  // inside another, in the same program) is granted at once.
  virtual std::unique_ptr<MemoryLock> LockMemory(LockMode mode) = 0;
  // True when a regular file (not a directory) of this name exists.
  virtual bool Exists(const std::string& name) = 0;
  // Its length in bytes; -1 where Exists would say there is none. By
  // default through Exists and ReadableSize.
  virtual int64_t ByteSize(const std::string& name);
  // Creates the file, or empties it when it exists, and opens it at record 0.
  // An existing file that Open would refuse is refused, and left as it is.
  virtual std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) = 0;
  // Makes name a new, empty file of its own and opens it at record 0, for a
  // file that is written whole and then put in place with Replace. Whatever
  // holds the name is removed first: a file, or a link itself, never what it
  // leads to (a directory is refused). The new file is made by an exclusive
  // creation that follows no link, so nothing written to it reaches another
  // file. The removal and the new name survive a crash once the file's first
  // Sync returns, as a name that Create makes does. By default Remove, then
  // Create.
  virtual std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) {
    Remove(name);
    return Create(name, recordSize);
  }
  // Opens an existing file for reading and writing at record 0. A file that
  // has another name as well (a hard link) is refused: writing it would
  // change that other file too.
  virtual std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) = 0;
  // Opens an existing file for reading only, at record 0, so that a file or
  // a directory that may not be written can still be read, and a file with
  // another name too. Write, Truncate and Sync may fail on it. By default as
  // Open.
  virtual std::unique_ptr<RecordFile> OpenForReading(const std::string& name, int recordSize) {
    return Open(name, recordSize);
  }
  // The size in records of an existing file that OpenForReading would open,
  // looked at without reading it; it fails where OpenForReading would, with
  // its error. For a command that only needs to know the file is there. By
  // default through OpenForReading.
  virtual int64_t ReadableSize(const std::string& name, int recordSize);
  // Opens an existing file for reading and writing at record 0, as Open
  // does, but only a file of this name itself: a symbolic link is refused as
  // well, so that nothing written reaches a file elsewhere. For a file that
  // this program made with CreateNew and keeps in place. By default as Open
  // (a file system without links).
  virtual std::unique_ptr<RecordFile> OpenOwn(const std::string& name, int recordSize) {
    return Open(name, recordSize);
  }
  // Gives the file from the name to, replacing a file of that name in one
  // step: to names either the old file or the new one, never neither or a
  // mixture. from must be closed. The change survives a crash once this
  // returns.
  virtual void Replace(const std::string& from, const std::string& to) = 0;
  // Removes the file; a missing one is no error. The removal survives a crash
  // once this returns.
  virtual void Remove(const std::string& name) = 0;
};

}  // namespace zhuvi
