// The rollback journal's bytes: what one command's commit writes before it
// touches the files it guards (the memory's), and what the next command
// reads back.
//
// Layout; every number is unsigned and little-endian, every length and
// offset in bytes:
//
//   magic           16  "ZHUVI journal 2\n" or "ZHUVI journal 3\n"
//   files            4  1 or 2 (kMostJournalFiles), in the order the commit
//                       writes them
//   for each file:
//     name length    1  at most 64
//     name               its bytes: one of the guarded files ("arx.pas" or
//                        "fc.pas"), each named once
//     existed        1  1 when the file was there before the command, else 0
//     record size    4  the guarded file's, from 1 to 4096
//     bytes before   8  its length before the command (0 when it did not exist)
//     bytes after    8  its length once the command has written it
//     ranges         8  how many ranges of this file the table holds
//   the table: for each file in turn, each of its ranges in ascending order:
//     offset         8
//     length         8  never 0
//   head checksum    8  FNV-1a (64 bits) of every byte above, magic included
//   the data: for each file in turn, for each of its ranges:
//     the bytes the range held before, if it ends at or below the length
//     before; then the bytes it is to hold, if it ends at or below the
//     length after
//   data checksum    8  FNV-1a (64 bits, begun anew) of the data
//
// Nothing follows. The two versions differ in when the command is over. A
// journal of version 2 is the command's until it is cleared: files found
// holding every byte the command was to write are put back all the same,
// since it may have failed after writing them (and said so). Version 3 is
// written when the last file of the journal grows: the commit writes the
// last of its new records and makes that file durable in one step, after
// every other file is durable, and that step is the commit's end. Files
// holding every byte a version 3 journal says they were to hold are the
// command's, finished; the journal's clear after it is then only tidying.
//
// A file's two lengths are whole records, and neither is
// longer than 2^31 - 1 records (the memory numbers them in 32 bits).
//
// Ranges are whole records, do not overlap, and never straddle the shorter
// of the two lengths: below it a range is a change in place (both its former
// and its new bytes); beyond it, it is part of what the file grows by (new
// bytes only) or of what is cut off it (former bytes only), and those parts
// are covered whole, without a gap. Below the shorter length the commit also
// takes in the records of the last 320 bytes there (kWitnessBytes, in the
// journaled file system), changed or not. So the journal knows every byte
// the command can have changed, as it was and as it was to be, and can tell
// the files it was written for from any others (a backup put in their place).
//
// A journal cut short anywhere, with bytes after its data checksum, a
// checksum that does not match, a count of files or a name length out of
// range, or more ranges than its bytes could hold, is not whole: its writing
// never ended. One whose magic begins "ZHUVI journal " but is another
// version's, or whose head is whole but names a file not guarded or breaks
// another rule above, is whole but not ours.
//
// The head is checked before the data is read, and the data is read in
// pieces: the journal's size is fixed by its head, and memory by the piece.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zhuvi {

inline constexpr std::string_view kJournalMagic = "ZHUVI journal 2\n";
// The same layout, for a command that ends with its last write.
inline constexpr std::string_view kEndingJournalMagic = "ZHUVI journal 3\n";
// No journal names more files: the memory has two.
inline constexpr uint64_t kMostJournalFiles = 2;

struct JournalRange {
  uint64_t offset = 0;
  uint64_t length = 0;
  // Where the range's bytes lie in the journal; kNoData when it has none.
  static constexpr uint64_t kNoData = ~uint64_t{0};
  uint64_t beforeAt = kNoData;
  uint64_t afterAt = kNoData;
};

struct JournalFile {
  std::string name;
  bool existed = false;
  int recordSize = 1;
  uint64_t before = 0;  // bytes
  uint64_t after = 0;   // bytes
  std::vector<JournalRange> ranges;
};

// The bytes of a journal, wherever they are.
class JournalSource {
 public:
  virtual ~JournalSource() = default;
  virtual uint64_t Size() = 0;
  // Reads n bytes at 'at' into out; at + n <= Size(). Throws IoError.
  virtual void Read(uint64_t at, size_t n, char* out) = 0;
};

class StringJournalSource : public JournalSource {
 public:
  explicit StringJournalSource(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() override { return bytes_.size(); }
  void Read(uint64_t at, size_t n, char* out) override;

 private:
  std::string_view bytes_;
};

// A file the journal guards, and the size of its records: the caller says
// which (the memory's two); the journal knows no file of its own.
struct GuardedFile {
  std::string name;
  int recordSize = 1;
};

// The record size of name among guarded; 0 for any other name.
int RecordSizeIn(const std::vector<GuardedFile>& guarded, std::string_view name);

// What the journal's files are as far as the program may trust it.
struct ParsedJournal {
  enum Kind {
    kWhole,
    // Cut short, or its bytes do not add up: its writing never ended, so no
    // file was touched after it.
    kNotWhole,
    // Whole, but of another version of the program, or describing what this
    // program never writes.
    kNotOurs,
  } kind = kNotWhole;
  std::string why;  // kNotOurs: in the language of the messages
  // Version 3: files as the command was to leave them are its, finished.
  bool endsWithLastWrite = false;
  std::vector<JournalFile> files;
};

// Reads and checks everything but the files themselves; throws IoError only
// when the journal cannot be read. guarded are the files that the journal
// may name; any other is not ours.
ParsedJournal ParseJournal(JournalSource& source, const std::vector<GuardedFile>& guarded);

// Builds a journal, file by file, each file's ranges in ascending order.
class JournalWriter {
 public:
  void AddFile(const std::string& name, bool existed, int recordSize, uint64_t before,
               uint64_t after);
  // A range of the last file added; before is empty beyond the length
  // before, after beyond the length after.
  void AddRange(uint64_t offset, std::string_view before, std::string_view after);
  // The same, the bytes written by the caller where this returns: length
  // bytes as before (when hasBefore), then length bytes as after (when
  // hasAfter). Valid until the next call.
  char* AddRange(uint64_t offset, uint64_t length, bool hasBefore, bool hasAfter);
  // Room for this many bytes of ranges and a head of a few dozen ranges, so
  // that a large journal is not moved as it grows.
  void Reserve(size_t bytes) { data_.reserve(bytes + 1024); }
  // endsWithLastWrite: version 3, for a commit that ends with the durable
  // write of the last file's last records; else version 2.
  // Once: the ranges' bytes are moved into what it returns.
  std::string Finish(bool endsWithLastWrite = false);

 private:
  std::vector<JournalFile> files_;
  // Every file's ranges' bytes, file after file, as the journal holds them.
  std::string data_;
};

// FNV-1a, 64 bits, continued from h.
uint64_t JournalChecksum(std::string_view bytes, uint64_t h = 0xcbf29ce484222325ULL);

}  // namespace zhuvi
