// The journal that makes a command all or nothing: what a commit leaves in
// the files, what the next command does with a journal it finds, and how a
// journal that is not whole, or not ours, is told apart.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "storage/journal/format.h"
#include "support/test_support.h"
#include "testing/read_only_file_system.h"

namespace zhuvi::test {
namespace {

constexpr const char* kJournal = JournaledFileSystem::kJournalFileName;

// A memory of an archive and an index to change.
struct Memory {
  MemoryFileSystem files;
  Memory() {
    files.SetContents(kArchiveFileName, Header() + "\x01one\x01two");
    files.SetContents(kIndexFileName, std::string(3 * kIndexNodeSize, 'i'));
  }
};

// Appends to the archive and overwrites record 1 of the index, through fs.
void Change(FileSystem& fs) {
  auto arx = fs.Open(kArchiveFileName, 1);
  arx->Seek(arx->Size());
  for (const char c : std::string("\x01three")) arx->Write(&c);
  arx->Close();
  auto fc = fs.Open(kIndexFileName, kIndexNodeSize);
  fc->Seek(1);
  fc->Write(std::string(kIndexNodeSize, 'N').data());
  fc->Close();
}

// The journal a commit of Change writes, as it stands on the disk when the
// first write into the files begins.
std::string JournalOfChange() {
  Memory m;
  FaultInjectingFileSystem disk(m.files);
  std::string journalBytes;
  disk.SetTrace([&](const std::string& file, FaultInjectingFileSystem::Call call) {
    if (file != kJournal && call == FaultInjectingFileSystem::Call::kWrite &&
        journalBytes.empty()) {
      journalBytes = m.files.Contents(kJournal);
    }
  });
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  const auto lock = journal.LockMemory(LockMode::kExclusive);
  Change(journal);
  journal.Commit();
  EXPECT_FALSE(journalBytes.empty());
  return journalBytes;
}

TEST(Journal, WritesReachTheFilesOnlyAtTheCommit) {
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  const std::string fc = m.files.Contents(kIndexFileName);
  JournaledFileSystem journal(m.files, JournaledMemoryFiles());
  {
    const auto lock = journal.LockMemory(LockMode::kExclusive);
    EXPECT_EQ(journal.ReadableSize(kArchiveFileName, 1), static_cast<int64_t>(arx.size()));
    Change(journal);
    // Read back through the journal, not yet on the disk.
    auto reread = journal.Open(kArchiveFileName, 1);
    EXPECT_EQ(reread->Size(), static_cast<int64_t>(arx.size() + 6));
    reread->Close();
    // A look sees them as an open does.
    EXPECT_EQ(journal.ReadableSize(kArchiveFileName, 1), static_cast<int64_t>(arx.size() + 6));
    EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
    EXPECT_EQ(m.files.Contents(kIndexFileName), fc);
  }  // released without a commit: forgotten
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
  {
    const auto lock = journal.LockMemory(LockMode::kExclusive);
    Change(journal);
    journal.Commit();
  }
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx + "\x01three");
  EXPECT_EQ(m.files.Contents(kIndexFileName), fc.substr(0, kIndexNodeSize) +
                                                  std::string(kIndexNodeSize, 'N') +
                                                  fc.substr(2 * kIndexNodeSize));
  EXPECT_FALSE(JournaledFileSystem::JournalPending(m.files));
}

// The files it guards are the ones its caller names, with their record
// sizes: those wait for the commit, any other is written at once, and a
// journal naming a file it does not guard is not its own.
TEST(Journal, GuardsOnlyTheFilesItIsGiven) {
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  m.files.SetContents("other.dat", "abcdefgh");
  JournaledFileSystem journal(m.files, {{"other.dat", 4}});
  EXPECT_EQ(journal.RecordSizeOf("other.dat"), 4);
  EXPECT_EQ(journal.RecordSizeOf(kArchiveFileName), 0);
  {
    const auto lock = journal.LockMemory(LockMode::kExclusive);
    auto other = journal.Open("other.dat", 4);
    other->Seek(1);
    other->Write("WXYZ");
    other->Close();
    auto archive = journal.Open(kArchiveFileName, 1);
    archive->Seek(archive->Size());
    archive->Write("X");
    archive->Close();
    EXPECT_EQ(m.files.Contents("other.dat"), "abcdefgh");
    EXPECT_EQ(m.files.Contents(kArchiveFileName), arx + "X");
    journal.Commit();
  }
  EXPECT_EQ(m.files.Contents("other.dat"), "abcdWXYZ");

  // The memory's own journal, met by one guarding other files.
  m.files.SetContents(kJournal, JournalOfChange());
  JournaledFileSystem stranger(m.files, {{"other.dat", 4}});
  { const auto lock = stranger.LockMemory(LockMode::kExclusive); }
  EXPECT_FALSE(m.files.Exists(kJournal));
  EXPECT_TRUE(m.files.Exists(JournaledFileSystem::RefusedJournalName(1)));
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx + "X");
}

