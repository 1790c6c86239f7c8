// The memory's lock on disk, the same on every system: a command run inside
// another shares its lock, and a lock that another program holds is waited
// for a bounded time, then refused with MemoryInUseError naming the program.
// A back-end gives only its system's calls on the lock file: LockFile, with
// OpenLockFile and FullPath (posix/ and windows/ disk_file_system.cpp).
#pragma once

#include <memory>
#include <string>

#include "storage/descriptor.h"

namespace zhuvi::disk {

// What TryLock answers while another program holds the lock; no system's
// own code.
constexpr Error kBusy = -1;

// The open lock file beside the data files. Destroying it closes it, which
// lets go of its lock too.
class LockFile {
 public:
  virtual ~LockFile() = default;
  // Takes the lock at once: 0, kBusy, or the system's error.
  virtual Error TryLock(bool exclusive) = 0;
  // Takes the lock, however long that waits: 0 or the system's error. It is
  // called on a thread of its own.
  virtual Error Lock(bool exclusive) = 0;
  virtual void Unlock() = 0;
  // Which program holds the lock, as far as the system tells ("zhuvi-tool,
  // process 4242"), asked while this one waits for it; empty when unknown.
  virtual std::string Holder() = 0;
  // Whether the file locked is still the one of its name: a lock file
  // removed or replaced while this one waited guards nothing.
  virtual bool StillNamed() = 0;
};

// Opens the lock file at path for locking, making it where it is missing;
// nullptr where it cannot be made and the command only reads (no program can
// write there either, so reading needs no lock). Otherwise IoError.
std::unique_ptr<LockFile> OpenLockFile(const std::string& path, bool exclusive);

// Whether the lock file may stay open between commands, unlocked, so that a
// command only locks and unlocks it.
bool KeepLockFileOpen();

// The memory's directory as MemoryInUseError names it, in full.
std::string FullPath(const std::string& directory);

}  // namespace zhuvi::disk
