#include "storage/posix/fault_guard.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace zhuvi::disk {
namespace {

// The mappings that the SIGBUS handler knows, in a fixed table that it reads
// without locks or allocation. A fault inside one of them gets a page of
// zeros mapped in place of the missing page, so that the copy finishes, and
// the mapping's flag set; any other SIGBUS goes to the handler that was there
// before (a sanitizer's, or the default that ends the process).

struct Guarded {
  // The mapping's range; length 0 while the entry is being changed or free.
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> length{0};
  std::atomic<std::atomic<bool>*> flag{nullptr};
  std::atomic<bool> taken{false};
};

constexpr int kGuarded = 1024;
Guarded guarded[kGuarded];
std::atomic<int> guardedEnd{0};  // no entry from here on was ever taken
struct sigaction previousBusAction;
uintptr_t systemPage = 4096;

void PassOn(int signal, siginfo_t* info, void* context) {
  const struct sigaction& before = previousBusAction;
  if (before.sa_handler == SIG_IGN && info->si_code <= 0) return;  // sent, and ignored
  if (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN) {
    // End as if nobody had caught it: a fault comes again when the copy is
    // retried, a signal that was sent is sent again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(SIGBUS, &fallback, nullptr);
    if (info->si_code <= 0) ::raise(SIGBUS);
    return;
  }
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    before.sa_sigaction(signal, info, context);
  } else {
    before.sa_handler(signal);
  }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // si_code <= 0: sent by a program, not a fault of this one's reads.
  if (info->si_code > 0) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    const int end = guardedEnd.load(std::memory_order_acquire);
    for (int i = 0; i < end; ++i) {
      Guarded& g = guarded[i];
      const uintptr_t length = g.length.load(std::memory_order_acquire);
      const uintptr_t begin = g.begin.load(std::memory_order_acquire);
      if (length == 0 || at < begin || at - begin >= length) continue;
      void* page = reinterpret_cast<void*>(at & ~(systemPage - 1));
      if (::mmap(page, systemPage, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
          MAP_FAILED) {
        break;
      }
      if (std::atomic<bool>* flag = g.flag.load(std::memory_order_acquire)) {
        flag->store(true, std::memory_order_relaxed);
      }
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  PassOn(signal, info, context);
}

bool InstallHandler() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page > 0) systemPage = static_cast<uintptr_t>(page);
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, &previousBusAction) == 0;
}

}  // namespace

int Guard(std::atomic<bool>* flag, const void* base, size_t length) {
  static const bool installed = InstallHandler();
  if (!installed) return -1;
  for (int i = 0; i < kGuarded; ++i) {
    bool expected = false;
    if (guarded[i].taken.load(std::memory_order_relaxed) ||
        !guarded[i].taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) {
      continue;
    }
    int end = guardedEnd.load(std::memory_order_relaxed);
    while (end <= i && !guardedEnd.compare_exchange_weak(end, i + 1, std::memory_order_acq_rel)) {
    }
    guarded[i].flag.store(flag, std::memory_order_release);
    guarded[i].begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
    guarded[i].length.store(length, std::memory_order_release);
    return i;
  }
  return -1;
}

// The handler reads the length first: it sees the old range, none, or the
// new one, never a begin of one with the length of the other beyond it
// (a mapping only grows).
void MoveGuard(int entry, const void* base, size_t length) {
  Guarded& g = guarded[entry];
  g.length.store(0, std::memory_order_release);
  g.begin.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
  g.length.store(length, std::memory_order_release);
}

void Unguard(int entry) {
  Guarded& g = guarded[entry];
  g.length.store(0, std::memory_order_release);
  g.begin.store(0, std::memory_order_release);
  g.flag.store(nullptr, std::memory_order_release);
  g.taken.store(false, std::memory_order_release);
}

}  // namespace zhuvi::disk
