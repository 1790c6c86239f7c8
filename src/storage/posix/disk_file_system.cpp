// The disk on Linux and other POSIX systems; windows/disk_file_system.cpp is
// the same on Windows.
#include "storage/disk_file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "i18n/messages.h"
#include "storage/disk_files.h"
#include "storage/memory_lock.h"

namespace zhuvi {
namespace {

std::string DirectoryOf(const std::string& path) {
  std::string directory = std::filesystem::path(path).parent_path().string();
  return directory.empty() ? "." : directory;
}

// Nothing is made through a symbolic link that leads nowhere: its target may
// be anywhere, outside the memory's directory too.
void RefuseDanglingLink(const std::string& path, const std::string& name, const char* operation) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
    throw MakeIoError(name, Tr(operation),
                      Tr("a symbolic link that leads nowhere; nothing is made there"));
  }
}

}  // namespace

void disk::SyncDirectoryOf(const std::string& path, const std::string& name) {
  const int fd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw disk::SystemError(name, Tr("sync"), errno);
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // A file system that cannot sync a directory at all keeps its names as
  // safe as it can by itself.
  if (err != 0 && err != EINVAL && err != ENOTSUP) throw disk::SystemError(name, Tr("sync"), err);
}

void disk::SyncName(const std::string& name, FilePlace& place, int fd) {
  struct stat held {
  }, named{};
  if (::fstat(fd, &held) != 0) throw disk::SystemError(name, Tr("sync"), errno);
  if (::stat(place.path.c_str(), &named) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) throw disk::SystemError(name, Tr("sync"), errno);
    throw MakeIoError(name, Tr("sync"),
                      Tr("the file was removed by another program during the command; what this "
                         "command wrote to it is lost"));
  }
  if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
    throw ReplacedDuringCommand(name);
  }
  if (place.newName) {
    SyncDirectoryOf(place.path, name);
    place.newName = false;
  }
}

std::string DiskFileSystem::PathOf(const std::string& name) const {
  if (directory_.empty() || directory_ == ".") return name;
  return directory_ + "/" + name;
}

// ---------------------------------------------------------------- lock

namespace {

// Which program holds a lock on the file behind fd, as far as the system
// tells (Linux lists the locks in /proc/locks): "zhuvi-tool, process 4242".
std::string HolderOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "";
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino);
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, access, pid, device;
    if (!(fields >> number >> kind >> advisory >> access >> pid >> device)) continue;
    if (kind == "->") continue;  // a waiter, not a holder
    if (device.size() < inode.size() ||
        device.compare(device.size() - inode.size(), inode.size(), inode) != 0) {
      continue;
    }
    unsigned deviceMajor = 0, deviceMinor = 0;
    if (std::sscanf(device.c_str(), "%x:%x:", &deviceMajor, &deviceMinor) != 2 ||
        deviceMajor != major(st.st_dev) || deviceMinor != minor(st.st_dev)) {
      continue;
    }
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? Tr("process {pid}", {{"pid", pid}})
                        : Tr("{program}, process {pid}", {{"program", name}, {"pid", pid}});
  }
  return "";
}

// An advisory lock (flock) on the whole lock file.
class FlockFile : public disk::LockFile {
 public:
  FlockFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
      known_ = true;
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
  }
  ~FlockFile() override { ::close(fd_); }

  disk::Error TryLock(bool exclusive) override {
    if (::flock(fd_, Operation(exclusive) | LOCK_NB) == 0) return 0;
    return errno == EWOULDBLOCK ? disk::kBusy : errno;
  }
  disk::Error Lock(bool exclusive) override {
    disk::Error error;
    do {
      error = ::flock(fd_, Operation(exclusive)) == 0 ? 0 : errno;
    } while (error == EINTR);
    return error;
  }
  void Unlock() override { ::flock(fd_, LOCK_UN); }
  std::string Holder() override { return HolderOf(fd_); }
  // The open file's identity never changes: one look at the name.
  bool StillNamed() override {
    struct stat named {};
    return known_ && ::stat(path_.c_str(), &named) == 0 && named.st_dev == device_ &&
           named.st_ino == inode_;
  }

 private:
  static int Operation(bool exclusive) { return exclusive ? LOCK_EX : LOCK_SH; }

  int fd_;
  std::string path_;
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace

