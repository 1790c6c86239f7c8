// The fault-injecting file system itself: what it counts, which calls it
// fails, and that a failed call leaves the files beneath untouched.
#include "testing/fault_injecting_file_system.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/test_support.h"
#include "testing/memory_file_system.h"

namespace zhuvi {
namespace {

using Mode = FaultInjectingFileSystem::Mode;

using test::ErrorOf;

TEST(FaultInjectingFileSystem, CountsEveryCallOfTheInterface) {
  MemoryFileSystem base;
  FaultInjectingFileSystem fs(base);
  EXPECT_FALSE(fs.Exists("a"));
  auto file = fs.Create("a", 2);
  EXPECT_EQ(file->Name(), "a");  // not a disk call: not counted
  EXPECT_EQ(file->RecordSize(), 2);
  file->Write("xy");
  EXPECT_EQ(file->Size(), 1);
  EXPECT_EQ(file->Position(), 1);
  file->Seek(0);
  char record[2];
  file->Read(record);
  file->Truncate();
  file->Close();
  fs.Open("a", 2)->Close();
  EXPECT_EQ(fs.Calls(), 11);  // exists, create, 7 file calls, open, close
  EXPECT_EQ(fs.Failures(), 0);
  EXPECT_EQ(base.Contents("a"), "xy");
}

// CreateNew is a Create to the count, to the trace and to the failures
// asked for, and failing it leaves the file beneath as it was.
TEST(FaultInjectingFileSystem, CreateNewCountsAndFailsAsACreate) {
  using Call = FaultInjectingFileSystem::Call;
  MemoryFileSystem base;
  base.SetContents("fc.pas.new", "old");
  FaultInjectingFileSystem fs(base);
  std::vector<std::string> seen;
  fs.SetTrace([&](const std::string& file, Call call) {
    seen.push_back(file + ": " + FaultInjectingFileSystem::CallName(call));
  });
  fs.CreateNew("fc.pas.new", 20)->Close();
  EXPECT_EQ(seen, (std::vector<std::string>{"fc.pas.new: create", "fc.pas.new: close"}));
  EXPECT_EQ(base.Contents("fc.pas.new"), "");
  base.SetContents("fc.pas.new", "old");
  fs.FailEvery("fc.pas.new", Call::kCreate);
  EXPECT_EQ(ErrorOf([&] { fs.CreateNew("fc.pas.new", 20); }),
            "fc.pas.new: create: Input/output error (injected at call 3)");
  EXPECT_EQ(base.Contents("fc.pas.new"), "old");
}

// Many records in one call are one call, and fail as one.
TEST(FaultInjectingFileSystem, ManyRecordsInOneCallCountOnce) {
  MemoryFileSystem base;
  FaultInjectingFileSystem fs(base);
  auto file = fs.Create("a", 2);
  file->WriteRecords("abcdef", 3);
  file->Seek(1);
  char records[4];
  file->ReadRecords(records, 2);
  EXPECT_EQ(fs.Calls(), 4);
  fs.FailAt(1, Mode::kOnce);
  EXPECT_EQ(ErrorOf([&] { file->WriteRecords("uvwxyz", 3); }),
            "a: write records 3 to 5: Input/output error (injected at call 5)");
  fs.FailAt(2, Mode::kOnce);
  file->Seek(0);
  EXPECT_EQ(ErrorOf([&] { file->ReadRecords(records, 2); }),
            "a: read records 0 to 1: Input/output error (injected at call 7)");
  EXPECT_EQ(base.Contents("a"), "abcdef");
  EXPECT_EQ(file->Position(), 0);
}

TEST(FaultInjectingFileSystem, OnceFailsOnlyTheChosenCallAndChangesNothing) {
  MemoryFileSystem base;
  base.SetContents("arx.pas", "abc");
  FaultInjectingFileSystem fs(base);
  auto file = fs.Open("arx.pas", 1);  // call 1
  file->Seek(3);                      // call 2
  fs.FailAt(2, Mode::kOnce);          // call 4 from the start
  file->Write("d");                   // call 3
  EXPECT_EQ(ErrorOf([&] { file->Write("e"); }),
            "arx.pas: write record 4: Input/output error (injected at call 4)");
  EXPECT_EQ(base.Contents("arx.pas"), "abcd");
  EXPECT_EQ(file->Position(), 4);  // the failed write did not move on
  file->Write("f");
  EXPECT_EQ(base.Contents("arx.pas"), "abcdf");
  EXPECT_EQ(fs.Calls(), 6);
  EXPECT_EQ(fs.Failures(), 1);
}

TEST(FaultInjectingFileSystem, PersistentFailsEveryLaterCallUntilHealed) {
  MemoryFileSystem base;
  base.SetContents("fc.pas", std::string(40, '\0'));
  FaultInjectingFileSystem fs(base);
  fs.FailAt(2, Mode::kPersistent);
  auto file = fs.Open("fc.pas", 20);
  EXPECT_EQ(ErrorOf([&] { file->Seek(1); }),
            "fc.pas: seek to record 1: Input/output error (injected at call 2)");
  EXPECT_EQ(ErrorOf([&] { file->Truncate(); }),
            "fc.pas: truncate at record 0: Input/output error (injected at call 3)");
  EXPECT_EQ(ErrorOf([&] { fs.Exists("fc.pas"); }),
            "fc.pas: exists: Input/output error (injected at call 4)");
  EXPECT_EQ(ErrorOf([&] { fs.Create("arx.pas", 1); }),
            "arx.pas: create: Input/output error (injected at call 5)");
  EXPECT_FALSE(base.Exists("arx.pas"));  // a failed create creates nothing
  EXPECT_EQ(base.Contents("fc.pas").size(), 40u);
  fs.Heal();
  file->Seek(1);
  EXPECT_EQ(file->Size(), 2);
  EXPECT_EQ(fs.Failures(), 4);
}

TEST(FaultInjectingFileSystem, FailedCloseStillReleasesTheFile) {
  MemoryFileSystem base;
  FaultInjectingFileSystem fs(base);
  auto file = fs.Create("arx.pas", 1);
  file->Write("a");
  fs.FailAt(1, Mode::kOnce);
  EXPECT_EQ(ErrorOf([&] { file->Close(); }),
            "arx.pas: close: Input/output error (injected at call 3)");
  EXPECT_EQ(ErrorOf([&] { file->Size(); }), "arx.pas: access: file is not open");
  EXPECT_EQ(base.Contents("arx.pas"), "a");  // what was written stays written
}

TEST(FaultInjectingFileSystem, FilesMayOutliveTheFileSystem) {
  MemoryFileSystem base;
  std::unique_ptr<RecordFile> file;
  {
    FaultInjectingFileSystem fs(base);
    file = fs.Create("a", 1);
  }
  file->Write("z");
  file->Close();
  EXPECT_EQ(base.Contents("a"), "z");
}

}  // namespace
}  // namespace zhuvi
