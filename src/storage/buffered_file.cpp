// A disk file read and written through pages held in memory.
//
// The engine reads and writes one byte or one 20-byte node per call; without a
// cache every call would be a system call. Here a call costs a memory copy:
//  - pages that were written, or read from beyond the mapping, live in
//    slots_, one per page number; each remembers the bytes written into it,
//    and those are written back in ascending order, one system call per run
//    of adjacent written bytes;
//  - every other read comes straight from the file's read-only shared
//    mapping, which shows the file as it is on disk.
// The file's size and the position are kept here, so Size and Position never
// ask the system.
//
// Invariants: fileBytes_ >= diskBytes_, and the bytes beyond diskBytes_ exist
// only in written pages; written bytes lie below fileBytes_; the mapping is
// read only below mapValid_, which never exceeds what the file holds on disk.
//
// Another program may still cut the file short under a mapping. Every copy
// from the mapping is followed by a look at the mapping's fault flag (see
// FileMapping), and a file whose mapping faulted reads with read calls from
// then on.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "i18n/messages.h"
#include "storage/disk_files.h"

namespace zhuvi::disk {
namespace {

constexpr int kPageShift = 12;
constexpr int64_t kPage = int64_t{1} << kPageShift;
constexpr int64_t kInPage = kPage - 1;
static_assert(kPage == static_cast<int64_t>(DiskFileSystem::kPageBytes));
static_assert(kPage <= 0xFFFF, "a page's written range is kept in 16 bits");

// One write-back call covers at most this many bytes. File systems that cache
// in large folios size a folio by the write that creates it, and later small
// writes into it cost in proportion to its size: one huge write would make
// every following Teach slower.
constexpr int64_t kWriteBackBytes = 16 * kPage;
// A WriteRecords of this much or more goes straight to the file: copying it
// into pages first would only double what is held.
constexpr int64_t kDirectWriteBytes = 8 * kPage;

// The engine's two record sizes get copies of a constant length, which the
// compiler turns into a few moves instead of a call.
inline void CopyRecord(void* to, const void* from, int size) {
  switch (size) {
    case 1:
      *static_cast<unsigned char*>(to) = *static_cast<const unsigned char*>(from);
      break;
    case 20:
      std::memcpy(to, from, 20);
      break;
    default:
      std::memcpy(to, from, static_cast<size_t>(size));
  }
}

// What a file without a mapping looks at after a copy.
const std::atomic<bool> kNeverFaulted{false};

// ---------------------------------------------------------------- the file

class BufferedFile final : public RecordFile {
 public:
  BufferedFile(std::string name, FilePlace place, int recordSize, int fd, int64_t bytes,
               std::shared_ptr<FileMapping> mapping, const DiskOptions& options)
      : name_(std::move(name)),
        place_(std::move(place)),
        recordSize_(recordSize),
        fd_(fd),
        fileBytes_(bytes),
        diskBytes_(bytes),
        records_(bytes / recordSize),
        mapping_(std::move(mapping)) {
    // A write holds every page its record touches; one more lets it load them.
    const size_t pagesPerRecord = static_cast<size_t>((recordSize + kPage - 2) / kPage) + 1;
    pageLimit_ = std::max(options.pageLimit, pagesPerRecord + 1);
    if (!options.mapping || (mapping_ && mapping_->Faulted())) mapping_.reset();
    // An earlier open may have left a mapping that already covers the file.
    if (mapping_) {
      mapValid_ = std::min<int64_t>(diskBytes_, static_cast<int64_t>(mapping_->length));
      fault_ = &mapping_->faulted;
    }
  }

  ~BufferedFile() override {
    if (fd_ < 0) return;
    WriteBack();  // a file dropped without Close keeps what was written
    Release();
  }

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }

  int64_t Size() override {
    CheckOpen(N_("size"));
    return records_;
  }

  int64_t Position() override {
    CheckOpen(N_("position"));
    return position_;
  }

  void Seek(int64_t n) override {
    CheckOpen(N_("seek"));
    if (n < 0 || n > records_) SeekFailure(n);
    position_ = n;
  }

