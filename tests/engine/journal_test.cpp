// The journal that makes a command all or nothing: what a commit leaves in
// the files, what the next command does with a journal it finds, and how a
// journal that is not whole, or not ours, is told apart.
#include <gtest/gtest.h>

#include <map>
#include <random>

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
  std::string fc(300 * IndexNodeSize, '\0');
  for (char& c : fc) c = static_cast<char>(random());
  files.SetContents(ArchiveFileName, arx);
  files.SetContents(IndexFileName, fc);
  JournaledFileSystem journal(files);
  std::map<std::string, std::string> model{{ArchiveFileName, arx}, {IndexFileName, fc}};
  for (int round = 0; round < 60; ++round) {
    const auto outer = journal.LockMemory(LockMode::kExclusive);
    const auto atStart = model;
    std::unique_ptr<RecordFile> open[] = {journal.Open(ArchiveFileName, 1),
                                          journal.Open(IndexFileName, IndexNodeSize)};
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
  EXPECT_TRUE(files.Contents(ArchiveFileName) == model[ArchiveFileName]);
  EXPECT_TRUE(files.Contents(IndexFileName) == model[IndexFileName]);
  EXPECT_FALSE(files.Exists(kJournal));
}

}  // namespace
}  // namespace zhuvi::test
