/*
 * Supplies the default behaviour that file back-ends inherit and the wording of their errors. The
 * bulk reads and writes are built from a back-end's own single-record calls, with the position put
 * back on failure, and the size queries are built from opening a file and asking it. The error
 * helpers return their exceptions rather than throw them, so the caller decides when to throw.
 */
#include "storage/file_system.h"

#include "i18n/messages.h"

namespace zhuvi {

IoError MakeIoError(const std::string& file, const std::string& operation,
                    const std::string& reason, Remedy remedy) {
  return IoError(Tr("{file}: {operation}: {reason}",
                    {{"file", file}, {"operation", operation}, {"reason", reason}}),
                 remedy);
}

int64_t FileSystem::ByteSize(const std::string& name) {
  // A record size of 1 makes the count of records a count of bytes.
  return Exists(name) ? ReadableSize(name, 1) : -1;
}

int64_t FileSystem::ReadableSize(const std::string& name, int recordSize) {
  const std::unique_ptr<RecordFile> file = OpenForReading(name, recordSize);
  const int64_t size = file->Size();
  // Closed explicitly because the destructor would swallow an error that Close throws; the size is
  // taken first, as no call may follow Close.
  file->Close();
  return size;
}

std::string BeyondTheEnd(int64_t records) {
  return TrN("beyond the end of the file ({n} record)", "beyond the end of the file ({n} records)",
             records);
}

std::string HardLinkReason() {
  return Tr(
      "the file has another name as well (a hard link), and writing it would change that other "
      "file too, so it was not written; make it a file of its own, for instance by copying it and "
      "putting the copy in its place");
}

std::string RecordsOperation(RecordAccess access, int64_t first, int64_t count) {
  const bool write = access == RecordAccess::kWrite;
  if (count == 1) {
    return Tr(write ? N_("write record {n}") : N_("read record {n}"),
              {{"n", std::to_string(first)}});
  }
  // The last record is inclusive: first 12 and count 4 give "12 to 15".
  return Tr(write ? N_("write records {first} to {last}") : N_("read records {first} to {last}"),
            {{"first", std::to_string(first)}, {"last", std::to_string(first + count - 1)}});
}

void RecordFile::NegativeCount() const {
  throw std::invalid_argument(Name() + ": a negative count of records");
}

IoError RecordFile::PastTheEnd(int64_t first, int64_t count) const {
  return MakeIoError(Name(), RecordsOperation(RecordAccess::kRead, first, count),
                     Tr("unexpected end of file"));
}

void RecordFile::ReadRecords(void* records, int64_t count) {
  CheckCount(count);
  if (count == 0) return;
  const int64_t from = Position();
  // Checked before the first Read, so a short file leaves the buffer untouched: with 5 records,
  // position 4 and count 2, 1 < 2 throws. Subtracting also avoids the overflow that from + count
  // could reach.
  if (Size() - from < count) throw PastTheEnd(from, count);
  auto* to = static_cast<unsigned char*>(records);
  try {
    for (int64_t i = 0; i < count; ++i, to += RecordSize()) Read(to);
  } catch (const IoError&) {
    try {
      Seek(from);
    } catch (const IoError&) {
      // The first failure is the one to report.
    }
    // Rethrows the failure of the Read, even when the Seek above threw one of its own.
    throw;
  }
}

void RecordFile::WriteRecords(const void* records, int64_t count) {
  CheckCount(count);
  const int64_t from = Position();
  const auto* bytes = static_cast<const unsigned char*>(records);
  try {
    for (int64_t i = 0; i < count; ++i, bytes += RecordSize()) Write(bytes);
  } catch (const IoError&) {
    // Only the position is restored; records written before the failure stay in the file.
    try {
      Seek(from);
    } catch (const IoError&) {
      // The first failure is the one to report.
    }
    throw;
  }
}

void RecordFile::WriteRecordsAndEnd(const void* records, int64_t count, RecordFile& journal,
                                    int64_t kept) {
  // Outside the try, so a failed write or sync reaches the caller before the journal is touched.
  WriteRecords(records, count);
  Sync();
  try {
    journal.Seek(kept);
    journal.Truncate();
  } catch (const IoError&) {
    // The commit is over; the next lock finds its files finished.
  }
}

MemoryInUse MemoryInUseError(const std::string& where, const std::string& holder) {
  std::string reason = where.empty() ? Tr("the memory is in use by another program")
                                     : Tr("the memory in {directory} is in use by another program",
                                          {{"directory", where}});
  // Each step wraps the reason built so far, so the holder stands in parentheses ahead of the
  // advice to try again.
  if (!holder.empty()) reason = Tr("{reason} ({holder})", {{"reason", reason}, {"holder", holder}});
  const IoError error = MakeIoError(
      "arx.pas", Tr("lock"),
      Tr("{reason}; nothing was changed, try again once it has finished", {{"reason", reason}}),
      Remedy::kWaitForOther);
  return MemoryInUse(error, holder);
}

}  // namespace zhuvi