std::unique_ptr<disk::LockFile> disk::OpenLockFile(const std::string& path, bool exclusive) {
  const char* const name = DiskFileSystem::kLockFileName;
  for (;;) {
    // A lock file that is there, or a link to one, is opened as it is: the
    // one call of every command but the first.
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      // Made only where nothing holds the name: O_CREAT alone would follow a
      // symbolic link that leads nowhere and make a file wherever it points.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno == EEXIST) {
        RefuseDanglingLink(path, name, N_("create"));
        continue;  // made by another program meanwhile
      }
    }
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      const int created = errno;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        RefuseDanglingLink(path, name, N_("create"));
        // No program can make the lock file here, nor write this directory's
        // files through it: reading needs no lock.
        if (!exclusive) return nullptr;
        throw disk::SystemError(name, Tr("create"), created);
      }
    }
    if (fd < 0) throw disk::SystemError(name, Tr("create"), errno);
    return std::make_unique<FlockFile>(fd, path);
  }
}

// An open descriptor keeps no lock of its own, nor the file from being
// removed or replaced (which StillNamed sees).
bool disk::KeepLockFileOpen() {
  return true;
}

std::string disk::FullPath(const std::string& directory) {
  std::error_code ignored;
  std::filesystem::path where =
      std::filesystem::absolute(directory.empty() ? "." : directory, ignored).lexically_normal();
  if (where.has_relative_path() && where.filename().empty()) where = where.parent_path();
  return where.string();
}

// ---------------------------------------------------------------- files

bool DiskFileSystem::Exists(const std::string& name) {
  struct stat st {};
  return ::stat(PathOf(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t DiskFileSystem::ByteSize(const std::string& name) {
  struct stat st {};
  if (::stat(PathOf(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

namespace {

// Why a name that is not a regular file was refused.
std::string NotRegular(mode_t mode) {
  if (S_ISDIR(mode))
    return Tr("not a regular file but a directory; it was neither read nor written");
  if (S_ISCHR(mode)) {
    return Tr("not a regular file but a character device; it was neither read nor written");
  }
  if (S_ISBLK(mode)) {
    return Tr("not a regular file but a block device; it was neither read nor written");
  }
  if (S_ISFIFO(mode)) {
    return Tr("not a regular file but a named pipe; it was neither read nor written");
  }
  if (S_ISSOCK(mode)) return Tr("not a regular file but a socket; it was neither read nor written");
  return Tr("not a regular file; it was neither read nor written");
}

// The data files are regular files: a device, a pipe or a directory of that
// name is refused before it is opened (opening some devices acts on them),
// and a symbolic link that leads nowhere is not created through.
void RefuseOtherThanRegular(const std::string& path, const std::string& name,
                            const char* operation) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return;  // missing: open or create says so
  if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0) {
    throw MakeIoError(name, Tr(operation),
                      Tr("a symbolic link that leads nowhere; nothing is made there"));
  }
  if (!S_ISREG(st.st_mode)) {
    throw MakeIoError(name, Tr(operation), NotRegular(st.st_mode));
  }
}

}  // namespace

std::unique_ptr<RecordFile> DiskFileSystem::Create(const std::string& name, int recordSize) {
  if (recordSize < 1) throw MakeIoError(name, Tr("create"), Tr("invalid record size"));
  const std::string path = PathOf(name);
  RefuseOtherThanRegular(path, name, N_("create"));
  // A name that did not exist must reach the disk with the file's first Sync,
  // so it is told apart from a file that is only emptied.
  disk::FilePlace place{path, false};
  int fd = -1;
  for (int attempt = 0;; ++attempt) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      place.newName = true;
      break;
    }
    if (errno != EEXIST) break;
    // Not O_TRUNC: a file that may not be written is left as it is, so it is
    // emptied only once Wrap has looked at it.
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0 || errno != ENOENT || attempt == 2) break;  // ENOENT: removed meanwhile
  }
  if (fd < 0) {
    const int err = errno;
    mappings_.erase(name);
    throw disk::SystemError(name, Tr("create"), err);
  }
  return Wrap(name, recordSize, fd, N_("create"), std::move(place), Use::kEmpty);
}

std::unique_ptr<RecordFile> DiskFileSystem::CreateNew(const std::string& name, int recordSize) {
  if (recordSize < 1) throw MakeIoError(name, Tr("create"), Tr("invalid record size"));
  const std::string path = PathOf(name);
  mappings_.erase(name);
  for (int attempt = 0;; ++attempt) {
    // The name goes, not what it leads to: unlink removes a link itself, and
    // a hard link's other names keep their file.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) throw MakeIoError(name, Tr("create"), NotRegular(st.st_mode));
      if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw disk::SystemError(name, Tr("create"), errno);
      }
    }
    const int fd =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      // The removal and the new name reach the disk with the first Sync.
      return Wrap(name, recordSize, fd, N_("create"), disk::FilePlace{path, true}, Use::kWrite);
    }
    // EEXIST: another program put something there meanwhile; it goes too.
    if (errno != EEXIST || attempt == 2) throw disk::SystemError(name, Tr("create"), errno);
  }
}