  // Read and Write handle a record that lies within one page at hand right
  // here; everything else (errors included) is out of line, so that the
  // common call stays a few instructions.
  void Read(void* record) override {
    if (fd_ >= 0 && position_ < records_) {
      if (const unsigned char* from = QuickSource(position_ * recordSize_)) {
        CopyRecord(record, from, recordSize_);
        if (__builtin_expect(CopyFaulted(), false)) FaultedRead();
        ++position_;
        return;
      }
    }
    ReadSlow(record);
  }

  void Write(const void* record) override {
    if (fd_ >= 0) {
      const int64_t at = position_ * recordSize_;
      const int64_t in = at & kInPage;
      const int64_t page = at >> kPageShift;
      if (in + recordSize_ <= kPage && Loaded(page)) {
        Slot& slot = slots_[page];
        CopyRecord(slot.data.get() + in, record, recordSize_);
        slot.Mark(in, in + recordSize_);
        Advance(at + recordSize_);
        return;
      }
    }
    WriteSlow(record);
  }

  void ReadRecords(void* records, int64_t count) override {
    CheckOpen(N_("read"));
    CheckCount(count);
    if (count == 0) return;
    if (records_ - position_ < count) Fail(PastTheEnd(position_, count));
    if (!CopyOut(position_ * recordSize_, count * recordSize_,
                 static_cast<unsigned char*>(records))) {
      Fail(RecordsOperation(RecordAccess::kRead, position_, count), why_, whyRemedy_);
    }
    position_ += count;
  }

  // A large write goes straight to the file, in pieces no larger than a
  // write-back's; a smaller one into the pages, as Writes do.
  void WriteRecords(const void* records, int64_t count) override {
    CheckOpen(N_("write"));
    CheckCount(count);
    if (count == 0) return;
    const int64_t start = position_ * recordSize_;
    const int64_t bytes = count * recordSize_;
    const auto* from = static_cast<const unsigned char*>(records);
    if (bytes >= kDirectWriteBytes) {
      WriteDirect(start, from, bytes, count);
    } else if (!WriteIntoPages(start, from, bytes)) {
      Fail(RecordsOperation(RecordAccess::kWrite, position_, count), why_, whyRemedy_);
    }
    position_ += count;
  }

  void Truncate() override {
    CheckOpen(N_("truncate"));
    const int64_t cut = position_ * recordSize_;
    if (cut >= fileBytes_) return;
    if (diskBytes_ > cut) {
      if (const Error err = sys::Truncate(fd_, cut)) {
        Fail(Tr("truncate at record {n}", {{"n", std::to_string(position_)}}), Reason(err),
             RemedyOf(err));
      }
      diskBytes_ = cut;
    }
    mapValid_ = std::min(mapValid_, cut);
    DropFrom(cut);
    fileBytes_ = cut;
    records_ = cut / recordSize_;
  }

  void Flush() override {
    CheckOpen(N_("write"));
    if (!WriteBack()) throw MakeIoError(name_, Tr("write"), why_, whyRemedy_);
  }

  void Sync() override {
    CheckOpen(N_("sync"));
    if (!WriteBack()) throw MakeIoError(name_, Tr("sync"), why_, whyRemedy_);
    if (const Error err = sys::SyncData(fd_)) throw disk::SystemError(name_, Tr("sync"), err);
    SyncName(name_, place_, fd_);
  }

  void Close() override {
    CheckOpen(N_("close"));
    // The first failure is the one reported.
    const bool written = WriteBack();
    std::string failure = written ? std::string() : why_;
    Remedy remedy = whyRemedy_;
    if (!Release() && written) {
      failure = why_;
      remedy = whyRemedy_;
    }
    if (!failure.empty()) throw MakeIoError(name_, Tr("close"), failure, remedy);
  }

 private:
  struct Slot {
    std::unique_ptr<unsigned char[]> data;
    // The bytes written since the page was last written back: [from, to).
    uint16_t from = 0;
    uint16_t to = 0;
    bool referenced = false;  // the clock's second chance
    bool pinned = false;      // part of a write in progress

    bool Dirty() const { return to > from; }
    void Mark(int64_t begin, int64_t end) {
      const auto b = static_cast<uint16_t>(begin);
      const auto e = static_cast<uint16_t>(end);
      if (!Dirty()) {
        from = b;
        to = e;
      } else {
        from = std::min(from, b);
        to = std::max(to, e);
      }
      referenced = true;
    }
    void Clean() { from = to = 0; }
  };

