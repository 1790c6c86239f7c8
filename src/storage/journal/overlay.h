// The journaled file system's write overlay: what a command wrote to a
// guarded file, held in memory over the file on disk until the commit.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/file_system.h"

namespace zhuvi {

// One of the guarded files as this program's command sees it: the file on
// disk below visible, overlaid with the records written since the last
// commit (kept in pages of 1 << shift records, each with a bit per record).
struct OverlaidFile {
  struct Page {
    std::unique_ptr<unsigned char[]> data;
    std::vector<uint64_t> written;
  };

  std::string name;
  int recordSize = 1;
  int shift = 12;
  bool baseExists = false;  // on disk
  bool present = false;     // as the command sees it
  bool committed = false;   // some of its writes were made durable
  bool changed = false;     // differs from the disk
  bool dead = false;        // the command's view has ended
  bool hidden = false;      // gone as the memory is read: the command made it
  int64_t baseRecords = 0;  // on disk
  int64_t visible = 0;      // records of the disk's still seen
  int64_t records = 0;      // as the command sees it
  int64_t written = 0;      // records with their bit set
  std::unique_ptr<RecordFile> base;
  int64_t basePos = -1;  // where base stands; -1 unknown
  int handles = 0;
  uint64_t metaSavedIn = 0;
  uint64_t firstChange = 0;  // orders the files' writes at the commit
  std::vector<Page> pages;

  bool Written(int64_t r) const {
    const size_t p = static_cast<size_t>(r >> shift);
    if (p >= pages.size() || !pages[p].data) return false;
    const int64_t i = r & ((int64_t{1} << shift) - 1);
    return (pages[p].written[i >> 6] >> (i & 63)) & 1;
  }
  unsigned char* Slot(int64_t r) {
    const size_t p = static_cast<size_t>(r >> shift);
    if (p >= pages.size()) pages.resize(p + 1);
    Page& page = pages[p];
    if (!page.data) {
      const size_t n = size_t{1} << shift;
      page.data = std::make_unique<unsigned char[]>(n * recordSize);
      page.written.assign((n + 63) / 64, 0);
    }
    return page.data.get() + (r & ((int64_t{1} << shift) - 1)) * recordSize;
  }
  void Mark(int64_t r, bool on) {
    Slot(r);
    Page& page = pages[static_cast<size_t>(r >> shift)];
    const int64_t i = r & ((int64_t{1} << shift) - 1);
    uint64_t& word = page.written[i >> 6];
    const uint64_t bit = uint64_t{1} << (i & 63);
    if (on && !(word & bit)) ++written;
    if (!on && (word & bit)) --written;
    word = on ? word | bit : word & ~bit;
  }
  // The end of the run of records from r on, below limit, that are all
  // written (written true) or all not.
  int64_t RunEnd(int64_t r, int64_t limit, bool written) const;
  // Marks the records [r, end) of one page written, counting the new ones.
  void MarkRun(int64_t r, int64_t end);
  // Calls f with every written record, in ascending order.
  template <typename F>
  void ForEachWritten(F&& f) {
    for (size_t p = 0; p < pages.size(); ++p) {
      if (!pages[p].data) continue;
      for (size_t w = 0; w < pages[p].written.size(); ++w) {
        for (uint64_t bits = pages[p].written[w]; bits != 0; bits &= bits - 1) {
          f((static_cast<int64_t>(p) << shift) + static_cast<int64_t>(w * 64) +
            __builtin_ctzll(bits));
        }
      }
    }
  }
  // The disk's record r into out.
  void ReadBase(FileSystem& fs, int64_t r, void* out);
  // The disk's records [r, r + n) into out.
  void ReadBaseRun(FileSystem& fs, int64_t r, int64_t n, void* out);
  void CloseBase() noexcept;
};

// A file not yet seen by the command, and not on disk until said otherwise.
// A page holds about 4 KiB of records.
std::shared_ptr<OverlaidFile> NewOverlaidFile(const std::string& name, int recordSize);

}  // namespace zhuvi
