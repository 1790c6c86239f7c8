// The journal that makes a command all or nothing: what a commit leaves in
// the files, what the next command does with a journal it finds, and how a
// journal that is not whole, or not ours, is told apart.
#include <gtest/gtest.h>

#include "test_support.h"

namespace zhuvi::test {
namespace {

constexpr const char* kJournal = JournaledFileSystem::JournalFileName;

// A memory of an archive and an index to change.
struct Memory {
  MemoryFileSystem files;
  Memory() {
    files.SetContents(ArchiveFileName, Header() + "\x01one\x01two");
    files.SetContents(IndexFileName, std::string(3 * IndexNodeSize, 'i'));
  }
};

// Appends to the archive and overwrites record 1 of the index, through fs.
void Change(FileSystem& fs) {
  auto arx = fs.Open(ArchiveFileName, 1);
  arx->Seek(arx->Size());
  for (const char c : std::string("\x01three")) arx->Write(&c);
  arx->Close();
  auto fc = fs.Open(IndexFileName, IndexNodeSize);
  fc->Seek(1);
  fc->Write(std::string(IndexNodeSize, 'N').data());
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
  JournaledFileSystem journal(disk);
  const auto lock = journal.LockMemory(LockMode::kExclusive);
  Change(journal);
  journal.Commit();
  EXPECT_FALSE(journalBytes.empty());
  return journalBytes;
}

TEST(Journal, WritesReachTheFilesOnlyAtTheCommit) {
  Memory m;
  const std::string arx = m.files.Contents(ArchiveFileName);
  const std::string fc = m.files.Contents(IndexFileName);
  JournaledFileSystem journal(m.files);
  {
    const auto lock = journal.LockMemory(LockMode::kExclusive);
    Change(journal);
    // Read back through the journal, not yet on the disk.
    auto reread = journal.Open(ArchiveFileName, 1);
    EXPECT_EQ(reread->Size(), static_cast<int64_t>(arx.size() + 6));
    reread->Close();
    EXPECT_EQ(m.files.Contents(ArchiveFileName), arx);
    EXPECT_EQ(m.files.Contents(IndexFileName), fc);
  }  // released without a commit: forgotten
  EXPECT_EQ(m.files.Contents(ArchiveFileName), arx);
  {
    const auto lock = journal.LockMemory(LockMode::kExclusive);
    Change(journal);
    journal.Commit();
  }
  EXPECT_EQ(m.files.Contents(ArchiveFileName), arx + "\x01three");
  EXPECT_EQ(
      m.files.Contents(IndexFileName),
      fc.substr(0, IndexNodeSize) + std::string(IndexNodeSize, 'N') + fc.substr(2 * IndexNodeSize));
  EXPECT_FALSE(m.files.Exists(kJournal));
}

// A nested lock's writes are undone when it ends without a commit, and kept
// for the outer commit when it commits.
TEST(Journal, NestedLocksKeepOrForgetTheirOwnWrites) {
  Memory m;
  const std::string arx = m.files.Contents(ArchiveFileName);
  JournaledFileSystem journal(m.files);
  {
    const auto outer = journal.LockMemory(LockMode::kExclusive);
    {
      const auto inner = journal.LockMemory(LockMode::kExclusive);
      Change(journal);
      journal.Commit();  // kept for the outer commit
    }
    {
      const auto inner = journal.LockMemory(LockMode::kExclusive);
      auto file = journal.Open(ArchiveFileName, 1);
      file->Seek(file->Size());
      file->Write("X");
      file->Seek(3);
      file->Truncate();
      file->Close();
    }  // no commit: the append and the cut are undone
    EXPECT_EQ(m.files.Contents(ArchiveFileName), arx);
    journal.Commit();
  }
  EXPECT_EQ(m.files.Contents(ArchiveFileName), arx + "\x01three");
}

// The next command plays a whole journal back, whichever program runs it,
// and a reader takes the memory alone to do so.
TEST(Journal, TheNextCommandPlaysAWholeJournalBack) {
  const std::string journalBytes = JournalOfChange();
  Memory m;
  const std::string arx = m.files.Contents(ArchiveFileName);
  const std::string fc = m.files.Contents(IndexFileName);
  // The files as a crash in the middle of the writes left them.
  m.files.SetContents(ArchiveFileName, arx + "\x01thr");
  m.files.SetContents(IndexFileName, fc.substr(0, 25) + "NNNNN" + fc.substr(30));
  m.files.SetContents(kJournal, journalBytes);
  JournaledFileSystem journal(m.files);
  { const auto lock = journal.LockMemory(LockMode::kShared); }
  EXPECT_EQ(m.files.Contents(ArchiveFileName), arx);
  EXPECT_EQ(m.files.Contents(IndexFileName), fc);
  EXPECT_FALSE(m.files.Exists(kJournal));
}

// A journal that is not whole was cut short before any file was touched: it
// is dropped. One whose checksum holds but that names other files, or comes
// from another version, is refused and left, and nothing is changed.
// The journal with its last eight bytes made its checksum again (FNV-1a of
// everything before them, little-endian), as a journal that was written
// whole.
std::string Resealed(std::string bytes) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    h ^= static_cast<unsigned char>(bytes[i]);
    h *= 0x100000001b3ULL;
  }
  for (int i = 0; i < 8; ++i) bytes[bytes.size() - 8 + i] = static_cast<char>(h >> (8 * i));
  return bytes;
}