  void CheckOpen(const char* operation) const {
    if (fd_ < 0) NotOpen(operation);
  }
  [[noreturn, gnu::noinline]] void NotOpen(const char* operation) const {
    throw MakeIoError(name_, Tr(operation), Tr("file is not open"));
  }

  // pattern: "read record {n}" or "write record {n}", for the record at hand.
  std::string RecordOperation(const char* pattern) const {
    return Tr(pattern, {{"n", std::to_string(position_)}});
  }

  // Every failing call first writes back what earlier calls wrote, so that
  // the caller's failure leaves them on disk.
  [[noreturn, gnu::noinline]] void Fail(std::string operation, std::string reason,
                                        Remedy remedy = Remedy::kNone) {
    WriteBack();
    throw MakeIoError(name_, operation, reason, remedy);
  }

  [[noreturn, gnu::noinline]] void Fail(const IoError& error) {
    WriteBack();
    throw error;
  }

  [[noreturn, gnu::noinline]] void SeekFailure(int64_t n) {
    Fail(Tr("seek to record {n}", {{"n", std::to_string(n)}}), BeyondTheEnd(records_));
  }

  bool Loaded(int64_t page) const {
    return page < static_cast<int64_t>(slots_.size()) && slots_[page].data;
  }

  // Where the record at offset at can be copied from, when that is one page
  // already at hand; nullptr otherwise.
  const unsigned char* QuickSource(int64_t at) {
    if ((at & kInPage) + recordSize_ > kPage) return nullptr;
    const int64_t page = at >> kPageShift;
    if (Loaded(page)) {
      Slot& slot = slots_[page];
      slot.referenced = true;
      return slot.data.get() + (at & kInPage);
    }
    if (at + recordSize_ <= mapValid_) return mapping_->base + at;
    return nullptr;
  }

  // Whether the copy just made from the mapping met a page that the file no
  // longer has. The fence keeps the compiler from looking before the copy;
  // it costs no instruction.
  bool CopyFaulted() const {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return fault_->load(std::memory_order_relaxed);
  }

  // Lets go of a mapping that faulted, so that nothing reads it again, and
  // says why in why_; false, for the caller to return.
  bool LoseMapping() {
    int64_t bytes = 0;
    whyRemedy_ = Remedy::kNone;
    why_ = sys::FileBytes(fd_, bytes) == 0 && bytes < diskBytes_
               ? Tr("the file was shortened by another program while it was read")
               : Tr("a page of the file could not be read from the disk");
    mapping_.reset();
    mapValid_ = 0;
    mapFailed_ = true;
    fault_ = &kNeverFaulted;
    return false;
  }

  [[noreturn, gnu::noinline]] void FaultedRead() {
    LoseMapping();
    Fail(RecordOperation(N_("read record {n}")), why_, whyRemedy_);
  }

  // Copies the bytes at offset at into to, piece by piece across pages.
  bool CopyOut(int64_t at, int64_t length, unsigned char* to) {
    const int64_t end = at + length;
    while (at < end) {
      const int64_t page = at >> kPageShift;
      const int64_t in = at & kInPage;
      const int64_t len = std::min(end - at, kPage - in);
      const unsigned char* from;
      if (Loaded(page)) {
        slots_[page].referenced = true;
        from = slots_[page].data.get() + in;
      } else if (at + len <= mapValid_ || (Map() && at + len <= mapValid_)) {
        from = mapping_->base + at;
      } else {
        if (!Load(page)) return false;
        from = slots_[page].data.get() + in;
      }
      std::memcpy(to, from, static_cast<size_t>(len));
      if (CopyFaulted()) return LoseMapping();
      to += len;
      at += len;
    }
    return true;
  }

  [[gnu::noinline]] void ReadSlow(void* record) {
    CheckOpen(N_("read"));
    if (position_ >= records_)
      Fail(RecordOperation(N_("read record {n}")), Tr("unexpected end of file"));
    if (!CopyOut(position_ * recordSize_, recordSize_, static_cast<unsigned char*>(record))) {
      Fail(RecordOperation(N_("read record {n}")), why_, whyRemedy_);
    }
    ++position_;
  }