// A nested lock's writes are undone when it ends without a commit, and kept
// for the outer commit when it commits.
TEST(Journal, NestedLocksKeepOrForgetTheirOwnWrites) {
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  JournaledFileSystem journal(m.files, JournaledMemoryFiles());
  {
    const auto outer = journal.LockMemory(LockMode::kExclusive);
    {
      const auto inner = journal.LockMemory(LockMode::kExclusive);
      Change(journal);
      journal.Commit();  // kept for the outer commit
    }
    {
      const auto inner = journal.LockMemory(LockMode::kExclusive);
      auto file = journal.Open(kArchiveFileName, 1);
      file->Seek(file->Size());
      file->Write("X");
      file->Seek(3);
      file->Truncate();
      file->Close();
    }  // no commit: the append and the cut are undone
    EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
    journal.Commit();
  }
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx + "\x01three");
}

// The next command plays a whole journal back, whichever program runs it,
// and a reader takes the memory alone to do so.
TEST(Journal, TheNextCommandPlaysAWholeJournalBack) {
  const std::string journalBytes = JournalOfChange();
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  const std::string fc = m.files.Contents(kIndexFileName);
  // The files as a crash in the middle of the writes left them.
  m.files.SetContents(kArchiveFileName, arx + "\x01thr");
  m.files.SetContents(kIndexFileName, fc.substr(0, 25) + "NNNNN" + fc.substr(30));
  m.files.SetContents(kJournal, journalBytes);
  JournaledFileSystem journal(m.files, JournaledMemoryFiles());
  { const auto lock = journal.LockMemory(LockMode::kShared); }
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
  EXPECT_EQ(m.files.Contents(kIndexFileName), fc);
  EXPECT_FALSE(JournaledFileSystem::JournalPending(m.files));
}

// A journal that is not whole was cut short before any file was touched: it
// is dropped, and the notice says so. One that is whole but of another
// version, or that describes what the program never writes, is kept aside
// and the files are used as they are.
struct Crafted {
  std::string name = kArchiveFileName;
  bool existed = true;
  int recordSize = 1;
  uint64_t before = 0, after = 0;
  std::vector<std::pair<uint64_t, std::pair<std::string, std::string>>> ranges;
};

std::string Craft(const std::vector<Crafted>& files) {
  JournalWriter writer;
  for (const Crafted& f : files) {
    writer.AddFile(f.name, f.existed, f.recordSize, f.before, f.after);
    for (const auto& [offset, sides] : f.ranges) writer.AddRange(offset, sides.first, sides.second);
  }
  return writer.Finish();
}

std::string LockError(JournaledFileSystem& journal, LockMode mode = LockMode::kShared) {
  return ErrorOf([&] { const auto lock = journal.LockMemory(mode); });
}