std::unique_ptr<RecordFile> DiskFileSystem::OpenWith(const std::string& name, int recordSize,
                                                     int access) {
  if (recordSize < 1) throw MakeIoError(name, Tr("open"), Tr("invalid record size"));
  const std::string path = PathOf(name);
  RefuseOtherThanRegular(path, name, N_("open"));
  const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int err = errno;
    mappings_.erase(name);  // a file gone or out of reach lets its mapping go
    throw disk::SystemError(name, Tr("open"), err);
  }
  return Wrap(name, recordSize, fd, N_("open"), disk::FilePlace{path, false},
              access == O_RDONLY ? Use::kRead : Use::kWrite);
}

int64_t DiskFileSystem::ReadableSize(const std::string& name, int recordSize) {
  const std::string path = PathOf(name);
  struct stat st {};
  // access asks for the real user's right, which is the effective one's in a
  // program that is not set-user-ID.
  if (recordSize > 0 && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::access(path.c_str(), R_OK) == 0) {
    return static_cast<int64_t>(st.st_size) / recordSize;
  }
  return FileSystem::ReadableSize(name, recordSize);
}

void DiskFileSystem::Replace(const std::string& from, const std::string& to) {
  // Both names now stand for other files than their mappings show.
  mappings_.erase(from);
  mappings_.erase(to);
  const std::string source = PathOf(from);
  const std::string target = PathOf(to);
  if (::rename(source.c_str(), target.c_str()) != 0) {
    throw disk::SystemError(from, Tr("rename to {name}", {{"name", to}}), errno);
  }
  disk::SyncDirectoryOf(target, to);
  if (DirectoryOf(source) != DirectoryOf(target)) disk::SyncDirectoryOf(source, from);
}

void DiskFileSystem::Remove(const std::string& name) {
  mappings_.erase(name);
  const std::string path = PathOf(name);
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return;
    throw disk::SystemError(name, Tr("remove"), errno);
  }
  disk::SyncDirectoryOf(path, name);
}

std::unique_ptr<RecordFile> DiskFileSystem::Wrap(const std::string& name, int recordSize, int fd,
                                                 const char* operation, disk::FilePlace place,
                                                 Use use) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw disk::SystemError(name, Tr(operation), err);
  }
  // Checked again on what was opened: the name may have changed meanwhile.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw MakeIoError(name, Tr(operation), NotRegular(st.st_mode));
  }
  if (use != Use::kRead && st.st_nlink > 1) {
    ::close(fd);
    throw MakeIoError(name, Tr(operation), HardLinkReason());
  }
  if (use == Use::kEmpty && st.st_size > 0) {
    if (::ftruncate(fd, 0) != 0) {
      const int err = errno;
      ::close(fd);
      throw disk::SystemError(name, Tr(operation), err);
    }
    st.st_size = 0;
  }
  if (options_.mode == DiskMode::kLiteral) {
    return disk::MakeLiteralFile(name, std::move(place), recordSize, fd);
  }
  std::shared_ptr<disk::FileMapping> mapping;
  if (options_.mapping) {
    const auto device = static_cast<uint64_t>(st.st_dev);
    const auto inode = static_cast<uint64_t>(st.st_ino);
    if (options_.keepMappings) {
      // A mapping of another file of this name (replaced since) is let go,
      // and so is one that faulted: a page of zeros stands in it for a page
      // of the file.
      auto& kept = mappings_[name];
      if (!kept || kept->device != device || kept->inode != inode || kept->Faulted()) {
        kept = std::make_shared<disk::FileMapping>(device, inode);
      }
      mapping = kept;
    } else {
      mapping = std::make_shared<disk::FileMapping>(device, inode);
    }
  }
  return disk::MakeBufferedFile(name, std::move(place), recordSize, fd,
                                static_cast<int64_t>(st.st_size), std::move(mapping), options_);
}

}  // namespace zhuvi
