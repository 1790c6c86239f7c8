// Start-up (PrepareDataFiles) makes only what is missing: fc.pas, then
// arx.pas, each looked for just before it would be made. A file that is
// there is left as it is, save an archive that holds nothing but the first
// bytes of our own header, which an earlier start-up left short: the rest of
// the header is what is missing of it.
#include <gtest/gtest.h>

#include <optional>

#include "support/test_support.h"

namespace zhuvi::test {
namespace {

using Call = FaultInjectingFileSystem::Call;
using Steps = std::vector<std::string>;

std::string OurHeader() {
  return PhraseMemory::CreditText().substr(0, kArchiveHeaderLength);
}

std::string NewIndex(int records = 2) {
  return std::string(static_cast<size_t>(records) * kIndexNodeSize, '\0');
}

struct StartUpCase {
  const char* name;
  std::optional<std::string> arx = {}, fc = {};  // the files before, nullopt when missing
  Steps created = {};                            // what start-up makes, in order
  std::string arxAfter, fcAfter;
};

void PrintTo(const StartUpCase& c, std::ostream* os) {
  *os << c.name;
}

class StartUp : public ::testing::TestWithParam<StartUpCase> {};

TEST_P(StartUp, MakesOnlyWhatIsMissing) {
  const StartUpCase& c = GetParam();
  MemoryFileSystem files;
  if (c.arx) files.SetContents(kArchiveFileName, *c.arx);
  if (c.fc) files.SetContents(kIndexFileName, *c.fc);
  FaultInjectingFileSystem disk(files);
  Steps created;
  TraceCalls(disk, created, {Call::kCreate});
  PhraseMemory memory(disk);
  RecordingView view;
  ASSERT_FALSE(PrepareDataFiles(memory, view).Failed());
  EXPECT_EQ(created, c.created);
  EXPECT_EQ(files.Contents(kArchiveFileName), c.arxAfter);
  EXPECT_EQ(files.Contents(kIndexFileName), c.fcAfter);
  EXPECT_EQ(view.Steps(), Steps{});  // start-up shows nothing, not even a report
}

// Built when the tests are listed, not while the program's statics start.
std::vector<StartUpCase> MissingFiles() {
  return {
      {.name = "NoFiles",
       .created = {"fc.pas: create", "arx.pas: create"},
       .arxAfter = OurHeader(),
       .fcAfter = NewIndex()},
      // A short archive that does not begin our header is someone's file.
      {.name = "IndexMissingBesideAShortArchive",
       .arx = "short",
       .created = {"fc.pas: create"},
       .arxAfter = "short",
       .fcAfter = NewIndex()},
      {.name = "IndexMissing",
       .arx = Header("x"),
       .created = {"fc.pas: create"},
       .arxAfter = Header("x"),
       .fcAfter = NewIndex()},
      {.name = "ArchiveMissingBesideAForeignIndex",
       .fc = "xyz",
       .created = {"arx.pas: create"},
       .arxAfter = OurHeader(),
       .fcAfter = "xyz"},
      {.name = "ArchiveMissing",
       .fc = NewIndex(3),
       .created = {"arx.pas: create"},
       .arxAfter = OurHeader(),
       .fcAfter = NewIndex(3)},
  };
}

// Both files there, the archive shorter than a header.
StartUpCase ShortArchive(const char* name, const std::string& arx, const std::string& arxAfter) {
  return {.name = name, .arx = arx, .fc = NewIndex(), .arxAfter = arxAfter, .fcAfter = NewIndex()};
}

INSTANTIATE_TEST_SUITE_P(MissingFiles, StartUp, ::testing::ValuesIn(MissingFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ShortArchives, StartUp,
    ::testing::Values(
        ShortArchive("EmptyIsCompleted", "", OurHeader()),
        ShortArchive("OneByteOfOurHeaderIsCompleted", OurHeader().substr(0, 1), OurHeader()),
        ShortArchive("AllButTheLastByteIsCompleted", OurHeader().substr(0, 100), OurHeader()),
        // Anything else that is short is someone's file, not ours to replace.
        ShortArchive("PartOfOurHeaderNotFromItsStartStays", OurHeader().substr(1, 50),
                     OurHeader().substr(1, 50)),
        ShortArchive("OurHeaderWithAnotherLastByteStays", OurHeader().substr(0, 99) + "x",
                     OurHeader().substr(0, 99) + "x")),
    [](const auto& info) { return std::string(info.param.name); });

// Start-up looks for both files, then makes the missing ones in one step,
// the index first; once both are written the index is synced, and the
// archive's last write is made durable with it, the step that ends the
// commit.
TEST(StartUpOrder, CreatesTheIndexFirstAfterBothTests) {
  MemoryFileSystem files;
  FaultInjectingFileSystem disk(files);
  Steps trace;
  TraceCalls(disk, trace,
             {Call::kExists, Call::kCreate, Call::kOpen, Call::kSync, Call::kWriteAndSync,
              Call::kClose});
  PhraseMemory memory(disk);
  RecordingView view(&trace);
  ASSERT_FALSE(PrepareDataFiles(memory, view).Failed());
  EXPECT_EQ(trace, (Steps{"fc.pas: exists", "arx.pas: exists", "fc.pas: create", "arx.pas: create",
                          "fc.pas: sync", "arx.pas: write and sync", "fc.pas: close",
                          "arx.pas: close"}));

  // With both files there, the archive is only looked at: is it a header that
  // an earlier start-up left short?
  trace.clear();
  ASSERT_FALSE(PrepareDataFiles(memory, view).Failed());
  EXPECT_EQ(trace, (Steps{"fc.pas: exists", "arx.pas: exists", "arx.pas: open", "arx.pas: close"}));
}

}  // namespace
}  // namespace zhuvi::test
