// The descriptor calls on Windows: the POSIX contracts on the file's handle,
// positional and binary, failing with GetLastError().
#include "storage/descriptor.h"

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "i18n/windows_reason.h"
#include "storage/windows/handle.h"

namespace zhuvi::disk {
namespace {

Error LastError() {
  return static_cast<Error>(::GetLastError());
}

// One call moves at most this much; the callers loop for the rest.
DWORD Chunk(size_t n) {
  return static_cast<DWORD>(std::min<size_t>(n, size_t{1} << 30));
}

OVERLAPPED At(int64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return o;
}

// ReadFile at where (or at the handle's offset), the end of the file being
// a read of nothing.
Error ReadFrom(int fd, void* to, size_t n, OVERLAPPED* where, size_t& done) {
  DWORD got = 0;
  done = 0;
  if (!::ReadFile(HandleOf(fd), to, Chunk(n), &got, where)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : LastError();
  }
  done = got;
  return 0;
}

Error WriteTo(int fd, const void* from, size_t n, OVERLAPPED* where, size_t& done) {
  DWORD put = 0;
  done = 0;
  if (!::WriteFile(HandleOf(fd), from, Chunk(n), &put, where)) return LastError();
  done = put;
  return 0;
}

}  // namespace

std::string Reason(Error error) {
  return windows::Reason(static_cast<unsigned long>(error));
}

Remedy RemedyOf(Error error) {
  switch (static_cast<DWORD>(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Remedy::kFreeSpace;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Remedy::kGrantAccess;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Remedy::kWaitForOther;
    default:
      return Remedy::kNone;
  }
}

bool Interrupted(Error) {
  return false;  // no signal cuts a Windows call short
}

Error sys::Read(int fd, void* to, size_t n, size_t& done) {
  return ReadFrom(fd, to, n, nullptr, done);
}

Error sys::Write(int fd, const void* from, size_t n, size_t& done) {
  return WriteTo(fd, from, n, nullptr, done);
}

Error sys::MoveTo(int fd, int64_t at) {
  LARGE_INTEGER distance{};
  distance.QuadPart = at;
  return ::SetFilePointerEx(HandleOf(fd), distance, nullptr, FILE_BEGIN) ? 0 : LastError();
}

Error sys::ReadAt(int fd, void* to, size_t n, int64_t at, size_t& done) {
  OVERLAPPED where = At(at);
  return ReadFrom(fd, to, n, &where, done);
}

Error sys::WriteAt(int fd, const void* from, size_t n, int64_t at, size_t& done) {
  OVERLAPPED where = At(at);
  return WriteTo(fd, from, n, &where, done);
}

Error sys::WriteAtGathered(int fd, const Piece* pieces, int count, int64_t at, size_t& done) {
  // Windows has no gathering write for ordinary files: the pieces (a write
  // back's run, 64 KiB at most) go out as one buffer, one call.
  std::vector<unsigned char> joined;
  for (int i = 0; i < count; ++i) {
    const auto* p = static_cast<const unsigned char*>(pieces[i].data);
    joined.insert(joined.end(), p, p + pieces[i].size);
  }
  return WriteAt(fd, joined.data(), joined.size(), at, done);
}

Error sys::Truncate(int fd, int64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = length;
  return ::SetFileInformationByHandle(HandleOf(fd), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : LastError();
}

Error sys::SyncData(int fd) {
  return ::FlushFileBuffers(HandleOf(fd)) ? 0 : LastError();
}

Error sys::Close(int fd) {
  if (::_close(fd) == 0) return 0;
  // The C runtime keeps the system's own code beside errno.
  return _doserrno != 0 ? static_cast<Error>(_doserrno) : ERROR_INVALID_HANDLE;
}

Error sys::FileBytes(int fd, int64_t& bytes) {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(HandleOf(fd), &size)) return LastError();
  bytes = size.QuadPart;
  return 0;
}

}  // namespace zhuvi::disk