  // Every page is loaded before any byte changes, so a failed load leaves
  // the record as it was.
  [[gnu::noinline]] void WriteSlow(const void* record) {
    CheckOpen(N_("write"));
    const int64_t start = position_ * recordSize_;
    const int64_t end = start + recordSize_;
    const int64_t first = start >> kPageShift;
    const int64_t last = (end - 1) >> kPageShift;
    for (int64_t page = first; page <= last; ++page) {
      if (!Loaded(page) && !Load(page)) {
        for (int64_t p = first; p < page; ++p) slots_[p].pinned = false;
        Fail(RecordOperation(N_("write record {n}")), why_, whyRemedy_);
      }
      slots_[page].pinned = true;
    }
    const auto* from = static_cast<const unsigned char*>(record);
    for (int64_t page = first, at = start; page <= last; ++page) {
      Slot& slot = slots_[page];
      const int64_t in = at & kInPage;
      const int64_t len = std::min(end - at, kPage - in);
      std::memcpy(slot.data.get() + in, from, static_cast<size_t>(len));
      slot.Mark(in, in + len);
      slot.pinned = false;
      from += len;
      at += len;
    }
    Advance(end);
  }

  // Copies bytes into the pages from offset at on, page by page, the file
  // growing with each; false (why_ set) when a page cannot be loaded, the
  // pages before it written.
  bool WriteIntoPages(int64_t at, const unsigned char* from, int64_t bytes) {
    while (bytes > 0) {
      const int64_t page = at >> kPageShift;
      const int64_t in = at & kInPage;
      const int64_t len = std::min(bytes, kPage - in);
      if (!Loaded(page) && !Load(page)) return false;
      Slot& slot = slots_[page];
      std::memcpy(slot.data.get() + in, from, static_cast<size_t>(len));
      slot.Mark(in, in + len);
      Grow(at + len);
      at += len;
      from += len;
      bytes -= len;
    }
    return true;
  }

  // Writes bytes at offset at with write calls, after what earlier calls
  // wrote; pages held for those bytes are given them too.
  [[gnu::noinline]] void WriteDirect(int64_t start, const unsigned char* from, int64_t bytes,
                                     int64_t count) {
    if (!WriteBack())
      Fail(RecordsOperation(RecordAccess::kWrite, position_, count), why_, whyRemedy_);
    for (int64_t done = 0; done < bytes;) {
      const int64_t at = start + done;
      const int64_t len = std::min(kWriteBackBytes, bytes - done);
      std::vector<sys::Piece> piece{sys::Piece{from + done, static_cast<size_t>(len)}};
      if (!WriteAll(piece, at))
        Fail(RecordsOperation(RecordAccess::kWrite, position_, count), why_, whyRemedy_);
      for (int64_t page = at >> kPageShift; page <= (at + len - 1) >> kPageShift; ++page) {
        if (!Loaded(page)) continue;
        const int64_t pageStart = page << kPageShift;
        const int64_t b = std::max(at, pageStart);
        const int64_t e = std::min(at + len, pageStart + kPage);
        std::memcpy(slots_[page].data.get() + (b - pageStart), from + (b - start),
                    static_cast<size_t>(e - b));
      }
      done += len;
      diskBytes_ = std::max(diskBytes_, at + len);
      if (mapping_) mapValid_ = std::min<int64_t>(diskBytes_, mapping_->length);
      Grow(at + len);
    }
  }

  // The file reaches at least to byte end.
  void Grow(int64_t end) {
    if (end > fileBytes_) {
      fileBytes_ = end;
      records_ = fileBytes_ / recordSize_;
    }
  }

  // Moves on past a record written up to byte end.
  void Advance(int64_t end) {
    if (end > fileBytes_) {
      fileBytes_ = end;
      records_ = fileBytes_ / recordSize_;
    }
    ++position_;
  }

  // Extends the mapping over what the file holds on disk; false when it
  // cannot be mapped, and read calls serve instead.
  bool Map() {
    if (!mapping_ || mapFailed_ || diskBytes_ <= 0) return false;
    if (!mapping_->Cover(fd_, diskBytes_)) {
      mapFailed_ = true;
      return false;
    }
    mapValid_ = std::min<int64_t>(diskBytes_, static_cast<int64_t>(mapping_->length));
    return true;
  }

