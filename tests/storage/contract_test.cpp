// What every file system promises the engine, checked on each of them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "backends.h"

namespace zhuvi::test {
namespace {

// Runs each test once per BackendKind, on a backend that SetUp makes anew. Tests act through Fs()
// and compare with Store and Stored, so an error that writing and reading share cannot hide
// itself.
class Contract : public ::testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override { backend = GetParam().make(); }
  FileSystem& Fs() { return backend->Fs(); }

  // n records of size bytes each, record i filled with byte 'a' + i % 26 and
  // its number in the first bytes, so that no two records are alike.
  static std::string Records(int n, int size) {
    std::string out;
    for (int i = 0; i < n; ++i) out += Record(i, size, 'a');
    return out;
  }
  // Record(27, 20, 'a') is "27" and then eighteen times 'b', as 27 % 26 is 1. The same number with
  // fill 'A' gives capitals, which tells a rewritten record from the old one in its place.
  static std::string Record(int i, int size, char fill) {
    std::string r(static_cast<size_t>(size), static_cast<char>(fill + i % 26));
    const std::string number = std::to_string(i);
    // The number goes in only when the record is longer than it, so the size never changes.
    // One-byte records therefore stay bare letters that repeat every 26.
    if (size > static_cast<int>(number.size())) r.replace(0, number.size(), number);
    return r;
  }
  // Reads at the current position and moves on by one record, so calls in a row walk the file. An
  // error from Read passes through for ErrorOf to catch.
  static std::string ReadOne(RecordFile& file) {
    std::string r(static_cast<size_t>(file.RecordSize()), '\0');
    file.Read(r.data());
    return r;
  }

  std::unique_ptr<Backend> backend;
};

TEST_P(Contract, ExistsOnlyForFilesThatExist) {
  EXPECT_FALSE(Fs().Exists("f.pas"));
  Fs().Create("f.pas", 1)->Close();
  EXPECT_TRUE(Fs().Exists("f.pas"));
  EXPECT_FALSE(Fs().Exists("g.pas"));
}

TEST_P(Contract, CreateEmptiesAnExistingFile) {
  backend->Store("f.pas", "some old bytes");
  auto file = Fs().Create("f.pas", 1);
  EXPECT_EQ(file->Size(), 0);
  EXPECT_EQ(file->Position(), 0);
  // Position 0 is already the end here; if the old bytes were still reachable, this read would
  // succeed.
  EXPECT_EQ(ErrorOf([&] { ReadOne(*file); }), "f.pas: read record 0: unexpected end of file");
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), "");
}

// Missing or there, the name ends up an empty file that holds only what is
// written to it, and keeps it once closed.
TEST_P(Contract, CreateNewMakesAnEmptyFileWhetherOrNotTheNameWasTaken) {
  // 6000 bytes, so the old content reaches into a second page and leftovers of either page would
  // show.
  backend->Store("taken.pas", Records(300, 20));
  for (const char* name : {"free.pas", "taken.pas"}) {
    SCOPED_TRACE(name);
    auto file = Fs().CreateNew(name, 20);
    EXPECT_EQ(file->Size(), 0);
    EXPECT_EQ(ErrorOf([&] { ReadOne(*file); }),
              std::string(name) + ": read record 0: unexpected end of file");
    file->Write(Record(7, 20, 'n').data());
    file->Sync();
    file->Close();
    EXPECT_TRUE(Fs().Exists(name));
    EXPECT_EQ(backend->Stored(name), Record(7, 20, 'n'));
  }
}

TEST_P(Contract, OpeningAMissingFileNamesItAndTheOperation) {
  // The memory file system has one fixed reason, while on disk the expected text comes from
  // NoSuchFile().
  EXPECT_EQ(ErrorOf([&] { Fs().Open("none.pas", 20); }),
            "none.pas: open: " + (backend->OnDisk() ? NoSuchFile() : "No such file or directory"));
}

TEST_P(Contract, ReadingAtTheEndFailsAndStaysPut) {
  backend->Store("f.pas", Records(3, 20));
  auto file = Fs().Open("f.pas", 20);
  EXPECT_EQ(file->Size(), 3);
  // With 3 records, position 3 is a valid place to stand, since appending starts there; only
  // reading from it fails.
  file->Seek(3);
  EXPECT_EQ(ErrorOf([&] { ReadOne(*file); }), "f.pas: read record 3: unexpected end of file");
  EXPECT_EQ(file->Position(), 3);
  file->Seek(2);
  EXPECT_EQ(ReadOne(*file), Record(2, 20, 'a'));
}

