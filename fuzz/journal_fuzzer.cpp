// Fuzzes what a command does with a journal it finds beside the memory's
// files: any journal bytes, any files, a lock to read or to write, a folder
// that may or may not be written.
//
// Input: one byte of switches (bit 0: the lock is taken to write; bit 1: the
// files may not be written; bit 2: the journal is built from the input's
// fields by the program's own writer, so that the fuzzer reaches what lies
// behind the checksums, else it is the input's bytes as they are), then a
// 16-bit little-endian length and that many archive bytes, the same for the
// index, then the journal.
//
// Findings: a crash, a sanitizer report, a hang, an error that is not an
// IoError with a clear message, and a broken promise: files written from a
// journal that was not whole or not written for them, a journal kept in its
// place after a command that could write, a playback that does not leave the
// files as they were before (as the journal says), or a reader that may not
// write seeing other bytes than the playback would leave.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "memory/engine_state.h"
#include "memory/phrase_memory.h"
#include "storage/journal/format.h"
#include "storage/journal/journaled_file_system.h"
#include "storage/journal/playback.h"
#include "testing/memory_file_system.h"
#include "testing/read_only_file_system.h"

namespace zhuvi {
namespace {

using fuzz::Finding;
using fuzz::Input;

// The files the journal guards, as the memory names them: the archive, then
// the index.
const std::vector<GuardedFile>& Guarded() {
  static const std::vector<GuardedFile> files = JournaledMemoryFiles();
  return files;
}

// A journal of the program's own writer, its fields from the input: mostly
// sensible, now and then not.
std::string BuiltJournal(Input& in) {
  JournalWriter writer;
  const int files = 1 + (in.Byte() & 1);
  for (int f = 0; f < files; ++f) {
    const uint8_t pick = in.Byte();
    const GuardedFile& file = Guarded()[pick & 1];
    const int size = file.recordSize;
    const uint64_t before = uint64_t{in.Word()} % 512 * static_cast<uint64_t>(size);
    const uint64_t after = uint64_t{in.Word()} % 512 * static_cast<uint64_t>(size);
    writer.AddFile(file.name, (pick & 2) == 0, size, (pick & 2) == 0 ? before : 0, after);
    const int ranges = in.Byte() % 4;
    for (int r = 0; r < ranges; ++r) {
      const uint64_t offset = uint64_t{in.Word()} % 512 * static_cast<uint64_t>(size);
      const size_t length = static_cast<size_t>(1 + in.Byte() % 8) * static_cast<size_t>(size);
      const uint8_t sides = in.Byte();
      const std::string was = (sides & 1) ? in.Bytes(length) : "";
      const std::string is = (sides & 2) ? in.Bytes(length) : "";
      if (was.size() != is.size() && !was.empty() && !is.empty()) continue;
      writer.AddRange(offset, was, is);
    }
  }
  return writer.Finish((in.Byte() & 1) != 0);
}

std::map<std::string, std::string> Memory(MemoryFileSystem& fs) {
  std::map<std::string, std::string> files;
  for (const GuardedFile& file : Guarded()) {
    if (fs.Exists(file.name)) files[file.name] = fs.Contents(file.name);
  }
  return files;
}

// A file as a reader sees it through the journal; unset when it is missing.
std::optional<std::string> SeenThrough(JournaledFileSystem& fs, const std::string& name,
                                       int recordSize) {
  if (!fs.Exists(name)) return std::nullopt;
  const auto file = fs.Open(name, recordSize);
  std::string bytes(static_cast<size_t>(file->Size() * recordSize), '\0');
  file->ReadRecords(bytes.data(), file->Size());
  file->Close();
  return bytes;
}

}  // namespace
}  // namespace zhuvi

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zhuvi;
  Input in(data, size);
  const uint8_t switches = in.Byte();
  const bool writer = (switches & 1) != 0;
  const bool protect = (switches & 2) != 0;
  MemoryFileSystem disk;
  const std::string arx = in.Bytes(in.Word());
  const std::string fc = in.Bytes(in.Word());
  if (!arx.empty()) disk.SetContents(kArchiveFileName, arx);
  if (!fc.empty()) disk.SetContents(kIndexFileName, fc);
  const std::string journal = (switches & 4) ? BuiltJournal(in) : in.Rest();
  disk.SetContents(JournaledFileSystem::kJournalFileName, journal);
  const std::map<std::string, std::string> before = Memory(disk);

  // What the journal is, told apart by the same rules the lock follows.
  StringJournalSource source(journal);
  const ParsedJournal parsed = ParseJournal(source, Guarded());
  FilesBesideJournal beside;
  if (parsed.kind == ParsedJournal::kWhole) beside = ExamineFiles(disk, parsed.files, source, parsed.endsWithLastWrite);
  const bool playsBack =
      parsed.kind == ParsedJournal::kWhole && beside.state == FilesBesideJournal::kBetween;
  std::map<std::string, std::string> putBack = before;
  if (playsBack) {
    MemoryFileSystem copy;
    for (const auto& [name, bytes] : before) copy.SetContents(name, bytes);
    PutFilesBack(copy, parsed.files, source);
    if (ExamineFiles(copy, parsed.files, source, parsed.endsWithLastWrite).state !=
        FilesBesideJournal::kBefore) {
      Finding("a playback left the files otherwise than they were before");
    }
    putBack = Memory(copy);
  }

  ReadOnlyFileSystem readOnly(disk);
  FileSystem& base = protect ? static_cast<FileSystem&>(readOnly) : disk;
  JournaledFileSystem fs(base, Guarded());
  try {
    const auto lock = fs.LockMemory(writer ? LockMode::kExclusive : LockMode::kShared);
    if (!protect) {
      if (JournaledFileSystem::JournalPending(disk)) Finding("a journal left in place");
      if (Memory(disk) != putBack) Finding("the files are not what the playback gives");
    } else {
      if (Memory(disk) != before) Finding("a file changed that may not be written");
      for (const auto& [name, size] : Guarded()) {
        const auto it = putBack.find(name);
        std::optional<std::string> expected;
        if (it != putBack.end()) expected = it->second;
        // Only whole records are read.
        if (expected) expected->resize(expected->size() / static_cast<size_t>(size) * size);
        if (SeenThrough(fs, name, size) != expected) {
          Finding("a reader sees other bytes than the playback gives", name);
        }
      }
    }
  } catch (const IoError& error) {
    const std::string message = error.what();
    if (message.empty() || message.find(": ") == std::string::npos) {
      Finding("an unclear message", message);
    }
    if (!protect) Finding("a lock on a working disk failed", message);
    if (!writer) Finding("a reader refused", message);
    if (Memory(disk) != before) Finding("a failed lock changed a file");
  } catch (const std::exception& error) {
    Finding("not an IoError", error.what());
  }
  return 0;
}
