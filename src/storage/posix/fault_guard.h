// The guard that keeps a read of a file's mapping from ending the process
// when another program has cut the file short under it: a process-wide
// SIGBUS handler that knows the pages of every mapping (see FileMapping).
#pragma once

#include <atomic>
#include <cstddef>

namespace zhuvi::disk {

// Makes the handler guard a new mapping of length bytes at base, setting flag
// when a read of it faults; its entry, or -1 when the handler cannot guard it.
int Guard(std::atomic<bool>* flag, const void* base, size_t length);

// Gives the entry's mapping its new place, once it was mapped anew.
void MoveGuard(int entry, const void* base, size_t length);

// Forgets the entry, before its mapping goes.
void Unguard(int entry);

}  // namespace zhuvi::disk