TEST(Journal, PartialJournalsAreDroppedAndForeignOnesKeptAside) {
  const std::string whole = JournalOfChange();
  std::string otherVersion = whole;
  otherVersion[kJournalMagic.size() - 2] = '7';
  const uint64_t arxSize = Memory().files.Contents(kArchiveFileName).size();
  Crafted wrapping;
  wrapping.before = wrapping.after = arxSize;
  wrapping.ranges = {{~uint64_t{0} - 1, {"ab", "cd"}}};  // offset + length wraps past 2^64
  Crafted huge;
  huge.before = arxSize;
  huge.after = uint64_t{1} << 40;  // more than a 32-bit archive can hold
  Crafted stranger;
  stranger.name = "../x.pas";
  struct Case {
    const char* name;
    std::string bytes;
    bool keptAside;
  } cases[] = {
      {"cut in the middle", whole.substr(0, whole.size() / 2), false},
      {"cut before its checksum", whole.substr(0, whole.size() - 8), false},
      {"a byte of its data changed",
       whole.substr(0, whole.size() - 12) + "?" + whole.substr(whole.size() - 11), false},
      {"a byte of its head changed", whole.substr(0, 30) + "?" + whole.substr(31), false},
      {"longer than its head says", whole + std::string(4096, '\0'), false},
      {"not a journal at all", "hello, world\n", false},
      {"zeros", std::string(1 << 16, '\0'), false},
      {"another version", otherVersion, true},
      {"names a file that is not the memory's", Craft({stranger}), true},
      {"a range that wraps", Craft({wrapping}), true},
      {"a file longer than any", Craft({huge}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m;
    const std::string arx = m.files.Contents(kArchiveFileName);
    m.files.SetContents(kArchiveFileName, arx + "kept");
    m.files.SetContents(kJournal, c.bytes);
    JournaledFileSystem journal(m.files, JournaledMemoryFiles());
    EXPECT_EQ(LockError(journal), "");
    EXPECT_EQ(m.files.Contents(kArchiveFileName), arx + "kept");
    EXPECT_FALSE(m.files.Exists(kJournal));
    const std::vector<std::string> notices = journal.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    if (c.keptAside) {
      EXPECT_EQ(m.files.Contents("zhuvi.journal.refused"), c.bytes);
      EXPECT_NE(notices[0].find("it is kept as zhuvi.journal.refused"), std::string::npos)
          << notices[0];
    } else {
      EXPECT_FALSE(m.files.Exists("zhuvi.journal.refused"));
      EXPECT_NE(notices[0].find("it was not whole"), std::string::npos) << notices[0];
    }
  }
}

// The same journal in version 2, as a commit that ends with the journal's
// durable clear writes it (and every commit of earlier programs did).
std::string AsVersion2(const std::string& journal) {
  StringJournalSource source(journal);
  const ParsedJournal parsed = ParseJournal(source, JournaledMemoryFiles());
  EXPECT_EQ(parsed.kind, ParsedJournal::kWhole);
  JournalWriter writer;
  auto side = [&](uint64_t at, uint64_t length) {
    return at == JournalRange::kNoData ? std::string() : journal.substr(at, length);
  };
  for (const JournalFile& f : parsed.files) {
    writer.AddFile(f.name, f.existed, f.recordSize, f.before, f.after);
    for (const JournalRange& r : f.ranges) {
      writer.AddRange(r.offset, side(r.beforeAt, r.length), side(r.afterAt, r.length));
    }
  }
  return writer.Finish(false);
}

// The files a crash left next to its journal, and files that a person put in
// their place afterwards: the first are put back (or kept, when every write
// of a commit that ends with its last write had landed), the others never
// written.
TEST(Journal, OnlyTheFilesItWasWrittenForArePutBack) {
  const std::string journalBytes = JournalOfChange();
  ASSERT_TRUE(journalBytes.starts_with(kEndingJournalMagic));
  const Memory fresh;
  const std::string arx = fresh.files.Contents(kArchiveFileName);
  const std::string fc = fresh.files.Contents(kIndexFileName);
  const std::string newNode(kIndexNodeSize, 'N');
  const std::string fcAfter =
      fc.substr(0, kIndexNodeSize) + newNode + fc.substr(2 * kIndexNodeSize);
  enum Outcome { kPutBack, kFinished, kKeptAside };
  struct Case {
    const char* name;
    std::string arx, fc;  // empty: no such file
    Outcome outcome;
    bool version2 = false;
  } cases[] = {
      {"untouched", arx, fc, kPutBack},
      {"the archive grown, the index not yet", arx + "\x01thr", fc, kPutBack},
      {"the index written, the archive not yet", arx, fcAfter, kPutBack},
      {"grown by a write the disk did not keep", arx + std::string(6, '\0'), fcAfter, kPutBack},
      {"both written whole: the commit's end had landed", arx + "\x01three", fcAfter, kFinished},
      {"both written whole, by a commit that ends with the clear", arx + "\x01three", fcAfter,
       kPutBack, true},
      {"the index written, by a commit that ends with the clear", arx, fcAfter, kPutBack, true},
      {"half a record of the index", arx, fc.substr(0, 25) + "NNNNN" + fc.substr(30), kPutBack},
      {"an older backup", arx.substr(0, arx.size() - 4), fc, kKeptAside},
      {"another memory of the same length", arx.substr(0, arx.size() - 3) + "TWO", fc,
       kKeptAside},
      {"a newer backup", arx + "\x01three\x01four", fcAfter, kKeptAside},
      {"a newer backup, by a commit that ends with the clear", arx + "\x01three\x01four",
       fcAfter, kKeptAside, true},
      {"an index of another memory", arx, fc.substr(0, kIndexNodeSize) + std::string(40, 'x'),
       kKeptAside},
      {"the index left out", arx + "\x01th", "", kKeptAside},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.SetContents(kArchiveFileName, c.arx);
    if (!c.fc.empty()) files.SetContents(kIndexFileName, c.fc);
    const std::string bytes = c.version2 ? AsVersion2(journalBytes) : journalBytes;
    files.SetContents(kJournal, bytes);
    JournaledFileSystem journal(files, JournaledMemoryFiles());
    EXPECT_EQ(LockError(journal), "");
    EXPECT_FALSE(files.Exists(kJournal));
    const std::vector<std::string> notices = journal.TakeNotices();
    if (c.outcome == kPutBack) {
      EXPECT_EQ(files.Contents(kArchiveFileName), arx);
      EXPECT_EQ(files.Contents(kIndexFileName), fc);
      EXPECT_TRUE(notices.empty());
    } else if (c.outcome == kFinished) {
      // Only the journal's clear was lost: the files are the command's.
      EXPECT_EQ(files.Contents(kArchiveFileName), c.arx);
      EXPECT_EQ(files.Contents(kIndexFileName), c.fc);
      EXPECT_TRUE(notices.empty());
      EXPECT_FALSE(files.Exists("zhuvi.journal.refused"));
    } else {
      EXPECT_EQ(files.Contents(kArchiveFileName), c.arx);
      EXPECT_EQ(files.Exists(kIndexFileName), !c.fc.empty());
      if (!c.fc.empty()) {
        EXPECT_EQ(files.Contents(kIndexFileName), c.fc);
      }
      EXPECT_EQ(files.Contents("zhuvi.journal.refused"), bytes);
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find("it was not written for the files beside it"), std::string::npos)
          << notices[0];
    }
  }
}

// The first command into an empty folder made both files: its journal says
// they were not there. Files restored in their place are not removed.
TEST(Journal, FilesItDidNotMakeAreNotRemoved) {
  Memory made;  // the command's own files, as it was to leave them
  const std::string arx = made.files.Contents(kArchiveFileName);
  const std::string fc = made.files.Contents(kIndexFileName);
  Crafted madeArx{kArchiveFileName, false, 1, 0, arx.size(), {{0, {"", arx}}}};
  Crafted madeFc{kIndexFileName, false, kIndexNodeSize, 0, fc.size(), {{0, {"", fc}}}};
  const std::string journalBytes = Craft({madeFc, madeArx});
  // Its own half-made files go.
  {
    MemoryFileSystem files;
    files.SetContents(kIndexFileName, fc.substr(0, 2 * kIndexNodeSize));
    files.SetContents(kJournal, journalBytes);
    JournaledFileSystem journal(files, JournaledMemoryFiles());
    EXPECT_EQ(LockError(journal), "");
    EXPECT_FALSE(files.Exists(kIndexFileName));
    EXPECT_FALSE(files.Exists(kArchiveFileName));
  }
  // A backup stays, and so does the journal, aside; a second one goes
  // beside the first.
  MemoryFileSystem files;
  const std::string backup = Header() + "\x01mine\x01yours";
  files.SetContents(kArchiveFileName, backup);
  files.SetContents(kIndexFileName, std::string(3 * kIndexNodeSize, 'b'));
  for (const char* aside : {"zhuvi.journal.refused", "zhuvi.journal.refused.2"}) {
    files.SetContents(kJournal, journalBytes);
    JournaledFileSystem journal(files, JournaledMemoryFiles());
    EXPECT_EQ(LockError(journal), "");
    EXPECT_EQ(files.Contents(kArchiveFileName), backup);
    EXPECT_TRUE(files.Exists(aside)) << aside;
  }
  EXPECT_EQ(JournaledFileSystem::RefusedJournals(files),
            (std::vector<std::string>{"zhuvi.journal.refused", "zhuvi.journal.refused.2"}));
}

// A file's whole contents, read through fs.
std::string ReadAll(FileSystem& fs, const std::string& name, int recordSize) {
  const auto file = fs.Open(name, recordSize);
  std::string bytes(static_cast<size_t>(file->Size() * recordSize), '\0');
  file->ReadRecords(bytes.data(), file->Size());
  file->Close();
  return bytes;
}

// The journal's file stays between commands, cleared (cut to its first
// byte), and later commits write and clear it in place: neither made nor
// removed, so no sync of the folder. A commit where a file grows clears it
// within the step that ends the commit, with no sync of its own. A cleared or
// empty journal is none: a lock over it finds nothing to say or to do.
TEST(Journal, StaysEmptyBetweenCommitsAndIsWrittenInPlace) {
  Memory m;
  FaultInjectingFileSystem disk(m.files);
  std::vector<std::string> journalCalls;
  disk.SetTrace([&](const std::string& file, FaultInjectingFileSystem::Call call) {
    if (file == kJournal) journalCalls.push_back(FaultInjectingFileSystem::CallName(call));
  });
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  std::string arx = m.files.Contents(kArchiveFileName);
  for (int commit = 0; commit < 3; ++commit) {
    SCOPED_TRACE("commit " + std::to_string(commit));
    journalCalls.clear();
    {
      const auto lock = journal.LockMemory(LockMode::kExclusive);
      Change(journal);
      journal.Commit();
    }
    arx += "\x01three";
    EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
    EXPECT_TRUE(m.files.Exists(kJournal));
    EXPECT_EQ(m.files.Contents(kJournal), kJournalMagic.substr(0, 1));  // cleared
    EXPECT_FALSE(JournaledFileSystem::JournalPending(m.files));
    EXPECT_EQ(journal.TakeNotices(), std::vector<std::string>{});
    // The look at the lock, the look at the commit, then the journal written
    // and synced; its clear is the archive's to make.
    const std::vector<std::string> made{"exists", "exists", "create", "write",
                                        "size",   "sync",   "close"};
    const std::vector<std::string> inPlace{"exists", "exists", "open", "write",
                                           "size",   "sync",   "close"};
    EXPECT_EQ(journalCalls, commit == 0 ? made : inPlace);
  }
  // Left empty, or of one byte, by something else, it is still none.
  m.files.SetContents(kJournal, "");
  EXPECT_FALSE(JournaledFileSystem::JournalPending(m.files));
  m.files.SetContents(kJournal, "x");
  const std::string fc = m.files.Contents(kIndexFileName);
  EXPECT_EQ(LockError(journal, LockMode::kExclusive), "");
  EXPECT_EQ(journal.TakeNotices(), std::vector<std::string>{});
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
  EXPECT_EQ(m.files.Contents(kIndexFileName), fc);
  EXPECT_TRUE(m.files.Exists(kJournal));
}

// A commit where no file grows has no last write to end with: it ends when
// the journal's clear is durable, and its journal says so (version 2).
TEST(Journal, ACommitWhereNoFileGrowsEndsWithTheDurableClear) {
  Memory m;
  FaultInjectingFileSystem disk(m.files);
  std::string journalBytes;
  std::vector<std::string> journalCalls;
  disk.SetTrace([&](const std::string& file, FaultInjectingFileSystem::Call call) {
    if (file == kJournal) journalCalls.push_back(FaultInjectingFileSystem::CallName(call));
    if (file != kJournal && call == FaultInjectingFileSystem::Call::kWrite &&
        journalBytes.empty()) {
      journalBytes = m.files.Contents(kJournal);
    }
  });
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  {
    const auto lock = journal.LockMemory(LockMode::kExclusive);
    auto fc = journal.Open(kIndexFileName, kIndexNodeSize);
    fc->Seek(2);
    fc->Write(std::string(kIndexNodeSize, 'N').data());
    fc->Close();
    journal.Commit();
  }
  EXPECT_TRUE(journalBytes.starts_with(kJournalMagic)) << journalBytes.substr(0, 16);
  EXPECT_EQ(journalCalls, (std::vector<std::string>{"exists", "exists", "create", "write", "size",
                                                    "sync", "truncate", "close"}));
  EXPECT_EQ(m.files.Contents(kIndexFileName),
            std::string(2 * kIndexNodeSize, 'i') + std::string(kIndexNodeSize, 'N'));
  EXPECT_FALSE(JournaledFileSystem::JournalPending(m.files));
}

// A journal whose cut fails; every other call reaches the file it wraps.
class UncuttableFile : public RecordFile {
 public:
  explicit UncuttableFile(std::unique_ptr<RecordFile> file) : file_(std::move(file)) {}
  const std::string& Name() const override { return file_->Name(); }
  int RecordSize() const override { return file_->RecordSize(); }
  int64_t Size() override { return file_->Size(); }
  int64_t Position() override { return file_->Position(); }
  void Seek(int64_t n) override { file_->Seek(n); }
  void Read(void* record) override { file_->Read(record); }
  void Write(const void* record) override { file_->Write(record); }
  void Truncate() override { throw MakeIoError(Name(), "truncate", "Input/output error"); }
  void Sync() override { file_->Sync(); }
  void Close() override { file_->Close(); }

 private:
  std::unique_ptr<RecordFile> file_;
};

// Once the last write is durable the commit is over: a journal that cannot
// be cut then is no failure of the command (the next lock finds its files
// finished and drops it, as the table above shows).
TEST(Journal, TheWriteThatEndsACommitSwallowsAFailingClear) {
  MemoryFileSystem files;
  files.SetContents(kArchiveFileName, "abc");
  files.SetContents(kJournal, "journal");
  auto arx = files.Open(kArchiveFileName, 1);
  arx->Seek(3);
  UncuttableFile stuck(files.Open(kJournal, 1));
  EXPECT_EQ(ErrorOf([&] { arx->WriteRecordsAndEnd("de", 2, stuck, 1); }), "");
  EXPECT_EQ(files.Contents(kArchiveFileName), "abcde");
  EXPECT_EQ(files.Contents(kJournal), "journal");
  // A journal that can be cut is cut.
  auto journal = files.Open(kJournal, 1);
  arx->WriteRecordsAndEnd("f", 1, *journal, 1);
  EXPECT_EQ(files.Contents(kArchiveFileName), "abcdef");
  EXPECT_EQ(files.Contents(kJournal), "j");
}

// A command that cannot write the files leaves no journal behind.
TEST(Journal, ACommitThatCannotWriteTheFilesLeavesNoJournal) {
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  ReadOnlyFileSystem disk(m.files, "Permission denied");
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  const auto lock = journal.LockMemory(LockMode::kExclusive);
  Change(journal);
  const std::string error = ErrorOf([&] { journal.Commit(); });
  EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
  EXPECT_FALSE(m.files.Exists(kJournal));
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
}

// The files an interrupted command left, and its journal.
void LeaveBeside(MemoryFileSystem& files, const std::string& arx, const std::string& fc,
                 const std::string& journal) {
  files.SetContents(kArchiveFileName, arx);
  files.SetContents(kIndexFileName, fc);
  files.SetContents(kJournal, journal);
}

// What one reader's command reads of both files, and what it was told.
struct ReaderSaw {
  std::string arx, fc;
  std::vector<std::string> notices;
};
ReaderSaw ReadAsAReader(FileSystem& disk) {
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  const auto lock = journal.LockMemory(LockMode::kShared);
  ReaderSaw saw{ReadAll(journal, kArchiveFileName, 1),
                ReadAll(journal, kIndexFileName, kIndexNodeSize), {}};
  saw.notices = journal.TakeNotices();
  return saw;
}

// Where a journal cannot be played back, a reader reads the memory as the
// playback will leave it, writing nothing; a writer refuses, saying what to
// do; once the files may be written, the next command puts them back.
TEST(Journal, AJournalThatCannotBePlayedBackIsReadAroundAndKept) {
  const std::string journalBytes = JournalOfChange();
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  const std::string fc = m.files.Contents(kIndexFileName);
  const std::string arxLeft = arx + "\x01thr";
  const std::string fcLeft = fc.substr(0, 25) + "NNNNN" + fc.substr(30);
  LeaveBeside(m.files, arxLeft, fcLeft, journalBytes);
  ReadOnlyFileSystem disk(m.files, "Permission denied");
  {
    const ReaderSaw saw = ReadAsAReader(disk);
    EXPECT_EQ(saw.arx, arx);
    EXPECT_EQ(saw.fc, fc);
    ASSERT_EQ(saw.notices.size(), 1u);
    EXPECT_NE(saw.notices[0].find("the memory is read as it was before that command"),
              std::string::npos)
        << saw.notices[0];
  }
  PhraseMemory memory(disk);
  ScreenModel screen;
  EXPECT_FALSE(WindowCommands(memory, screen).Show().Failed());
  EXPECT_EQ(screen.Notices().size(), 1u);
  {
    // What the show handler shows on the files as they were.
    Memory before;
    PhraseMemory clean(before.files);
    ScreenModel cleanScreen;
    ASSERT_FALSE(WindowCommands(clean, cleanScreen).Show().Failed());
    EXPECT_EQ(screen.Text(Memo::Memo1), cleanScreen.Text(Memo::Memo1));
    EXPECT_EQ(screen.Text(Memo::Memo2), cleanScreen.Text(Memo::Memo2));
  }
  const KeyOutcome taught = WindowCommands(memory, screen).KeyRelease(kVkEscape, "a", "b");
  ASSERT_TRUE(taught.Failed());
  EXPECT_EQ(taught.message.rfind("zhuvi.journal: play back: an unfinished command left it", 0), 0u)
      << taught.message;
  EXPECT_NE(taught.message.find("Permission denied"), std::string::npos) << taught.message;
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arxLeft);
  EXPECT_EQ(m.files.Contents(kIndexFileName), fcLeft);
  EXPECT_TRUE(m.files.Exists(kJournal));
  disk.refuse = false;
  EXPECT_FALSE(WindowCommands(memory, screen).Show().Failed());
  EXPECT_FALSE(m.files.Exists(kJournal));
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx);
  EXPECT_EQ(m.files.Contents(kIndexFileName), fc);
}