TEST(Journal, PartialJournalsAreDroppedAndForeignOnesRefused) {
  const std::string whole = JournalOfChange();
  std::string otherFile = whole;
  otherFile.replace(otherFile.find(ArchiveFileName), 7, "../x.ps");
  std::string otherVersion = whole;
  otherVersion.replace(otherVersion.find('1'), 1, "7");
  struct Case {
    const char* name;
    std::string bytes;
    bool refused;
  } cases[] = {
      {"empty", "", false},
      {"cut in the middle", whole.substr(0, whole.size() / 2), false},
      {"cut before its checksum", whole.substr(0, whole.size() - 8), false},
      {"a byte changed", whole.substr(0, 40) + "?" + whole.substr(41), false},
      {"not a journal at all", "hello, world\n", false},
      {"another version", otherVersion, true},
      {"names a file that is not the memory's", Resealed(otherFile), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Memory m;
    const std::string arx = m.files.Contents(ArchiveFileName);
    m.files.SetContents(ArchiveFileName, arx + "kept");
    m.files.SetContents(kJournal, c.bytes);
    JournaledFileSystem journal(m.files);
    std::string error;
    try {
      const auto lock = journal.LockMemory(LockMode::kShared);
    } catch (const IoError& e) {
      error = e.what();
    }
    EXPECT_EQ(m.files.Contents(ArchiveFileName), arx + "kept");
    if (c.refused) {
      EXPECT_EQ(
          error.rfind("zhuvi.journal: play back: it does not describe this memory's files", 0), 0u)
          << error;
      EXPECT_TRUE(m.files.Exists(kJournal));
    } else {
      EXPECT_EQ(error, "");
      EXPECT_FALSE(m.files.Exists(kJournal));
    }
  }
}

// A journal that cannot be played back is reported as such, with the reason,
// and stays for a later command.
TEST(Journal, AJournalThatCannotBePlayedBackIsReportedAndKept) {
  const std::string journalBytes = JournalOfChange();
  Memory m;
  m.files.SetContents(kJournal, journalBytes);
  FaultInjectingFileSystem disk(m.files);
  disk.FailEvery(ArchiveFileName, FaultInjectingFileSystem::Call::kWrite);
  disk.FailEvery(IndexFileName, FaultInjectingFileSystem::Call::kWrite);
  PhraseMemory memory(disk);
  ScreenModel screen;
  const ShowOutcome outcome = WindowCommands(memory, screen).Show();
  ASSERT_TRUE(outcome.Failed());
  EXPECT_EQ(outcome.message.rfind("zhuvi.journal: play back: an unfinished command left it", 0), 0u)
      << outcome.message;
  EXPECT_TRUE(m.files.Exists(kJournal));
  disk.Heal();
  EXPECT_FALSE(WindowCommands(memory, screen).Show().Failed());
  EXPECT_FALSE(m.files.Exists(kJournal));
}

}  // namespace
}  // namespace zhuvi::test
