// The two kinds of open disk file behind DiskFileSystem, and the mappings
// that buffered files read through.
#pragma once

#include <sys/types.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "storage/disk_file_system.h"

namespace zhuvi::disk {

// The system's text for an errno value (on Windows also for a Windows error
// carried as WindowsErrno(code)).
std::string Reason(int err);

// The descriptor calls that open files make. On Linux the system's own; on
// Windows the same contracts on the file's handle (a C runtime descriptor
// made with _open_osfhandle), positional and binary, failing with errno set to
// WindowsErrno(GetLastError()) so that Reason gives the system's text.
namespace sys {
#ifdef _WIN32
struct iovec {
  void* iov_base;
  size_t iov_len;
};
constexpr int kWindowsErrnoBase = 1 << 20;
inline int WindowsErrno(unsigned long code) {
  return kWindowsErrnoBase + static_cast<int>(code & 0xFFFFF);
}
ssize_t Read(int fd, void* to, size_t n);
ssize_t Write(int fd, const void* from, size_t n);
int64_t Seek(int fd, int64_t offset, int whence);
ssize_t ReadAt(int fd, void* to, size_t n, int64_t at);
ssize_t WriteAt(int fd, const void* from, size_t n, int64_t at);
ssize_t WriteAtGathered(int fd, const iovec* iov, int count, int64_t at);
int Truncate(int fd, int64_t length);
int SyncData(int fd);
int Close(int fd);
#else
using ::iovec;
inline ssize_t Read(int fd, void* to, size_t n) {
  return ::read(fd, to, n);
}
inline ssize_t Write(int fd, const void* from, size_t n) {
  return ::write(fd, from, n);
}
inline off_t Seek(int fd, off_t offset, int whence) {
  return ::lseek(fd, offset, whence);
}
inline ssize_t ReadAt(int fd, void* to, size_t n, off_t at) {
  return ::pread(fd, to, n, at);
}
inline ssize_t WriteAt(int fd, const void* from, size_t n, off_t at) {
  return ::pwrite(fd, from, n, at);
}
inline ssize_t WriteAtGathered(int fd, const iovec* iov, int count, off_t at) {
  return ::pwritev(fd, iov, count, at);
}
inline int Truncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}
inline int SyncData(int fd) {
  return ::fdatasync(fd);
}
inline int Close(int fd) {
  return ::close(fd);
}
#endif
// The file's length in bytes; -1 with errno set on failure.
int64_t FileBytes(int fd);
}  // namespace sys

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
//
// Windows maps no file: a mapping there cannot reach past the file's end and
// keeps the file from being cut, so buffered files read with read calls into
// their pages (Cover fails).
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