// A reader that may not write, meeting the journal of a command whose every
// write had landed (only its clear was lost), reads the command's files and
// says nothing; the next command that may write only removes the journal.
TEST(Journal, AFinishedCommandIsReadAsItLeftTheFilesByAReaderThatMayNotWrite) {
  const std::string journalBytes = JournalOfChange();
  ASSERT_TRUE(journalBytes.starts_with(kEndingJournalMagic));
  Memory m;
  const std::string fc = m.files.Contents(kIndexFileName);
  const std::string arxAfter = m.files.Contents(kArchiveFileName) + "\x01three";
  const std::string fcAfter = fc.substr(0, kIndexNodeSize) + std::string(kIndexNodeSize, 'N') +
                              fc.substr(2 * kIndexNodeSize);
  LeaveBeside(m.files, arxAfter, fcAfter, journalBytes);
  ReadOnlyFileSystem disk(m.files, "Permission denied");
  const ReaderSaw saw = ReadAsAReader(disk);
  EXPECT_EQ(saw.arx, arxAfter);
  EXPECT_EQ(saw.fc, fcAfter);
  EXPECT_TRUE(saw.notices.empty());
  EXPECT_EQ(m.files.Contents(kJournal), journalBytes);
  disk.refuse = false;
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  EXPECT_EQ(LockError(journal), "");
  EXPECT_TRUE(journal.TakeNotices().empty());
  EXPECT_FALSE(m.files.Exists(kJournal));
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arxAfter);
  EXPECT_EQ(m.files.Contents(kIndexFileName), fcAfter);
}

