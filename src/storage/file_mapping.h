// The mapping that buffered files read through, made by each back-end in its
// own way: posix/file_mapping.cpp maps the file, windows/file_mapping.cpp
// maps nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zhuvi::disk {

// A read-only shared mapping of one file (identified by device and inode).
// It shows the file as it is on disk at every moment, so it may outlive the
// open file that made it: the next open of the same file reads through it
// without mapping again. It is read only below the size that the reading
// open file knows the file to have.
//
// Another program may still cut the file shorter while it is read; touching
// a page past the new end would raise SIGBUS. The pages of every mapping are
// therefore known to a process-wide SIGBUS handler (posix/fault_guard.h),
// which puts a page of zeros in place of the missing one and sets faulted.
// Whoever copies from the mapping looks at faulted right after the copy and
// throws instead of using what it copied; a mapping that faulted is never
// read again.
//
// Windows maps no file (Cover fails there), and buffered files read with
// read calls into their pages.
struct FileMapping {
  uint64_t device = 0;
  uint64_t inode = 0;
  const unsigned char* base = nullptr;
  size_t length = 0;
  std::atomic<bool> faulted{false};

  FileMapping(uint64_t device, uint64_t inode) : device(device), inode(inode) {}
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  // Makes the mapping reach at least bytes into the file behind fd, with room
  // to grow; false when the file cannot be mapped (length is then unchanged)
  // or the mapping faulted.
  bool Cover(int fd, int64_t bytes);

  bool Faulted() const { return faulted.load(std::memory_order_relaxed); }

 private:
  int guard_ = -1;  // its place among the fault handler's mappings
};

}  // namespace zhuvi::disk