TEST_P(Contract, SeeksReachTheEndButNotBeyond) {
  backend->Store("f.pas", Records(3, 20));
  auto file = Fs().Open("f.pas", 20);
  struct Case {
    int64_t to;
    std::string error;
  };
  const std::vector<Case> cases = {
      {0, ""},
      {3, ""},
      {4, "f.pas: seek to record 4: beyond the end of the file (3 records)"},
      {-1, "f.pas: seek to record -1: beyond the end of the file (3 records)"},
      {1000000, "f.pas: seek to record 1000000: beyond the end of the file (3 records)"},
  };
  for (const Case& c : cases) {
    // Each case starts at 1, a place no case seeks to, so a refused seek that moved the position
    // anyway would be noticed.
    file->Seek(1);
    EXPECT_EQ(ErrorOf([&] { file->Seek(c.to); }), c.error) << "seek to " << c.to;
    EXPECT_EQ(file->Position(), c.error.empty() ? c.to : 1) << "seek to " << c.to;
  }
}

TEST_P(Contract, WritesOverwriteInPlaceAndExtendAtTheEnd) {
  backend->Store("f.pas", Records(4, 20));
  auto file = Fs().Open("f.pas", 20);
  file->Seek(1);
  file->Write(Record(1, 20, 'A').data());
  EXPECT_EQ(file->Size(), 4);
  EXPECT_EQ(file->Position(), 2);
  file->Seek(4);
  file->Write(Record(4, 20, 'A').data());
  file->Write(Record(5, 20, 'A').data());
  EXPECT_EQ(file->Size(), 6);
  EXPECT_EQ(file->Position(), 6);
  // One pass over all six records while the file is still open: the rewritten and the appended
  // ones must be visible before any close.
  file->Seek(0);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ReadOne(*file), Record(i, 20, i == 1 || i >= 4 ? 'A' : 'a')) << "record " << i;
  }
  file->Close();
  const std::string want = Record(0, 20, 'a') + Record(1, 20, 'A') + Record(2, 20, 'a') +
                           Record(3, 20, 'a') + Record(4, 20, 'A') + Record(5, 20, 'A');
  EXPECT_EQ(backend->Stored("f.pas"), want);
}

TEST_P(Contract, TruncateCutsAtThePositionForGood) {
  backend->Store("f.pas", Records(10, 20));
  auto file = Fs().Open("f.pas", 20);
  // Keeps records 0 to 5, that is 120 of the 200 bytes.
  file->Seek(6);
  file->Truncate();
  EXPECT_EQ(file->Size(), 6);
  EXPECT_EQ(file->Position(), 6);
  EXPECT_EQ(ErrorOf([&] { ReadOne(*file); }), "f.pas: read record 6: unexpected end of file");
  EXPECT_NE(ErrorOf([&] { file->Seek(7); }), "");
  // Growing again shows the new record, never the old ones beyond it.
  file->Write(Record(6, 20, 'A').data());
  EXPECT_EQ(file->Size(), 7);
  // Record 8 existed before the cut. With size 7 the furthest seek is to 7, so growing by one
  // record must not make the old ones reachable again.
  EXPECT_NE(ErrorOf([&] { file->Seek(8); }), "");
  file->Seek(5);
  EXPECT_EQ(ReadOne(*file), Record(5, 20, 'a'));
  EXPECT_EQ(ReadOne(*file), Record(6, 20, 'A'));
  // Truncating at the end changes nothing.
  file->Truncate();
  EXPECT_EQ(file->Size(), 7);
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), Records(6, 20) + Record(6, 20, 'A'));
}

TEST_P(Contract, TruncateBackOverFreshWritesLeavesTheOldFile) {
  // The probe key: append, read, cut back to the former size.
  const std::string before = Records(5000, 1);
  backend->Store("f.pas", before);
  auto file = Fs().Open("f.pas", 1);
  file->Seek(file->Size());
  // The old bytes end at 5000 and the new ones at 5300, both inside the second page (4096 to
  // 8191), so that page holds bytes to keep and bytes to drop at once.
  for (int i = 0; i < 300; ++i) file->Write("x");
  // The twenty reads take the last 10 old bytes and the first 10 new ones, so appended bytes are
  // read back before they are cut away.
  file->Seek(4990);
  for (int i = 0; i < 20; ++i) ReadOne(*file);
  file->Seek(5000);
  file->Truncate();
  EXPECT_EQ(file->Size(), 5000);
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), before);
}