// The same for files the unfinished command made itself: a reader that may
// not remove them finds no memory, as the playback will leave none.
TEST(Journal, FilesTheCommandMadeAreGoneToAReaderThatMayNotRemoveThem) {
  const Memory made;
  const std::string arx = made.files.Contents(kArchiveFileName);
  const std::string fc = made.files.Contents(kIndexFileName);
  MemoryFileSystem files;
  files.SetContents(kIndexFileName, fc.substr(0, kIndexNodeSize));
  files.SetContents(kJournal,
                    Craft({{kIndexFileName, false, kIndexNodeSize, 0, fc.size(), {{0, {"", fc}}}},
                           {kArchiveFileName, false, 1, 0, arx.size(), {{0, {"", arx}}}}}));
  ReadOnlyFileSystem disk(files, "Permission denied");
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  const auto lock = journal.LockMemory(LockMode::kShared);
  EXPECT_FALSE(journal.Exists(kIndexFileName));
  EXPECT_FALSE(journal.Exists(kArchiveFileName));
  const std::string error = ErrorOf([&] { journal.Open(kIndexFileName, kIndexNodeSize); });
  EXPECT_NE(error.find("fc.pas: open: an unfinished command made it"), std::string::npos) << error;
  EXPECT_EQ(files.Contents(kIndexFileName), fc.substr(0, kIndexNodeSize));
}

