/*
 * Finds and marks runs of written records in a file's in-memory pages, and reads the disk's
 * records beneath them. Both readers share one handle, opened on first use, and its remembered
 * position, so consecutive reads need no seek.
 */
#include "storage/journal/overlay.h"

#include <algorithm>

namespace zhuvi {

int64_t OverlaidFile::RunEnd(int64_t r, int64_t limit, bool written) const {
  const int64_t mask = (int64_t{1} << shift) - 1;
  while (r < limit) {
    const size_t p = static_cast<size_t>(r >> shift);
    if (p >= pages.size() || !pages[p].data) {
      if (written) return r;
      r = (r | mask) + 1;  // a page never written holds no written record
      continue;
    }
    const int64_t i = r & mask;
    const uint64_t word = pages[p].written[static_cast<size_t>(i >> 6)];
    if ((i & 63) == 0 && word == (written ? ~uint64_t{0} : 0)) {
      r += 64;
      continue;
    }
    if (Written(r) != written) return r;
    ++r;
  }
  // Skipping a page or a word can carry r past limit, hence limit and not r.
  return limit;
}

// The run must not be empty: with end equal to r at a page's start, last would wrap to the page's
// final record.
void OverlaidFile::MarkRun(int64_t r, int64_t end) {
  Slot(r);
  Page& page = pages[static_cast<size_t>(r >> shift)];
  const int64_t mask = (int64_t{1} << shift) - 1;
  // For records 60 to 69, the first pass sets bits 60 to 63 of word 0, the second bits 0 to 5 of
  // word 1.
  for (int64_t i = r & mask, last = ((end - 1) & mask); i <= last;) {
    uint64_t& word = page.written[static_cast<size_t>(i >> 6)];
    const int64_t bits = std::min<int64_t>(64 - (i & 63), last - i + 1);
    const uint64_t ones = bits == 64 ? ~uint64_t{0} : ((uint64_t{1} << bits) - 1) << (i & 63);
    written += __builtin_popcountll(ones & ~word);
    word |= ones;
    i += bits;
  }
}

void OverlaidFile::ReadBase(FileSystem& fs, int64_t r, void* out) {
  if (!base) {
    base = fs.OpenForReading(name, recordSize);
    basePos = 0;
  }
  if (basePos != r) base->Seek(r);
  basePos = -1;  // unknown should the read fail
  base->Read(out);
  basePos = r + 1;
}

void OverlaidFile::ReadBaseRun(FileSystem& fs, int64_t r, int64_t n, void* out) {
  if (!base) {
    base = fs.OpenForReading(name, recordSize);
    basePos = 0;
  }
  if (basePos != r) base->Seek(r);
  basePos = -1;
  base->ReadRecords(out, n);
  basePos = r + n;
}

void OverlaidFile::CloseBase() noexcept {
  if (!base) return;
  // An exception escaping a noexcept function would end the program.
  try {
    base->Close();
  } catch (...) {
  }
  base.reset();
  basePos = -1;
}

std::shared_ptr<OverlaidFile> NewOverlaidFile(const std::string& name, int recordSize) {
  auto e = std::make_shared<OverlaidFile>();
  e->name = name;
  e->recordSize = recordSize;
  e->shift = recordSize == 1 ? 12 : 8;
  return e;
}

}  // namespace zhuvi
