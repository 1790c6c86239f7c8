// Files on disk, named relative to a directory.
//
// Two ways of reaching the disk, giving byte-identical files and the same
// errors:
//  - Buffered (the default): each open file keeps the pages it writes in
//    memory and writes them back when it is closed, when a page has to make
//    room for another, and before any of its calls throws, so that a command
//    that fails midway leaves on disk everything it wrote before the failure.
//    Other reads go through a read-only mapping of the file, so a record read
//    is a memory copy, not a system call. Size and Position are kept in memory
//    and are always exact. No copy of a file's bytes outlives the open file:
//    the next open sees the disk as it is. A file that another program cuts
//    short while it is read fails the reads past the cut with IoError, as
//    read calls would, instead of the signal a mapping raises there.
//  - Literal: no buffering. Read and Write are one system call each, Seek
//    asks for the size and moves the file offset, Size asks the system every
//    time. It exists as the baseline that shows what the buffering saves.
//
// A file should have one open handle at a time: the pages that a buffered
// handle has not yet written back are its own.
//
// Sync, Replace and Remove wait for the disk (fdatasync, and fsync of the
// directory for a name made, replaced or removed). Sync also checks that the
// name still stands for the open file: when another program has replaced or
// removed it meanwhile, the writes went to a file nobody can find, and Sync
// says so.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "storage/file_system.h"

namespace zhuvi {

enum class DiskMode { kBuffered, kLiteral };

struct DiskOptions {
  DiskMode mode = DiskMode::kBuffered;
  // Buffered: the most pages of kPageBytes one open file holds in memory. The
  // files of this program are a few megabytes, so the default never evicts.
  size_t pageLimit = 2048;
  // Buffered: read clean pages through a read-only mapping of the file. Off,
  // they are read into pages with read calls (files that cannot be mapped
  // fall back to this by themselves).
  bool mapping = true;
  // How long a lock waits for another program to let the memory go; 0 or
  // less tries once, for a caller that waits in its own way.
  int lockWaitMilliseconds = 3000;
  // Buffered: keep a file's mapping after it is closed, for the next open of
  // the same file. The mapping holds no copy of the file: it shows the disk
  // as it is, so nothing read through it can be stale. Off, every open maps
  // anew and unmaps at close.
  bool keepMappings = true;
};

namespace disk {
struct FileMapping;
struct FilePlace;
class LockFile;
}  // namespace disk

class DiskFileSystem : public FileSystem {
 public:
  // The unit in which a buffered file caches, reads and writes back.
  static constexpr size_t kPageBytes = 4096;

  // Names are resolved against directory; "" or "." is the working directory.
  explicit DiskFileSystem(std::string directory = "", DiskMode mode = DiskMode::kBuffered);
  DiskFileSystem(std::string directory, const DiskOptions& options);

  // An advisory lock (flock) on the file kLockFileName beside the data
  // files, created when missing. Where that file cannot be made (a read-only
  // directory), a command that only reads goes on without it. It is made
  // only where nothing holds its name: a symbolic link that leads to a lock
  // file is followed, one that leads nowhere is refused rather than made a
  // file wherever it points. A lock file with several names works as any.
  std::unique_ptr<MemoryLock> LockMemory(LockMode mode) override;
  bool Exists(const std::string& name) override;
  // One look at the name (stat), nothing opened.
  int64_t ByteSize(const std::string& name) override;
  std::unique_ptr<RecordFile> Create(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> CreateNew(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> Open(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> OpenForReading(const std::string& name, int recordSize) override;
  // On Linux a look at the name (stat) and at the right to read it
  // (access), nothing opened; whatever the look does not take is opened after
  // all, so that the error is the open's own. Windows opens: a file another
  // program holds open without sharing is refused only by an open.
  int64_t ReadableSize(const std::string& name, int recordSize) override;
  std::unique_ptr<RecordFile> OpenOwn(const std::string& name, int recordSize) override;
  void Replace(const std::string& from, const std::string& to) override;
  void Remove(const std::string& name) override;

  static constexpr const char* kLockFileName = "zhuvi.lock";

  // The lock this file system holds, shared with its locks.
  struct HeldLock;

 private:
  std::string PathOf(const std::string& name) const;
  std::unique_ptr<RecordFile> OpenWith(const std::string& name, int recordSize, int access);
  // What an open file is for, checked on what was opened: writing refuses a
  // file with another name, and kEmpty cuts the file to nothing once it
  // passed.
  enum class Use { kRead, kWrite, kEmpty };
  std::unique_ptr<RecordFile> Wrap(const std::string& name, int recordSize, int fd,
                                   const char* operation, disk::FilePlace place, Use use);

  std::string directory_;
  DiskOptions options_;
  // The mappings kept for later opens, by file name.
  std::map<std::string, std::shared_ptr<disk::FileMapping>> mappings_;
  std::shared_ptr<HeldLock> held_;
  // The lock file, kept open between commands where the system allows
  // (disk::KeepLockFileOpen): each command then only locks and unlocks it.
  std::shared_ptr<disk::LockFile> keptLockFile_;
};

}  // namespace zhuvi