// Where a journal not written for the files cannot be kept aside, a reader
// reads the files as they are and a writer refuses, saying what to do.
TEST(Journal, AForeignJournalThatCannotBeKeptAsideStopsOnlyWriters) {
  Memory m;
  const std::string arx = m.files.Contents(kArchiveFileName);
  m.files.SetContents(kArchiveFileName, arx.substr(0, arx.size() - 4));  // an older backup
  m.files.SetContents(kJournal, JournalOfChange());
  ReadOnlyFileSystem disk(m.files, "Permission denied");
  {
    JournaledFileSystem journal(disk, JournaledMemoryFiles());
    EXPECT_EQ(LockError(journal), "");
    const std::vector<std::string> notices = journal.TakeNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("they are read as they are"), std::string::npos) << notices[0];
  }
  JournaledFileSystem journal(disk, JournaledMemoryFiles());
  const std::string error = LockError(journal, LockMode::kExclusive);
  EXPECT_NE(error.find("it could not be kept aside"), std::string::npos) << error;
  EXPECT_NE(error.find("Move it elsewhere"), std::string::npos) << error;
  EXPECT_TRUE(m.files.Exists(kJournal));
  EXPECT_EQ(m.files.Contents(kArchiveFileName), arx.substr(0, arx.size() - 4));
}

