#include "storage/journal/playback.h"

#include <algorithm>
#include <memory>

#include "i18n/messages.h"

namespace zhuvi {
namespace {

constexpr uint64_t kPiece = 64 * 1024;

// One file against its part of the journal. A byte the command changed in
// place holds its former or its new value; a byte it added holds the new
// value, or nothing yet (zero: the disk kept the length but not the write);
// a byte it cut off holds its former value.
struct FileCheck {
  bool before = true;
  bool after = false;  // every byte as the command was to leave it
  std::string why;
};

FileCheck CheckFile(FileSystem& fs, const JournalFile& file, JournalSource& journal) {
  FileCheck check;
  if (!fs.Exists(file.name)) {
    if (!file.existed) return check;
    check.why = Tr("{file} is missing", {{"file", file.name}});
    return check;
  }
  const std::unique_ptr<RecordFile> now = fs.OpenForReading(file.name, 1);
  const auto length = static_cast<uint64_t>(now->Size());
  if (!file.existed) check.before = false;
  const uint64_t low = std::min(file.before, file.after);
  const uint64_t high = std::max(file.before, file.after);
  if (length < low || length > high) {
    check.why = Tr("{file} is {n} bytes long, which the command could not have left",
                   {{"file", file.name}, {"n", std::to_string(length)}});
    return check;
  }
  if (length != file.before) check.before = false;
  check.after = length == file.after;
  std::string was, is, found;
  for (const JournalRange& range : file.ranges) {
    const uint64_t end = std::min(range.offset + range.length, length);
    for (uint64_t at = range.offset; at < end; at += kPiece) {
      const uint64_t n = std::min(kPiece, end - at);
      const uint64_t into = at - range.offset;
      found.resize(static_cast<size_t>(n));
      now->Seek(static_cast<int64_t>(at));
      now->ReadRecords(found.data(), static_cast<int64_t>(n));
      const bool hasBefore = range.beforeAt != JournalRange::kNoData;
      const bool hasAfter = range.afterAt != JournalRange::kNoData;
      if (hasBefore) {
        was.resize(found.size());
        journal.Read(range.beforeAt + into, was.size(), was.data());
      }
      if (hasAfter) {
        is.resize(found.size());
        journal.Read(range.afterAt + into, is.size(), is.data());
      }
      for (size_t i = 0; i < found.size(); ++i) {
        const bool asBefore = hasBefore && found[i] == was[i];
        const bool asAfter = hasAfter && found[i] == is[i];
        // Only where the file grows may a byte be still unwritten.
        const bool unwritten = !hasBefore && found[i] == '\0';
        if (!asBefore && !asAfter && !unwritten) {
          check.why =
              Tr("{file} holds at byte {offset} what the command neither found nor wrote "
                 "there",
                 {{"file", file.name}, {"offset", std::to_string(at + i)}});
          return check;
        }
        check.before = check.before && asBefore;
        check.after = check.after && asAfter;
      }
    }
  }
  now->Close();
  return check;
}

}  // namespace

FilesBesideJournal ExamineFiles(FileSystem& fs, const std::vector<JournalFile>& files,
                                JournalSource& journal, bool endsWithLastWrite) {
  FilesBesideJournal result;
  bool before = true;
  bool after = true;
  for (const JournalFile& file : files) {
    const FileCheck check = CheckFile(fs, file, journal);
    if (!check.why.empty()) {
      result.state = FilesBesideJournal::kForeign;
      result.why = check.why;
      return result;
    }
    before = before && check.before;
    after = after && check.after;
  }
  if (before) {
    result.state = FilesBesideJournal::kBefore;
  } else if (after && endsWithLastWrite) {
    result.state = FilesBesideJournal::kFinished;
  } else {
    result.state = FilesBesideJournal::kBetween;
  }
  return result;
}

void PutFilesBack(FileSystem& fs, const std::vector<JournalFile>& files, JournalSource& journal) {
  std::vector<std::unique_ptr<RecordFile>> opened(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].existed) opened[i] = fs.Open(files[i].name, 1);
  }
  std::string bytes;
  for (size_t i = 0; i < files.size(); ++i) {
    const JournalFile& file = files[i];
    if (!file.existed) {
      // Only a file the command made goes; whatever else holds the name
      // (a directory that stopped it) was never the command's.
      if (fs.Exists(file.name)) fs.Remove(file.name);
      continue;
    }
    RecordFile& now = *opened[i];
    for (const JournalRange& range : file.ranges) {
      if (range.beforeAt == JournalRange::kNoData) continue;
      for (uint64_t into = 0; into < range.length; into += kPiece) {
        bytes.resize(static_cast<size_t>(std::min(kPiece, range.length - into)));
        journal.Read(range.beforeAt + into, bytes.size(), bytes.data());
        // Ranges come in ascending order and cover what was cut off whole,
        // so each one starts within what the file holds by then.
        now.Seek(static_cast<int64_t>(range.offset + into));
        now.WriteRecords(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
    }
    if (static_cast<uint64_t>(now.Size()) > file.before) {
      now.Seek(static_cast<int64_t>(file.before));
      now.Truncate();
    }
    now.Sync();
    now.Close();
  }
}

}  // namespace zhuvi
