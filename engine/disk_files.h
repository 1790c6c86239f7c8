// The two kinds of open disk file behind DiskFileSystem, and the mappings
// that buffered files read through.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "disk_file_system.h"

namespace zhuvi::disk {

// The system's text for an errno value.
std::string Reason(int err);

// A read-only shared mapping of one file (identified by device and inode).
// It shows the file as it is on disk at every moment, so it may outlive the
// open file that made it: the next open of the same file reads through it
// without mapping again. It is read only below the size that the reading
// open file knows the file to have.
//
// Another program may still cut the file shorter while it is read; touching
// a page past the new end would raise SIGBUS. The pages of every mapping are
// therefore known to a process-wide SIGBUS handler, which puts a page of
// zeros in place of the missing one and sets faulted. Whoever copies from the
// mapping looks at faulted right after the copy and throws instead of using
// what it copied; a mapping that faulted is never read again.
struct FileMapping {
  dev_t device = 0;
  ino_t inode = 0;
  const unsigned char* base = nullptr;
  size_t length = 0;
  std::atomic<bool> faulted{false};

  FileMapping(dev_t device, ino_t inode) : device(device), inode(inode) {}
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Makes the mapping reach at least bytes into the file behind fd, with room
  // to grow; false when the file cannot be mapped (length is then unchanged)
  // or the mapping faulted.
  bool Cover(int fd, int64_t bytes);

  bool Faulted() const { return faulted.load(std::memory_order_relaxed); }

 private:
  int guard_ = -1;  // its place among the handler's mappings
};

// Where an open file lives, for Sync: the path that is checked to still name
// the open file, and whether the name is new, so that its directory must be
// synced as well.
struct FilePlace {
  std::string path;
  bool newName = false;
};

// The end of a file's Sync, once its bytes are on disk: checks that the path
// still names the file behind fd (the writes to a file that another program
// has replaced or removed meanwhile would be lost in silence) and, the first
// time for a new name, syncs its directory. Throws IoError naming name.
void SyncName(const std::string& name, FilePlace& place, int fd);

// Syncs the directory that holds path, so that a name made, changed or
// removed there survives a power cut. Throws IoError naming name.
void SyncDirectoryOf(const std::string& path, const std::string& name);

// Both take over fd, open for reading and writing. bytes is the file's size.
std::unique_ptr<RecordFile> MakeBufferedFile(std::string name, FilePlace place, int recordSize,
                                             int fd, int64_t bytes,
                                             std::shared_ptr<FileMapping> mapping,
                                             const DiskOptions& options);
std::unique_ptr<RecordFile> MakeLiteralFile(std::string name, FilePlace place, int recordSize,
                                            int fd);

}  // namespace zhuvi::disk