// A journal that cannot be played back for a failing disk is reported as
// such, with the reason, to a command that writes, and stays for a later one.
TEST(Journal, AJournalThatCannotBePlayedBackIsReportedAndKept) {
  const std::string journalBytes = JournalOfChange();
  Memory m;
  m.files.SetContents(kArchiveFileName, m.files.Contents(kArchiveFileName) + "\x01th");
  m.files.SetContents(kJournal, journalBytes);
  FaultInjectingFileSystem disk(m.files);
  disk.FailEvery(kArchiveFileName, FaultInjectingFileSystem::Call::kWrite);
  disk.FailEvery(kIndexFileName, FaultInjectingFileSystem::Call::kWrite);
  disk.FailEvery(kArchiveFileName, FaultInjectingFileSystem::Call::kTruncate);
  PhraseMemory memory(disk);
  ScreenModel screen;
  const CommandOutcome outcome = PrepareDataFiles(memory, screen);
  ASSERT_TRUE(outcome.Failed());
  EXPECT_EQ(outcome.message.rfind("zhuvi.journal: play back: an unfinished command left it", 0), 0u)
      << outcome.message;
  EXPECT_TRUE(m.files.Exists(kJournal));
  disk.Heal();
  EXPECT_FALSE(WindowCommands(memory, screen).Show().Failed());
  EXPECT_FALSE(JournaledFileSystem::JournalPending(m.files));
}

