#include "storage/memory_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "i18n/messages.h"
#include "storage/disk_file_system.h"

namespace zhuvi {

struct DiskFileSystem::HeldLock {
  std::shared_ptr<disk::LockFile> file;
  int depth = 0;
  bool exclusive = false;
};

namespace {

using disk::Error;
using disk::LockFile;

// Releases the lock file's lock when the outermost lock ends.
class DiskLock : public MemoryLock {
 public:
  explicit DiskLock(std::shared_ptr<DiskFileSystem::HeldLock> held) : held_(std::move(held)) {}
  ~DiskLock() override {
    if (!held_ || --held_->depth > 0) return;
    held_->file->Unlock();
    held_->file.reset();  // closed here, unless the file system keeps it
  }

 private:
  std::shared_ptr<DiskFileSystem::HeldLock> held_;
};

// Takes the lock on file, waiting until the deadline. The wait blocks in the
// system, so that the lock goes to a waiter as soon as the holder lets it go:
// polling would hardly ever hit the moment between two commands of a busy
// holder. Returns 0 or the system's error; on a timeout kBusy, and holder
// says who held the lock. The file stays open for as long as the waiting
// thread waits: the last of the two to let go of it closes it, and with it a
// lock that came too late. A deadline already past is one try, without a
// thread: a caller that tries again and again (the window, while it waits)
// would otherwise leave a waiting thread behind at every try.
Error TakeLock(const std::shared_ptr<LockFile>& file, bool exclusive,
               std::chrono::steady_clock::time_point deadline, std::string& holder) {
  const Error first = file->TryLock(exclusive);
  if (first != disk::kBusy) return first;
  if (std::chrono::steady_clock::now() >= deadline) {
    holder = file->Holder();
    return disk::kBusy;
  }
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    Error error = 0;
  };
  auto wait = std::make_shared<Wait>();
  std::thread([wait, shared = file, exclusive]() mutable {
    const Error error = shared->Lock(exclusive);
    shared.reset();
    const std::lock_guard<std::mutex> guard(wait->mutex);
    if (wait->abandoned) return;
    wait->finished = true;
    wait->error = error;
    wait->done.notify_one();
  }).detach();
  std::unique_lock<std::mutex> guard(wait->mutex);
  if (wait->done.wait_until(guard, deadline, [&] { return wait->finished; })) return wait->error;
  holder = file->Holder();
  wait->abandoned = true;
  return disk::kBusy;
}

}  // namespace

std::unique_ptr<MemoryLock> DiskFileSystem::LockMemory(LockMode mode) {
  const bool exclusive = mode == LockMode::kExclusive;
  if (held_ && held_->depth > 0) {
    // A command inside another of this program shares its lock. Converting a
    // shared lock would let it go for a moment, so a writer inside a reader
    // is refused.
    if (exclusive && !held_->exclusive) {
      throw MakeIoError(kLockFileName, Tr("lock"),
                        Tr("a command that writes ran inside one that reads"));
    }
    ++held_->depth;
    return std::make_unique<DiskLock>(held_);
  }
  const std::string path = PathOf(kLockFileName);
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.lockWaitMilliseconds);
  for (;;) {
    // The file kept from the last command, or the one of the name now. A
    // kept file goes whenever anything but a lock comes of it: a thread may
    // still wait on it, and the name may stand for another file by now.
    std::shared_ptr<LockFile> file = std::move(keptLockFile_);
    if (!file) file = disk::OpenLockFile(path, exclusive);
    if (!file) return std::make_unique<DiskLock>(nullptr);
    std::string holder;
    const Error err = TakeLock(file, exclusive, deadline, holder);
    if (err == disk::kBusy) throw MemoryInUseError(disk::FullPath(directory_), holder);
    if (err != 0) throw disk::SystemError(kLockFileName, Tr("lock"), err);
    if (!file->StillNamed()) continue;
    if (disk::KeepLockFileOpen()) keptLockFile_ = file;
    if (!held_) held_ = std::make_shared<HeldLock>();
    held_->file = std::move(file);
    held_->depth = 1;
    held_->exclusive = exclusive;
    return std::make_unique<DiskLock>(held_);
  }
}

}  // namespace zhuvi
