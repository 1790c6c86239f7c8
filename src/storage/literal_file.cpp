// A disk file without any buffering: every Read and Write is one system call
// at the descriptor's offset, Seek checks the size and moves the offset, and
// Size asks the system each time. The benchmarks' baseline.
#include "i18n/messages.h"
#include "storage/disk_files.h"

namespace zhuvi::disk {
namespace {

std::string SeekTo(int64_t n) {
  return Tr("seek to record {n}", {{"n", std::to_string(n)}});
}

class LiteralFile final : public RecordFile {
 public:
  // Takes over fd, which the destructor or Close gives back. position_ starts at 0 without a seek,
  // so fd must come with its offset at the start of the file.
  LiteralFile(std::string name, FilePlace place, int recordSize, int fd)
      : name_(std::move(name)), place_(std::move(place)), recordSize_(recordSize), fd_(fd) {}
  ~LiteralFile() override {
    if (fd_ >= 0) sys::Close(fd_);
  }

  const std::string& Name() const override { return name_; }
  int RecordSize() const override { return recordSize_; }

  // Counts whole records only: 10 bytes at a record size of 4 give 2, and the incomplete tail is
  // not counted.
  int64_t Size() override {
    CheckOpen(N_("size"));
    int64_t bytes = 0;
    if (const Error err = sys::FileBytes(fd_, bytes)) {
      throw disk::SystemError(name_, Tr("size"), err);
    }
    return bytes / recordSize_;
  }

  int64_t Position() override {
    CheckOpen(N_("position"));
    return position_;
  }

  void Seek(int64_t n) override {
    CheckOpen(N_("seek"));
    const int64_t size = Size();
    // n may equal size: that is the end, where the next Write appends a record.
    if (n < 0 || n > size) {
      throw MakeIoError(name_, SeekTo(n), BeyondTheEnd(size));
    }
    if (const Error err = sys::MoveTo(fd_, Offset(n))) {
      throw disk::SystemError(name_, SeekTo(n), err);
    }
    // Set only once the descriptor has moved, so a refused or failed seek leaves the position as
    // it was.
    position_ = n;
  }

  void Read(void* record) override {
    CheckOpen(N_("read"));
    size_t got = 0;
    const Error err = sys::Read(fd_, record, Bytes(), got);
    // Less than a whole record counts as a failure, even without an error from the system.
    // position_ has not advanced then, so the message names the record that failed.
    if (err == 0 && got == Bytes()) {
      ++position_;
      return;
    }
    Resync();
    throw MakeIoError(name_, Tr("read record {n}", {{"n", std::to_string(position_)}}),
                      err != 0 ? Reason(err) : Tr("unexpected end of file"), RemedyOf(err));
  }

  void Write(const void* record) override {
    CheckOpen(N_("write"));
    size_t put = 0;
    const Error err = sys::Write(fd_, record, Bytes(), put);
    if (err == 0 && put == Bytes()) {
      ++position_;
      return;
    }
    Resync();
    throw MakeIoError(name_, Tr("write record {n}", {{"n", std::to_string(position_)}}),
                      err != 0 ? Reason(err) : Tr("short write"), RemedyOf(err));
  }

  // One call for all the records, repeated only when the system does less.
  void ReadRecords(void* records, int64_t count) override {
    CheckOpen(N_("read"));
    CheckCount(count);
    if (count == 0) return;
    // Refuses a range that runs past the end before any byte is read; the loop can still meet the
    // end if the file shrinks meanwhile.
    if (Size() - position_ < count) throw PastTheEnd(position_, count);
    auto* to = static_cast<unsigned char*>(records);
    // Counts in bytes, as a call may stop inside a record: for 3 records of 4 bytes left starts at
    // 12, and a read of 5 leaves 7 to fetch at to + 5.
    for (int64_t left = count * recordSize_; left > 0;) {
      size_t got = 0;
      const Error err = sys::Read(fd_, to, static_cast<size_t>(left), got);
      if (err != 0 && Interrupted(err)) continue;
      if (err != 0 || got == 0) {
        Resync();
        throw MakeIoError(name_, RecordsOperation(RecordAccess::kRead, position_, count),
                          err != 0 ? Reason(err) : Tr("unexpected end of file"), RemedyOf(err));
      }
      to += got;
      left -= static_cast<int64_t>(got);
    }
    position_ += count;
  }

  // Has no check against the size, since writing past the end is how the file grows. When a later
  // call fails, what earlier ones wrote stays in the file; only the offset goes back to the first
  // record.
  void WriteRecords(const void* records, int64_t count) override {
    CheckOpen(N_("write"));
    CheckCount(count);
    const auto* from = static_cast<const unsigned char*>(records);
    for (int64_t left = count * recordSize_; left > 0;) {
      size_t put = 0;
      const Error err = sys::Write(fd_, from, static_cast<size_t>(left), put);
      if (err != 0 && Interrupted(err)) continue;
      if (err != 0 || put == 0) {
        Resync();
        throw MakeIoError(name_, RecordsOperation(RecordAccess::kWrite, position_, count),
                          err != 0 ? Reason(err) : Tr("short write"), RemedyOf(err));
      }
      from += put;
      left -= static_cast<int64_t>(put);
    }
    // Moves once for the whole batch, so after a failure position_ still names its first record.
    position_ += count;
  }

  // Cuts at the current position, so the caller seeks to the new end first.
  void Truncate() override {
    CheckOpen(N_("truncate"));
    if (const Error err = sys::Truncate(fd_, Offset(position_))) {
      throw SystemError(name_, Tr("truncate at record {n}", {{"n", std::to_string(position_)}}),
                        err);
    }
  }

  void Sync() override {
    CheckOpen(N_("sync"));
    if (const Error err = sys::SyncData(fd_)) throw disk::SystemError(name_, Tr("sync"), err);
    // Comes after the data: it throws if the name no longer leads to this file, and syncs the
    // directory of a new name. It clears place_.newName then, so later calls skip the directory.
    SyncName(name_, place_, fd_);
  }

  void Close() override {
    CheckOpen(N_("close"));
    const int fd = fd_;
    // Cleared before the close is tried, so that the destructor does not close the same number
    // again after a failure.
    fd_ = -1;
    if (const Error err = sys::Close(fd)) throw disk::SystemError(name_, Tr("close"), err);
  }

 private:
  int64_t Offset(int64_t n) const { return n * recordSize_; }
  size_t Bytes() const { return static_cast<size_t>(recordSize_); }

  // A partial read or write moved the offset; put it back at the position.
  void Resync() { sys::MoveTo(fd_, Offset(position_)); }

  void CheckOpen(const char* operation) const {
    if (fd_ < 0) throw MakeIoError(name_, Tr(operation), Tr("file is not open"));
  }

  std::string name_;
  FilePlace place_;
  int recordSize_;
  int fd_;
  // Counted in records; between calls the descriptor's offset is this times recordSize_.
  int64_t position_ = 0;
};

}  // namespace

std::unique_ptr<RecordFile> MakeLiteralFile(std::string name, FilePlace place, int recordSize,
                                            int fd) {
  return std::make_unique<LiteralFile>(std::move(name), std::move(place), recordSize, fd);
}

}  // namespace zhuvi::disk