// One random call on file, applied to model (the file's bytes as they should
// be); what it reads must agree with the model.
void RandomCall(std::mt19937& random, RecordFile& file, std::string& model) {
  const int size = file.RecordSize();
  const auto records = static_cast<int64_t>(model.size()) / size;
  ASSERT_EQ(file.Size(), records);
  // Now and then at a multiple of 256 records, where runs of pages begin.
  int64_t at = static_cast<int64_t>(random() % static_cast<uint32_t>(records + 1));
  if (random() % 4 == 0) at = std::min(records, at / 256 * 256);
  file.Seek(at);
  const int what = static_cast<int>(random() % 100);
  const int64_t count = what % 4 == 0   ? 1
                        : what % 4 == 1 ? static_cast<int64_t>(random() % 40)
                                        : static_cast<int64_t>(random() % 9000) / size;
  std::string bytes(static_cast<size_t>(count * size), '\0');
  const auto offset = static_cast<size_t>(at * size);
  if (what < 40) {
    const std::string error = ErrorOf([&] { file.ReadRecords(bytes.data(), count); });
    if (at + count > records) {
      EXPECT_NE(error, "");
      EXPECT_EQ(file.Position(), at);
    } else {
      ASSERT_EQ(error, "");
      EXPECT_TRUE(bytes == model.substr(offset, bytes.size())) << "read at " << at;
    }
  } else if (what < 95) {
    for (char& c : bytes) c = static_cast<char>(random());
    if (count == 1 && what % 2 == 0) {
      file.Write(bytes.data());
    } else {
      file.WriteRecords(bytes.data(), count);
    }
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size());
    model.replace(offset, bytes.size(), bytes);
  } else {
    file.Truncate();
    model.resize(offset);
  }
  EXPECT_EQ(file.Position(),
            what < 40 ? (at + count > records ? at : at + count) : (what < 95 ? at + count : at));
}

// Reads and writes of one record or of thousands in one call, through
// commands and nested commands that keep or forget their writes: the files
// hold what the kept writes made of them, and every read sees it.
TEST(Journal, ManyRecordsInOneCallKeepAndForgetAsSingleCallsDo) {
  std::mt19937 random(4242);
  MemoryFileSystem files;
  std::string arx = Header();
  for (int i = 0; i < 9000; ++i) arx += static_cast<char>('a' + random() % 26);
  std::string fc(300 * kIndexNodeSize, '\0');
  for (char& c : fc) c = static_cast<char>(random());
  files.SetContents(kArchiveFileName, arx);
  files.SetContents(kIndexFileName, fc);
  JournaledFileSystem journal(files, JournaledMemoryFiles());
  std::map<std::string, std::string> model{{kArchiveFileName, arx}, {kIndexFileName, fc}};
  for (int round = 0; round < 60; ++round) {
    const auto outer = journal.LockMemory(LockMode::kExclusive);
    const auto atStart = model;
    std::unique_ptr<RecordFile> open[] = {journal.Open(kArchiveFileName, 1),
                                          journal.Open(kIndexFileName, kIndexNodeSize)};
    auto step = [&] {
      RecordFile& file = *open[random() % 2];
      RandomCall(random, file, model[file.Name()]);
    };
    for (int nested = 0; nested < 3; ++nested) {
      const auto before = model;
      const auto inner = journal.LockMemory(LockMode::kExclusive);
      for (int i = 0; i < 12; ++i) step();
      if (random() % 2 == 0) {
        journal.Commit();
      } else {
        model = before;  // forgotten as the lock goes
      }
    }
    for (int i = 0; i < 12; ++i) step();
    for (auto& file : open) file->Close();
    if (random() % 3 != 0) {
      journal.Commit();
    } else {
      model = atStart;
    }
  }
  EXPECT_TRUE(files.Contents(kArchiveFileName) == model[kArchiveFileName]);
  EXPECT_TRUE(files.Contents(kIndexFileName) == model[kIndexFileName]);
  EXPECT_FALSE(JournaledFileSystem::JournalPending(files));
}

}  // namespace
}  // namespace zhuvi::test
