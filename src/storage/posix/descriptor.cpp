// The descriptor calls on POSIX systems: the system's own, failing with errno.
#include "storage/descriptor.h"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "i18n/messages.h"

namespace zhuvi::disk {
namespace {

// The outcome of a call that returns a count of bytes or -1.
Error Moved(ssize_t result, size_t& done) {
  if (result < 0) {
    done = 0;
    return errno;
  }
  done = static_cast<size_t>(result);
  return 0;
}

Error Done(int result) {
  return result == 0 ? 0 : errno;
}

}  // namespace

std::string Reason(Error error) {
  return SystemReason(error);
}

Remedy RemedyOf(Error error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return Remedy::kFreeSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return Remedy::kGrantAccess;
    default:
      return Remedy::kNone;
  }
}

bool Interrupted(Error error) {
  return error == EINTR;
}

Error sys::Read(int fd, void* to, size_t n, size_t& done) {
  return Moved(::read(fd, to, n), done);
}

Error sys::Write(int fd, const void* from, size_t n, size_t& done) {
  return Moved(::write(fd, from, n), done);
}

Error sys::MoveTo(int fd, int64_t at) {
  return ::lseek(fd, static_cast<off_t>(at), SEEK_SET) < 0 ? errno : 0;
}

Error sys::ReadAt(int fd, void* to, size_t n, int64_t at, size_t& done) {
  return Moved(::pread(fd, to, n, static_cast<off_t>(at)), done);
}

Error sys::WriteAt(int fd, const void* from, size_t n, int64_t at, size_t& done) {
  return Moved(::pwrite(fd, from, n, static_cast<off_t>(at)), done);
}

Error sys::WriteAtGathered(int fd, const Piece* pieces, int count, int64_t at, size_t& done) {
  // A write back's run has a piece per page, seventeen at most; more would
  // only make the write stop short, which its caller takes up again.
  constexpr int kMost = 64;
  iovec iov[kMost];
  count = std::min(count, kMost);
  for (int i = 0; i < count; ++i) iov[i] = iovec{const_cast<void*>(pieces[i].data), pieces[i].size};
  return Moved(::pwritev(fd, iov, count, static_cast<off_t>(at)), done);
}

Error sys::Truncate(int fd, int64_t length) {
  return Done(::ftruncate(fd, static_cast<off_t>(length)));
}

Error sys::SyncData(int fd) {
  return Done(::fdatasync(fd));
}

Error sys::Close(int fd) {
  return Done(::close(fd));
}

Error sys::FileBytes(int fd, int64_t& bytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  bytes = static_cast<int64_t>(st.st_size);
  return 0;
}

}  // namespace zhuvi::disk