  // Brings a page into slots_ with the bytes the file holds there (zeros past
  // the end), making room first when the limit is reached.
  bool Load(int64_t page) {
    if (loaded_ >= pageLimit_ && !EvictOne()) return false;
    if (page >= static_cast<int64_t>(slots_.size())) slots_.resize(page + 1);
    std::unique_ptr<unsigned char[]> data;
    if (!spare_.empty()) {
      data = std::move(spare_.back());
      spare_.pop_back();
    } else {
      data.reset(new unsigned char[kPage]);
    }
    const int64_t start = page << kPageShift;
    const int64_t have = std::clamp<int64_t>(diskBytes_ - start, 0, kPage);
    if (have > 0) {
      if (start + have <= mapValid_ || (Map() && start + have <= mapValid_)) {
        std::memcpy(data.get(), mapping_->base + start, static_cast<size_t>(have));
        if (CopyFaulted()) {
          spare_.push_back(std::move(data));
          return LoseMapping();
        }
      } else if (!ReadFully(start, data.get(), have)) {
        spare_.push_back(std::move(data));
        return false;
      }
    }
    std::memset(data.get() + have, 0, static_cast<size_t>(kPage - have));
    Slot& slot = slots_[page];
    slot.data = std::move(data);
    slot.Clean();
    slot.referenced = true;
    slot.pinned = false;
    ring_.push_back(page);
    ++loaded_;
    return true;
  }

  bool ReadFully(int64_t at, unsigned char* to, int64_t n) {
    while (n > 0) {
      size_t got = 0;
      if (const Error err = sys::ReadAt(fd_, to, static_cast<size_t>(n), at, got)) {
        if (Interrupted(err)) continue;
        why_ = Reason(err);
        whyRemedy_ = RemedyOf(err);
        return false;
      }
      if (got == 0) {
        why_ = Tr("unexpected end of file");  // cut short from outside
        whyRemedy_ = Remedy::kNone;
        return false;
      }
      to += got;
      at += static_cast<int64_t>(got);
      n -= static_cast<int64_t>(got);
    }
    return true;
  }

  // Lets one page go (the clock: a page used since the hand last passed gets
  // a second chance), writing back first when it holds written bytes.
  bool EvictOne() {
    for (;;) {
      if (hand_ >= ring_.size()) hand_ = 0;
      Slot& slot = slots_[ring_[hand_]];
      if (slot.pinned || slot.referenced) {
        slot.referenced = false;
        ++hand_;
        continue;
      }
      // All written pages go at once: one call per run instead of one per page.
      if (slot.Dirty() && !WriteBack()) return false;
      spare_.push_back(std::move(slot.data));
      ring_[hand_] = ring_.back();
      ring_.pop_back();
      --loaded_;
      return true;
    }
  }

  // Forgets every page from byte cut on, and the bytes from cut on in the
  // page that holds it, which read as zeros afterwards as on disk.
  void DropFrom(int64_t cut) {
    const auto firstGone = static_cast<size_t>((cut + kInPage) >> kPageShift);
    if (firstGone < slots_.size()) {
      for (size_t i = 0; i < ring_.size();) {
        if (ring_[i] >= static_cast<int64_t>(firstGone)) {
          spare_.push_back(std::move(slots_[ring_[i]].data));
          ring_[i] = ring_.back();
          ring_.pop_back();
          --loaded_;
        } else {
          ++i;
        }
      }
      slots_.resize(firstGone);
      hand_ = 0;
    }
    const int64_t in = cut & kInPage;
    if (in != 0 && Loaded(cut >> kPageShift)) {
      Slot& slot = slots_[cut >> kPageShift];
      std::memset(slot.data.get() + in, 0, static_cast<size_t>(kPage - in));
      slot.to = std::min(slot.to, static_cast<uint16_t>(in));
      if (!slot.Dirty()) slot.Clean();
    }
  }

