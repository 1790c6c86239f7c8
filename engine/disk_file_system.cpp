/*
 * Opens files by name relative to one directory and turns each descriptor into a RecordFile of the
 * kind the options choose. Create and Open differ in their flags and both end in Wrap, which takes
 * over the descriptor and, for buffered files, picks the mapping to read through. Kept mappings
 * are shared pointers stored by name, so dropping one here does not unmap it under a file that
 * still holds it.
 */
#include "disk_file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "disk_files.h"

namespace zhuvi {

std::string disk::Reason(int err) {
  return std::strerror(err);
}

DiskFileSystem::DiskFileSystem(std::string directory, DiskMode mode)
    : directory_(std::move(directory)) {
  options_.mode = mode;
}

DiskFileSystem::DiskFileSystem(std::string directory, const DiskOptions& options)
    : directory_(std::move(directory)), options_(options) {}

std::string DiskFileSystem::PathOf(const std::string& name) const {
  if (directory_.empty() || directory_ == ".") return name;
  return directory_ + "/" + name;
}

// True only for a regular file, or a link to one; a directory or any failure of stat gives false.
bool DiskFileSystem::Exists(const std::string& name) {
  struct stat st {};
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::unique_ptr<RecordFile> DiskFileSystem::Create(const std::string& name, int recordSize) {
  // Checked before the open, since O_TRUNC would already have emptied an existing file.
  if (recordSize < 1) throw MakeIoError(name, "create", "invalid record size");
  const int fd = ::open(PathOf(name).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    mappings_.erase(name);
    throw MakeIoError(name, "create", disk::Reason(errno));
  }
  return Wrap(name, recordSize, fd, "create");
}

std::unique_ptr<RecordFile> DiskFileSystem::Open(const std::string& name, int recordSize) {
  if (recordSize < 1) throw MakeIoError(name, "open", "invalid record size");
  const int fd = ::open(PathOf(name).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    mappings_.erase(name);  // a file gone or out of reach lets its mapping go
    throw MakeIoError(name, "open", disk::Reason(errno));
  }
  return Wrap(name, recordSize, fd, "open");
}

std::unique_ptr<RecordFile> DiskFileSystem::Wrap(const std::string& name, int recordSize, int fd,
                                                 const char* operation) {
  if (options_.mode == DiskMode::Literal) return disk::MakeLiteralFile(name, recordSize, fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so the reason is saved first.
    const int err = errno;
    ::close(fd);
    throw MakeIoError(name, operation, disk::Reason(err));
  }
  std::shared_ptr<disk::FileMapping> mapping;
  if (options_.mapping) {
    if (options_.keepMappings) {
      // A mapping of another file of this name (replaced since) is let go.
      auto& kept = mappings_[name];
      // The name alone does not identify a file: one renamed into its place has another inode, and
      // the old mapping would still show the old contents.
      if (!kept || kept->device != st.st_dev || kept->inode != st.st_ino) {
        kept = std::make_shared<disk::FileMapping>(st.st_dev, st.st_ino);
      }
      mapping = kept;
    } else {
      // Not entered in the table, so the next open of this name starts with a mapping of its own.
      mapping = std::make_shared<disk::FileMapping>(st.st_dev, st.st_ino);
    }
  }
  return disk::MakeBufferedFile(name, recordSize, fd, static_cast<int64_t>(st.st_size),
                                std::move(mapping), options_);
}

}  // namespace zhuvi
