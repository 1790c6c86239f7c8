// The heap this program holds, counted by its own operator new and delete:
// the benchmarks report what a command needs at its peak.
#pragma once

#include <cstdint>

namespace zhuvi::bench {

// Bytes allocated with new and not yet deleted.
int64_t HeapBytes();
// The most that HeapBytes reached since the last ResetHeapPeak (or the start).
int64_t HeapPeak();
// Starts the peak anew at what is held now.
void ResetHeapPeak();

}  // namespace zhuvi::bench