TEST_P(Contract, BytesReadBackAcrossPageBoundaries) {
  // Byte records over four pages and a bit, rewritten around each boundary.
  const int page = static_cast<int>(DiskFileSystem::kPageBytes);
  std::string want(static_cast<size_t>(4 * page + 100), '\0');
  // A page of 4096 bytes is 67 turns of 61 and 9 bytes more, so the pattern shifts by 9 from page
  // to page and a page loaded in place of another would not match.
  for (size_t i = 0; i < want.size(); ++i) want[i] = static_cast<char>('0' + i % 61);
  auto file = Fs().Create("f.pas", 1);
  for (char c : want) file->Write(&c);
  for (int boundary = page; boundary <= 4 * page; boundary += page) {
    // Two of the four bytes end one page and two begin the next: for the first boundary, 4094 to
    // 4097. The last boundary works because the file goes on for 100 bytes after it.
    file->Seek(boundary - 2);
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>('A' + i);
      file->Write(&c);
      want[boundary - 2 + i] = c;
    }
  }
  file->Seek(0);
  std::string got;
  while (file->Position() < file->Size()) got += ReadOne(*file);
  EXPECT_EQ(got, want);
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), want);
}

TEST_P(Contract, RecordsThatStraddlePagesReadAndWriteWhole) {
  // 20 does not divide a page: record 204 holds the bytes 4080 to 4099.
  const int n = 1000;
  backend->Store("f.pas", Records(n, 20));
  auto file = Fs().Open("f.pas", 20);
  // Each of these crosses one page boundary, split differently: 16 bytes and 4, 12 and 8, 8 and
  // 12, 4 and 16.
  for (int i : {204, 409, 614, 819}) {
    file->Seek(i);
    EXPECT_EQ(ReadOne(*file), Record(i, 20, 'a')) << "record " << i;
    file->Seek(i);
    file->Write(Record(i, 20, 'A').data());
    file->Seek(i);
    EXPECT_EQ(ReadOne(*file), Record(i, 20, 'A')) << "record " << i;
  }
  file->Close();
  // The close above has to come first: this assignment opens the new handle before it destroys the
  // old one.
  file = Fs().Open("f.pas", 20);
  for (int i = 0; i < n; ++i) {
    const bool changed = i == 204 || i == 409 || i == 614 || i == 819;
    // Stops at the first wrong record, since one shifted read would make the hundreds after it
    // fail too.
    ASSERT_EQ(ReadOne(*file), Record(i, 20, changed ? 'A' : 'a')) << "record " << i;
  }
}

// ReadRecords and WriteRecords are as many Reads and Writes in one call; a
// read that would pass the end reads nothing and stays put.
TEST_P(Contract, ManyRecordsInOneCall) {
  const std::string first = Records(5, 20);
  auto file = Fs().Create("f.pas", 20);
  file->WriteRecords(first.data(), 5);
  EXPECT_EQ(file->Position(), 5);
  EXPECT_EQ(file->Size(), 5);
  file->Seek(1);
  std::string got(60, '\0');
  // Records 1 to 3 are the bytes 20 to 79, and the position ends at 4.
  file->ReadRecords(got.data(), 3);
  EXPECT_EQ(got, first.substr(20, 60));
  EXPECT_EQ(file->Position(), 4);
  std::string untouched(40, 'x');
  // Two records from position 4 would be 4 and 5, but the file ends after 4. The call is refused
  // as a whole, though record 4 could be read.
  EXPECT_EQ(ErrorOf([&] { file->ReadRecords(untouched.data(), 2); }),
            "f.pas: read records 4 to 5: unexpected end of file");
  EXPECT_EQ(untouched, std::string(40, 'x'));
  EXPECT_EQ(file->Position(), 4);
  // A count of zero is valid and moves nothing, even though this buffer has room for two records.
  file->ReadRecords(untouched.data(), 0);
  EXPECT_EQ(file->Position(), 4);
  // Over the end: the file grows.
  const std::string second = Records(4, 20);
  file->Seek(3);
  // Four records from 3 overwrite 3 and 4 and append 5 and 6, which makes the size 7.
  file->WriteRecords(second.data(), 4);
  EXPECT_EQ(file->Size(), 7);
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), first.substr(0, 60) + second);

  // Large runs, on a file of one-byte records, around pages and their ends.
  const std::string big = Records(70000, 1);
  // The same 140 bytes, now counted as 140 records of one byte.
  file = Fs().Open("f.pas", 1);
  file->Seek(5);
  // Replaces the bytes from 5 on and grows the file to 70005, in one call that spans many pages.
  file->WriteRecords(big.data(), static_cast<int64_t>(big.size()));
  // Three bytes before the first page boundary. The run lies 5 bytes into the file, so file byte
  // 4093 is big[4088], and the 65912 bytes read end exactly at the end of the file.
  file->Seek(4093);
  std::string back(big.size() - 4088, '\0');
  file->ReadRecords(back.data(), static_cast<int64_t>(back.size()));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both long strings on a failure.
  EXPECT_TRUE(back == big.substr(4088));
  file->Close();
  EXPECT_TRUE(backend->Stored("f.pas") == first.substr(0, 5) + big);
}

