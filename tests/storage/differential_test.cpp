// Random sequences of calls, the same on memory and on each disk mode: every
// result, every error message and the bytes left in the file must agree.
#include <gtest/gtest.h>

#include <random>

#include "backends.h"

namespace zhuvi::test {
namespace {

// One file driven through two file systems side by side.
class Twin {
 public:
  // bulk: reads and writes of many records in one call as well.
  Twin(Backend& expected, Backend& actual, int recordSize, bool bulk = false)
      : expected_(expected), actual_(actual), recordSize_(recordSize), bulk_(bulk) {}

  void Create() {
    Both([&](Backend& b) { return b.Fs().Create("f.pas", recordSize_); });
  }
  void Open() {
    Both([&](Backend& b) { return b.Fs().Open("f.pas", recordSize_); });
  }

  // Runs one call on both files; false (with a failure recorded) when their
  // results differ.
  bool Step(std::mt19937& random, int step) {
    std::string e;
    std::string a;
    const int what = static_cast<int>(random() % 100);
    const int64_t size = ex_->Size();
    std::string record(static_cast<size_t>(recordSize_), '\0');
    for (char& c : record) c = static_cast<char>('A' + random() % 50);
    if (what < 30) {
      // Seek, now and then beyond either end.
      const int64_t to = static_cast<int64_t>(random() % (size + 3)) - 1;
      e = ErrorOf([&] { ex_->Seek(to); });
      a = ErrorOf([&] { ac_->Seek(to); });
    } else if (bulk_ && what < 45) {
      // Up to a few pages of records, now and then past the end.
      const int64_t count =
          what == 30
              ? 0
              : static_cast<int64_t>(random() % (3 * DiskFileSystem::kPageBytes)) / recordSize_;
      const auto n = static_cast<size_t>(count * recordSize_);
      std::string re(n, '\0');
      std::string ra(n, '\0');
      e = ErrorOf([&] { ex_->ReadRecords(re.data(), count); }) + "|";
      a = ErrorOf([&] { ac_->ReadRecords(ra.data(), count); });
      a += ra == re ? "|" : "|other bytes";
    } else if (bulk_ && what >= 60 && what < 75) {
      // From one record to past the size of a direct write.
      const int64_t count = 1 + static_cast<int64_t>(random() % (20 * DiskFileSystem::kPageBytes)) /
                                    recordSize_ / (what % 3 == 0 ? 1 : 16);
      std::string run(static_cast<size_t>(count * recordSize_), '\0');
      for (char& c : run) c = static_cast<char>('A' + random() % 50);
      e = ErrorOf([&] { ex_->WriteRecords(run.data(), count); });
      a = ErrorOf([&] { ac_->WriteRecords(run.data(), count); });
    } else if (what < 60) {
      std::string re(record.size(), '\0');
      std::string ra(record.size(), '\0');
      e = ErrorOf([&] { ex_->Read(re.data()); }) + "|" + re;
      a = ErrorOf([&] { ac_->Read(ra.data()); }) + "|" + ra;
    } else if (what < 90) {
      // Writes come in runs, as the engine appends phrases and index nodes.
      const int run = what < 80 ? 1 : static_cast<int>(random() % 400);
      for (int i = 0; i < run; ++i) {
        record[0] = static_cast<char>('a' + i % 26);
        e += ErrorOf([&] { ex_->Write(record.data()); });
        a += ErrorOf([&] { ac_->Write(record.data()); });
      }
    } else if (what < 94) {
      e = ErrorOf([&] { ex_->Truncate(); });
      a = ErrorOf([&] { ac_->Truncate(); });
    } else if (what < 98) {
      e = ErrorOf([&] { ex_->Close(); });
      a = ErrorOf([&] { ac_->Close(); });
      if (!SameStored(step)) return false;
      Open();
    } else {
      Create();
    }
    const std::string state =
        "size " + std::to_string(ex_->Size()) + " position " + std::to_string(ex_->Position());
    const std::string actualState =
        "size " + std::to_string(ac_->Size()) + " position " + std::to_string(ac_->Position());
    if (e != a || state != actualState) {
      ADD_FAILURE() << "step " << step << " (" << what << "): expected " << e << " " << state
                    << ", got " << a << " " << actualState;
      return false;
    }
    return true;
  }

  bool Finish(int step) {
    ex_->Close();
    ac_->Close();
    return SameStored(step);
  }

 private:
  // The old handles go first: a file has one handle at a time.
  template <typename F>
  void Both(F open) {
    ex_.reset();
    ac_.reset();
    ex_ = open(expected_);
    ac_ = open(actual_);
  }

  bool SameStored(int step) {
    const std::string e = expected_.Stored("f.pas");
    const std::string a = actual_.Stored("f.pas");
    if (e == a) return true;
    size_t at = 0;
    while (at < e.size() && at < a.size() && e[at] == a[at]) ++at;
    ADD_FAILURE() << "step " << step << ": stored files differ at byte " << at << " (sizes "
                  << e.size() << ", " << a.size() << ")";
    return false;
  }

  Backend& expected_;
  Backend& actual_;
  int recordSize_;
  bool bulk_;
  std::unique_ptr<RecordFile> ex_;
  std::unique_ptr<RecordFile> ac_;
};

class Differential : public ::testing::TestWithParam<BackendKind> {};

TEST_P(Differential, RandomCallsAgreeWithMemory) {
  for (const int recordSize : {1, 20}) {
    SCOPED_TRACE("record size " + std::to_string(recordSize));
    std::mt19937 random(20240917u + recordSize);
    auto expected = MakeMemoryBackend();
    auto actual = GetParam().make();
    // Start from a file of a few pages written from outside.
    std::string start(static_cast<size_t>(3 * DiskFileSystem::kPageBytes + 7), '\0');
    for (char& c : start) c = static_cast<char>('0' + random() % 40);
    expected->Store("f.pas", start);
    actual->Store("f.pas", start);
    Twin twin(*expected, *actual, recordSize);
    twin.Open();
    const int steps = 4000;
    int step = 0;
    while (step < steps && twin.Step(random, step)) ++step;
    ASSERT_EQ(step, steps);
    twin.Finish(step);
  }
}

// The same with ReadRecords and WriteRecords among the calls: every size from
// one record to many pages, through the pages and straight to the file.
TEST_P(Differential, RandomBulkCallsAgreeWithMemory) {
  for (const int recordSize : {1, 20}) {
    SCOPED_TRACE("record size " + std::to_string(recordSize));
    std::mt19937 random(20250211u + recordSize);
    auto expected = MakeMemoryBackend();
    auto actual = GetParam().make();
    std::string start(static_cast<size_t>(5 * DiskFileSystem::kPageBytes + 3), '\0');
    for (char& c : start) c = static_cast<char>('0' + random() % 40);
    expected->Store("f.pas", start);
    actual->Store("f.pas", start);
    Twin twin(*expected, *actual, recordSize, true);
    twin.Open();
    const int steps = 3000;
    int step = 0;
    while (step < steps && twin.Step(random, step)) ++step;
    ASSERT_EQ(step, steps);
    twin.Finish(step);
  }
}

INSTANTIATE_TEST_SUITE_P(DiskModes, Differential, ::testing::ValuesIn(DiskBackends()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zhuvi::test
