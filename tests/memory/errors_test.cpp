// Failures reach the caller as IoError with a message that names the file,
// the operation and the reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "storage/disk_file_system.h"
#include "support/test_support.h"

namespace zhuvi::test {
namespace {

namespace fs = std::filesystem;

class DiskErrors : public ::testing::Test {
 protected:
  TempDir dir;
  void Put(const std::string& name, const std::string& bytes) { WriteFileBytes(dir / name, bytes); }
};

TEST_F(DiskErrors, MissingFileNamesFileAndOperation) {
  DiskFileSystem disk(dir.Path());
  PhraseMemory memory(disk);
  const std::string msg = ErrorOf([&] { memory.OpenArchive(); });
  EXPECT_EQ(msg, "arx.pas: open: " + NoSuchFile());
}

// The index exists but may only be read. Opening it fails because the program needs to write to it
// as well, and creating it anew fails because the existing file cannot be overwritten. The test is
// skipped for a user whom permissions do not bind, since both calls would then succeed.
TEST_F(DiskErrors, ReadOnlyIndexCannotBeOpenedOrRecreated) {
  if (IgnoresFilePermissions()) GTEST_SKIP() << "file permissions do not hold for this user";
  Put(kIndexFileName, std::string(40, '\0'));
  fs::permissions(dir / kIndexFileName, fs::perms::owner_read);
  DiskFileSystem disk(dir.Path());
  PhraseMemory memory(disk);
  EXPECT_EQ(ErrorOf([&] { memory.OpenIndex(); }), "fc.pas: open: " + PermissionDenied());
  EXPECT_EQ(ErrorOf([&] { memory.CreateIndex(); }), "fc.pas: create: " + PermissionDenied());
}

TEST_F(DiskErrors, DirectoryInPlaceOfArchiveStopsStartUp) {
  fs::create_directory(dir / kArchiveFileName);
  DiskFileSystem disk(dir.Path());
  PhraseMemory memory(disk);
  // A directory does not count as an archive, so start-up goes on to create one, and the refusal
  // comes from that step.
  EXPECT_FALSE(memory.ArchiveExists());
  const std::string msg = ErrorOf([&] { StartUpCommand(memory); });
  EXPECT_EQ(msg,
            "arx.pas: create: not a regular file but a directory; it was neither read nor written");
  // Start-up is one step: the index it made first is gone with the failure.
  EXPECT_FALSE(fs::exists(dir / kIndexFileName));
  EXPECT_FALSE(fs::exists(dir / JournaledFileSystem::kJournalFileName));
}

TEST(MemoryErrors, TruncatedIndexFailsAtTheMissingRecord) {
  // A parent links to a child that was never written.
  Files files(Header() + "\x01" + std::string(40, 'a'));
  std::vector<IndexNode> nodes(2);
  // The key is four 'a' bytes, the same as the archive's ending, so the lookup matches the root
  // and follows its Down link to 9. With two records only 0 and 1 exist.
  nodes[1] = IndexNode{0x61616161u, 0, 0, 9, 130};
  files.fs.SetContents(kIndexFileName, NodesBytes(nodes));
  PhraseMemory memory(files.fs);
  memory.OpenArchive();
  memory.OpenIndex();
  memory.State().PhraseLength = 40;
  const std::string msg = ErrorOf([&] { memory.SelectAnswer(); });
  EXPECT_EQ(msg,
            "fc.pas: walk: the index is damaged (a link leads to record 9, outside its 2 records)");
  EXPECT_EQ(RemedyOf([&] { memory.SelectAnswer(); }), Remedy::kRebuildIndex);
}

TEST(MemoryErrors, ReadPastTheEndOfAShortArchive) {
  Files files(std::string(20, 'x'));  // shorter than a key window
  PhraseMemory memory(files.fs);
  memory.OpenArchive();
  memory.OpenIndex();
  // A key window is 28 bytes: 20 - 28 = -8, so the seek itself is refused.
  EXPECT_EQ(ErrorOf([&] { memory.IndexArchiveEnd(); }),
            "arx.pas: seek to record -8: beyond the end of the file (20 records)");
  // From 10 there are 10 bytes left of the 28 a chain needs; the error names position 20, the
  // first one missing.
  memory.Archive().Seek(10);
  EXPECT_EQ(ErrorOf([&] { memory.ReadKeyChain(); }),
            "arx.pas: read record 20: unexpected end of file");
}

TEST(MemoryErrors, LoopingLinksStopTheWalks) {
  Files files(Header() + "\x01" + std::string(40, 'a'));
  std::vector<IndexNode> nodes(3);
  nodes[1] = IndexNode{0x61616161u, 0, 0, 2, 130};
  // The searched key 0x61616161 is greater than 0x10, so the search at this depth turns right and
  // would come back to record 2 forever.
  nodes[2] = IndexNode{0x10u, 0, 2, 0, 130};  // its Right link points to itself
  files.fs.SetContents(kIndexFileName, NodesBytes(nodes));
  PhraseMemory memory(files.fs);
  memory.OpenArchive();
  memory.OpenIndex();
  memory.State().PhraseLength = 40;
  const std::string lookup = ErrorOf([&] { memory.SelectAnswer(); });
  EXPECT_NE(lookup.find("fc.pas"), std::string::npos) << lookup;
  EXPECT_NE(lookup.find("damaged"), std::string::npos) << lookup;
  EXPECT_EQ(RemedyOf([&] { memory.SelectAnswer(); }), Remedy::kRebuildIndex);
  memory.State().ReplyStart = static_cast<int32_t>(files.Arx().size()) + 1;
  memory.State().PhraseLength = 0;
  // Inserting walks the same tree as the lookup, so it must stop at the same loop with the same
  // message.
  EXPECT_EQ(ErrorOf([&] { memory.IndexPhrase(); }), lookup);
}

TEST(MemoryErrors, ClosedFileIsReportedNotCrashed) {
  MemoryFileSystem fs;
  PhraseMemory memory(fs);
  EXPECT_EQ(ErrorOf([&] { memory.ReadTail(); }), "arx.pas: access: file is not open");
}

}  // namespace
}  // namespace zhuvi::test