// A negative count is the caller's mistake, refused before a byte moves.
TEST_P(Contract, ANegativeCountOfRecordsIsRefused) {
  backend->Store("f.pas", Records(3, 20));
  auto file = Fs().Open("f.pas", 20);
  // From 1 rather than 0, so that a count of -1 simply added to the position would show as 0.
  file->Seek(1);
  std::string buffer(60, 'x');
  EXPECT_THROW(file->ReadRecords(buffer.data(), -1), std::invalid_argument);
  EXPECT_THROW(file->WriteRecords(buffer.data(), -1), std::invalid_argument);
  EXPECT_EQ(buffer, std::string(60, 'x'));
  EXPECT_EQ(file->Position(), 1);
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), Records(3, 20));
}

TEST_P(Contract, SizeIgnoresATrailingPartialRecord) {
  // 45 bytes in records of 20 are 2 whole records and 5 bytes over.
  backend->Store("f.pas", Records(2, 20) + "12345");
  auto file = Fs().Open("f.pas", 20);
  EXPECT_EQ(file->Size(), 2);
  file->Seek(1);
  EXPECT_EQ(ReadOne(*file), Record(1, 20, 'a'));
  EXPECT_EQ(ErrorOf([&] { ReadOne(*file); }), "f.pas: read record 2: unexpected end of file");
  // Counting the partial record would make the size 3 and let this seek through.
  EXPECT_NE(ErrorOf([&] { file->Seek(3); }), "");
  // A write at the end replaces the partial bytes.
  file->Write(Record(2, 20, 'A').data());
  EXPECT_EQ(file->Size(), 3);
  file->Close();
  EXPECT_EQ(backend->Stored("f.pas"), Records(2, 20) + Record(2, 20, 'A'));
}

TEST_P(Contract, AClosedFileRefusesEveryCall) {
  auto file = Fs().Create("f.pas", 1);
  file->Write("x");
  file->Close();
  // On a closed file the messages name the operation without a record number, and a second Close
  // is refused like the other calls.
  EXPECT_EQ(ErrorOf([&] { file->Size(); }), "f.pas: size: file is not open");
  EXPECT_EQ(ErrorOf([&] { file->Seek(0); }), "f.pas: seek: file is not open");
  EXPECT_EQ(ErrorOf([&] { ReadOne(*file); }), "f.pas: read: file is not open");
  EXPECT_EQ(ErrorOf([&] { file->Write("y"); }), "f.pas: write: file is not open");
  EXPECT_EQ(ErrorOf([&] { file->Close(); }), "f.pas: close: file is not open");
  EXPECT_EQ(backend->Stored("f.pas"), "x");
}

// The rewrite's last steps: a new file made and synced beside the old one
// takes its name; a removed file is gone, and removing it again is no error.
TEST_P(Contract, ReplaceGivesTheNameToTheNewFileAndRemoveTakesItAway) {
  backend->Store("fc.pas", Records(300, 20));
  auto old = Fs().Open("fc.pas", 20);
  // Record 250 starts at byte 5000, in the second page. Reading it before the replacement means
  // that anything kept from the old file would turn up when the same record is read under the new
  // one.
  old->Seek(250);
  EXPECT_EQ(ReadOne(*old), Record(250, 20, 'a'));
  old->Close();
  auto made = Fs().Create("fc.new", 20);
  // 260 records against the old 300, so the size as well as the capitals tells the two files
  // apart.
  for (int i = 0; i < 260; ++i) made->Write(Record(i, 20, 'A').data());
  made->Sync();
  // Both handles are closed before Replace, because Windows refuses to replace a file that is
  // open.
  made->Close();
  Fs().Replace("fc.new", "fc.pas");
  EXPECT_FALSE(Fs().Exists("fc.new"));
  auto now = Fs().Open("fc.pas", 20);
  EXPECT_EQ(now->Size(), 260);
  now->Seek(250);
  EXPECT_EQ(ReadOne(*now), Record(250, 20, 'A'));
  now->Close();
  Fs().Remove("fc.pas");
  EXPECT_FALSE(Fs().Exists("fc.pas"));
  EXPECT_EQ(ErrorOf([&] { Fs().Remove("fc.pas"); }), "");
}

// The kind's name becomes the end of the test's name, as in
// AllFileSystems/Contract.ManyRecordsInOneCall/Memory. GoogleTest needs these names to be unique
// and made of letters, digits and underscores, which binds any BackendKind added to the list.
INSTANTIATE_TEST_SUITE_P(AllFileSystems, Contract, ::testing::ValuesIn(AllBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zhuvi::test
