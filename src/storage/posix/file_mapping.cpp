// The mapping on POSIX systems: mmap, guarded by the SIGBUS handler.
#include "storage/file_mapping.h"

#include <sys/mman.h>

#include "storage/posix/fault_guard.h"

namespace zhuvi::disk {

FileMapping::~FileMapping() {
  if (guard_ >= 0) Unguard(guard_);
  if (base != nullptr) ::munmap(const_cast<unsigned char*>(base), length);
}

bool FileMapping::Cover(int fd, int64_t bytes) {
  if (Faulted()) return false;
  if (static_cast<int64_t>(length) >= bytes) return true;
  // Room for the file to grow by half again, so that a growing archive is
  // rarely mapped anew. Bytes of the mapping past the file's end are never
  // touched.
  constexpr int64_t kGrain = int64_t{1} << 16;
  const int64_t want = (bytes + bytes / 2 + kGrain) & ~(kGrain - 1);
  void* p = ::mmap(nullptr, static_cast<size_t>(want), PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return false;
  // A mapping that the handler cannot guard is not used: read calls are slower
  // but cannot end the process.
  if (guard_ < 0) {
    guard_ = Guard(&faulted, p, static_cast<size_t>(want));
    if (guard_ < 0) {
      ::munmap(p, static_cast<size_t>(want));
      return false;
    }
  } else {
    MoveGuard(guard_, p, static_cast<size_t>(want));
  }
  if (base != nullptr) ::munmap(const_cast<unsigned char*>(base), length);
  base = static_cast<const unsigned char*>(p);
  length = static_cast<size_t>(want);
  return true;
}

}  // namespace zhuvi::disk