  // Writes every written byte, one call per run of adjacent bytes.
  bool WriteBack() {
    std::vector<sys::Piece> run;
    std::vector<size_t> pages;
    int64_t runStart = 0;
    int64_t runEnd = 0;
    auto flush = [&]() {
      if (run.empty()) return true;
      if (!WriteAll(run, runStart)) return false;
      for (size_t page : pages) slots_[page].Clean();
      diskBytes_ = std::max(diskBytes_, runEnd);
      if (mapping_) mapValid_ = std::min<int64_t>(diskBytes_, mapping_->length);
      run.clear();
      pages.clear();
      return true;
    };
    for (size_t page = 0; page < slots_.size(); ++page) {
      Slot& slot = slots_[page];
      if (!slot.data || !slot.Dirty()) continue;
      const int64_t pageStart = static_cast<int64_t>(page) << kPageShift;
      const int64_t start = pageStart + slot.from;
      const int64_t end = std::min(pageStart + slot.to, fileBytes_);
      if (end <= start) {
        slot.Clean();
        continue;
      }
      if (!run.empty() && (start != runEnd || runEnd - runStart >= kWriteBackBytes)) {
        if (!flush()) return false;
      }
      if (run.empty()) runStart = start;
      run.push_back(sys::Piece{slot.data.get() + slot.from, static_cast<size_t>(end - start)});
      pages.push_back(page);
      runEnd = end;
    }
    return flush();
  }

  bool WriteAll(std::vector<sys::Piece>& pieces, int64_t at) {
    size_t next = 0;
    while (next < pieces.size()) {
      const int count = static_cast<int>(pieces.size() - next);
      size_t put = 0;
      const Error err = count == 1
                            ? sys::WriteAt(fd_, pieces[next].data, pieces[next].size, at, put)
                            : sys::WriteAtGathered(fd_, pieces.data() + next, count, at, put);
      if (err != 0) {
        if (Interrupted(err)) continue;
        why_ = Reason(err);
        whyRemedy_ = RemedyOf(err);
        return false;
      }
      if (put == 0) {
        why_ = Tr("short write");
        whyRemedy_ = Remedy::kNone;
        return false;
      }
      at += static_cast<int64_t>(put);
      size_t left = put;
      while (next < pieces.size() && left >= pieces[next].size) {
        left -= pieces[next].size;
        ++next;
      }
      if (left > 0) {
        pieces[next].data = static_cast<const unsigned char*>(pieces[next].data) + left;
        pieces[next].size -= left;
      }
    }
    return true;
  }

  // Frees the pages and closes the descriptor (the mapping stays with the
  // file system); false when close fails.
  bool Release() {
    mapping_.reset();
    mapValid_ = 0;
    fault_ = &kNeverFaulted;
    slots_.clear();
    ring_.clear();
    spare_.clear();
    loaded_ = 0;
    const int fd = fd_;
    fd_ = -1;
    if (const Error err = sys::Close(fd)) {
      why_ = Reason(err);
      whyRemedy_ = RemedyOf(err);
      return false;
    }
    return true;
  }

  std::string name_;
  FilePlace place_;
  int recordSize_;
  int fd_;
  int64_t fileBytes_;  // the file's length as the caller sees it
  int64_t diskBytes_;  // its length on disk
  int64_t records_;    // fileBytes_ / recordSize_
  int64_t position_ = 0;

  std::shared_ptr<FileMapping> mapping_;
  int64_t mapValid_ = 0;
  bool mapFailed_ = false;
  // The mapping's fault flag, or one never set: looked at after every copy,
  // whatever it came from, which is cheaper than telling the copies apart.
  const std::atomic<bool>* fault_ = &kNeverFaulted;

  std::vector<Slot> slots_;    // by page number
  std::vector<int64_t> ring_;  // the loaded pages, in the clock's order
  std::vector<std::unique_ptr<unsigned char[]>> spare_;
  size_t hand_ = 0;
  size_t loaded_ = 0;
  size_t pageLimit_;
  std::string why_;                   // the reason of the last internal failure
  Remedy whyRemedy_ = Remedy::kNone;  // and what mends it
};

}  // namespace

std::unique_ptr<RecordFile> MakeBufferedFile(std::string name, FilePlace place, int recordSize,
                                             int fd, int64_t bytes,
                                             std::shared_ptr<FileMapping> mapping,
                                             const DiskOptions& options) {
  return std::make_unique<BufferedFile>(std::move(name), std::move(place), recordSize, fd, bytes,
                                        std::move(mapping), options);
}

}  // namespace zhuvi::disk
