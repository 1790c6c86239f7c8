/*
 * Replaces the global operator new and delete to keep a running total of the bytes held and the
 * highest value it reached. The forms of new go through Allocate, which stores the requested size
 * in front of the block; the forms of delete go through Release, which reads it back to lower the
 * total. The pointer handed out is not the one malloc returned, so it must come back through these
 * deletes and not through free.
 */
#include "heap_count.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace zhuvi::bench {
namespace {

std::atomic<int64_t> held{0};
std::atomic<int64_t> peak{0};

// Each block carries its size in front, in a header as wide as the alignment
// that new promises.
constexpr size_t kHeader = alignof(std::max_align_t);

void* Allocate(size_t size) noexcept {
  void* block = std::malloc(size + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = size;
  // fetch_add returns the total from before, so size is added once more. With 100 held and a peak
  // of 120, a request for 50 gives 150, the new peak.
  const int64_t now = held.fetch_add(static_cast<int64_t>(size), std::memory_order_relaxed) +
                      static_cast<int64_t>(size);
  int64_t before = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads before, so the loop ends once this total is stored or another
  // thread's is at least as high.
  while (now > before && !peak.compare_exchange_weak(before, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  held.fetch_sub(static_cast<int64_t>(*static_cast<size_t*>(block)), std::memory_order_relaxed);
  std::free(block);
}

void* AllocateOrThrow(size_t size) {
  for (;;) {
    if (void* p = Allocate(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    // The handler must free memory, install another handler or throw; otherwise this loop calls it
    // again.
    handler();
  }
}

}  // namespace

int64_t HeapBytes() {
  return held.load(std::memory_order_relaxed);
}

int64_t HeapPeak() {
  return peak.load(std::memory_order_relaxed);
}

void ResetHeapPeak() {
  peak.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace zhuvi::bench

// The over-aligned forms are left to the library: they pair with its own
// deletes.
void* operator new(size_t size) {
  return zhuvi::bench::AllocateOrThrow(size);
}
void* operator new[](size_t size) {
  return zhuvi::bench::AllocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return zhuvi::bench::Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return zhuvi::bench::Allocate(size);
}
void operator delete(void* p) noexcept {
  zhuvi::bench::Release(p);
}
void operator delete[](void* p) noexcept {
  zhuvi::bench::Release(p);
}
void operator delete(void* p, size_t) noexcept {
  zhuvi::bench::Release(p);
}
void operator delete[](void* p, size_t) noexcept {
  zhuvi::bench::Release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  zhuvi::bench::Release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  zhuvi::bench::Release(p);
}
