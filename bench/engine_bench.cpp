// The engine's commands on the full archive, through each file system:
// disk (buffered), literal (one system call per record) and memory (the floor).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_data.h"
#include "commands/window_commands.h"
#include "heap_count.h"
#include "memory/phrase_memory.h"
#include "testing/corpus.h"
#include "tool/zhuvi_tool.h"

namespace zhuvi::bench {
namespace {

// Fails the benchmark unless the files hold the prepared bytes again.
void CheckUnchanged(benchmark::State& state, Place& place, const std::string& arx,
                    const std::string& fc) {
  if (place.Contents(kArchiveFileName) != arx || place.Contents(kIndexFileName) != fc) {
    state.SkipWithError("the files differ from the prepared ones afterwards");
  }
}

// Fails the benchmark when a command reported a failure.
void CheckReports(benchmark::State& state, const BlindView& view) {
  if (!view.errors.empty()) state.SkipWithError(view.errors.c_str());
}

// The rewrite command: CreateIndex, RebuildIndex, ReadTail, SelectAnswer,
// then the index and the archive closed; by either method of rebuilding.
enum class Order { kCorpus, kIncreasing, kDecreasing };
using Method = PhraseMemory::RebuildMethod;

// The heap a command holds at its peak beyond what was held before it, as
// counters: in bytes, and against the size of the full archive's index.
class PeakHeap {
 public:
  void Start() {
    ResetHeapPeak();
    before_ = HeapBytes();
  }
  void Stop() { peak_ = std::max(peak_, HeapPeak() - before_); }
  void Report(benchmark::State& state) const {
    state.counters["peak_heap_bytes"] = static_cast<double>(peak_);
    state.counters["peak_heap_per_index"] =
        static_cast<double>(peak_) / static_cast<double>(Data().fc.size());
  }

 private:
  int64_t before_ = 0;
  int64_t peak_ = 0;
};

// The archive's size, for the growth of each command with it.
void ReportArchive(benchmark::State& state, const Prepared& data) {
  state.counters["archive_bytes"] = static_cast<double>(data.arx.size());
}

void BM_Rebuild(benchmark::State& state, Mode mode, Order order, PhraseMemory::RebuildMethod method,
                int quarters) {
  const Prepared& data = Data(quarters);
  const std::string& arx = order == Order::kIncreasing   ? data.sortedArx
                           : order == Order::kDecreasing ? data.reverseArx
                                                         : data.arx;
  const std::string& fc = order == Order::kIncreasing   ? data.sortedFc
                          : order == Order::kDecreasing ? data.reverseFc
                                                        : data.fc;
  Place place(mode, arx, fc);
  PhraseMemory memory(place.Fs());
  memory.SetRebuildMethod(method);
  BlindView view;
  WindowCommands commands(memory, view);
  PeakHeap heap;
  for (auto _ : state) {
    heap.Start();
    commands.Rewrite();
    heap.Stop();
  }
  state.counters["phrases"] =
      benchmark::Counter(static_cast<double>(view.phrases), benchmark::Counter::kAvgIterations);
  heap.Report(state);
  ReportArchive(state, data);
  CheckReports(state, view);
  CheckUnchanged(state, place, arx, fc);
}

// Forgetting the archive's last exchange as the window does: the exchange
// found, then forgotten (the archive cut, the index made anew, both in one
// commit, the copy kept beside them), then the show's display; the files are
// put back outside the timed region.
// BM_ForgetFirst forgets the exchanges that hold the archive's first phrase
// instead: every position after them moves, so every record of the index
// changes.
void BM_Forget(benchmark::State& state, Mode mode, bool first) {
  const Prepared& data = Data();
  Place place(mode, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  BlindView view;
  WindowCommands commands(memory, view);
  PeakHeap heap;
  const size_t firstEnd = data.arx.find('\x01', kArchiveHeaderLength + 1);
  const ForgetSelection selection = ForgetSelection::Containing(
      data.arx.substr(kArchiveHeaderLength + 1, firstEnd - kArchiveHeaderLength - 1));
  int64_t forgotten = 0;
  for (auto _ : state) {
    heap.Start();
    ForgetFindOutcome found;
    if (first) {
      const auto lock = memory.LockMemory(LockMode::kShared);
      found.plan = PlanForget(memory, selection);
    } else {
      found = commands.FindLastExchange();
    }
    if (!found.plan || commands.Forget(*found.plan).Failed()) {
      state.SkipWithError("the exchange was not forgotten");
      break;
    }
    forgotten = static_cast<int64_t>(found.plan->exchanges.size());
    heap.Stop();
    state.PauseTiming();
    place.PutBack(data.arx, data.fc);
    state.ResumeTiming();
  }
  state.counters["exchanges"] = static_cast<double>(forgotten);
  heap.Report(state);
  CheckReports(state, view);
  CheckUnchanged(state, place, data.arx, data.fc);
}

// One Esc with both memos filled, from the key release's first open to its
// last close; the files are put back outside the timed region.
void BM_Teach(benchmark::State& state, Mode mode, int quarters) {
  const Prepared& data = Data(quarters);
  Place place(mode, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  BlindView view;
  WindowCommands commands(memory, view);
  for (auto _ : state) {
    state.PauseTiming();
    memory.State() = data.state;
    state.ResumeTiming();
    if (commands.KeyRelease(kVkEscape, data.teachProgram, data.teachHuman).path !=
        KeyPath::kTaught) {
      state.SkipWithError("the exchange was not taught");
      break;
    }
    state.PauseTiming();
    place.UndoTeach(data);
    state.ResumeTiming();
  }
  CheckReports(state, view);
  CheckUnchanged(state, place, data.arx, data.fc);
  ReportArchive(state, data);
}

// One F1 with Memo2 filled.
void BM_Probe(benchmark::State& state, Mode mode, int quarters) {
  const Prepared& data = Data(quarters);
  Place place(mode, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  BlindView view;
  WindowCommands commands(memory, view);
  for (auto _ : state) commands.KeyRelease(kVkF1, data.probeText, "");
  CheckReports(state, view);
  CheckUnchanged(state, place, data.arx, data.fc);
  ReportArchive(state, data);
}

// Any other key release: the archive looked at and its size checked, the
// index looked at.
void BM_KeyRelease(benchmark::State& state, Mode mode, int quarters) {
  const Prepared& data = Data(quarters);
  Place place(mode, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  BlindView view;
  WindowCommands commands(memory, view);
  for (auto _ : state) commands.KeyRelease('A', "", "");
  CheckReports(state, view);
  ReportArchive(state, data);
}

// The show handler at start-up.
void BM_Show(benchmark::State& state, Mode mode, int quarters) {
  const Prepared& data = Data(quarters);
  Place place(mode, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  BlindView view;
  WindowCommands commands(memory, view);
  for (auto _ : state) commands.Show();
  CheckReports(state, view);
  ReportArchive(state, data);
}

// The read path alone: every byte of the archive and every node of the index
// read in order, one Read each, as the commands read them.
void BM_ReadThrough(benchmark::State& state, Mode mode) {
  const Prepared& data = Data();
  Place place(mode, data.arx, data.fc);
  unsigned char record[kIndexNodeSize];
  unsigned sum = 0;
  for (auto _ : state) {
    for (const auto& [name, size] :
         {std::pair{kArchiveFileName, 1}, {kIndexFileName, kIndexNodeSize}}) {
      auto file = place.Fs().Open(name, size);
      for (int64_t n = file->Size(); n > 0; --n) {
        file->Read(record);
        sum += record[0];
      }
      file->Close();
    }
  }
  benchmark::DoNotOptimize(sum);
  state.counters["records"] =
      static_cast<double>(data.arx.size() + data.fc.size() / kIndexNodeSize);
}

// The floor a key release is measured against: open, size and close both
// files with the plain system calls.
void BM_OpenCloseFloor(benchmark::State& state) {
  const Prepared& data = Data();
  Place place(Mode::kDisk, data.arx, data.fc);
  const std::string arx = (std::filesystem::path(place.Directory()) / kArchiveFileName).string();
  const std::string fc = (std::filesystem::path(place.Directory()) / kIndexFileName).string();
  for (auto _ : state) {
    struct stat st {};
    const int a = ::open(arx.c_str(), O_RDWR | O_CLOEXEC);
    if (a < 0 || ::fstat(a, &st) != 0) state.SkipWithError("open arx.pas");
    const int f = ::open(fc.c_str(), O_RDWR | O_CLOEXEC);
    if (f < 0 || ::fstat(f, &st) != 0) state.SkipWithError("open fc.pas");
    ::close(a);
    ::close(f);
  }
}

// What making one Esc durable cannot go below: one fdatasync of each file it
// writes, after a write of its kind, with plain system calls: the archive
// and the index grow (an Esc appends to both), the third file (the journal)
// takes a few hundred bytes. Growing a file changes its size, which the
// sync must make durable too; the files are cut back, and that synced, by
// PutBack, outside the timing.
class SyncFloorWrites {
 public:
  explicit SyncFloorWrites(const Prepared& data)
      : place_(Mode::kDisk, data.arx, data.fc),
        sizes_{0, static_cast<off_t>(data.arx.size()), static_cast<off_t>(data.fc.size())} {
    const std::filesystem::path dir(place_.Directory());
    const std::string names[] = {(dir / "journal").string(), (dir / kArchiveFileName).string(),
                                 (dir / kIndexFileName).string()};
    for (int i = 0; i < 3; ++i) {
      fds_[i] = ::open(names[i].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      ok_ = ok_ && fds_[i] >= 0;
    }
  }
  ~SyncFloorWrites() {
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  SyncFloorWrites(const SyncFloorWrites&) = delete;
  SyncFloorWrites& operator=(const SyncFloorWrites&) = delete;

  // False once any call has failed.
  bool Ok() const { return ok_; }
  void Write() {
    for (int i = 0; i < 3 && ok_; ++i) {
      const std::string& bytes = i == 0 ? journal_ : grow_;
      ok_ = ::pwrite(fds_[i], bytes.data(), bytes.size(), sizes_[i]) ==
                static_cast<ssize_t>(bytes.size()) &&
            ::fdatasync(fds_[i]) == 0;
    }
  }
  void PutBack() {
    for (int i = 1; i < 3 && ok_; ++i) {
      ok_ = ::ftruncate(fds_[i], sizes_[i]) == 0 && ::fdatasync(fds_[i]) == 0;
    }
  }

 private:
  Place place_;
  off_t sizes_[3];
  int fds_[3] = {-1, -1, -1};
  bool ok_ = true;
  const std::string journal_ = std::string(600, 'j');
  const std::string grow_ = std::string(64, 'g');
};

// What the files' format makes an Esc write, with plain system calls and
// none of the program's reading, locking or checking: the journal's page
// (written over its one byte, as a commit does) synced, the index records
// that the Teach rewrites in place and what it appends to fc.pas, synced,
// then what it appends to arx.pas, synced, and the journal cut back to its
// byte. The records lie on pages all over fc.pas, each a request of its own
// to the disk, which SyncFloor's three appends are not. PutBack undoes it as
// the Teach benchmark does: no sync.
class EscFloorWrites {
 public:
  explicit EscFloorWrites(const Prepared& data)
      : data_(data),
        place_(Mode::kDisk, data.arx, data.fc),
        // An Esc's journal holds the rewritten records before and after, and
        // the appended bytes; within one page, its size matters little.
        journalBytes_(2 * data.teachRewritten.size() * kIndexNodeSize + data.teachFcGrowth +
                          data.teachArxGrowth + 512,
                      'j'),
        records_(data.teachRewritten.size() * kIndexNodeSize, 'r'),
        fcGrowth_(data.teachFcGrowth, 'f'),
        arxGrowth_(data.teachArxGrowth, 'a'),
        fcEnd_(static_cast<off_t>(data.fc.size())),
        arxEnd_(static_cast<off_t>(data.arx.size())) {
    const std::filesystem::path dir(place_.Directory());
    journal_ = ::open((dir / "journal").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    arx_ = ::open((dir / kArchiveFileName).c_str(), O_RDWR | O_CLOEXEC);
    fc_ = ::open((dir / kIndexFileName).c_str(), O_RDWR | O_CLOEXEC);
    ok_ = journal_ >= 0 && arx_ >= 0 && fc_ >= 0 && ::pwrite(journal_, "Z", 1, 0) == 1 &&
          ::fdatasync(journal_) == 0;
    // The rewritten records in runs of neighbours, a write each, as a commit
    // writes them.
    for (const auto& [at, bytes] : data.teachRewritten) {
      const auto offset = static_cast<off_t>(at) * kIndexNodeSize;
      if (!runs_.empty() &&
          runs_.back().first + static_cast<off_t>(runs_.back().second) == offset) {
        runs_.back().second += kIndexNodeSize;
      } else {
        runs_.emplace_back(offset, kIndexNodeSize);
      }
    }
  }
  ~EscFloorWrites() {
    for (const int fd : {journal_, arx_, fc_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  EscFloorWrites(const EscFloorWrites&) = delete;
  EscFloorWrites& operator=(const EscFloorWrites&) = delete;

  // False once any call has failed.
  bool Ok() const { return ok_; }
  void Write() {
    ok_ =
        ok_ &&
        Written(::pwrite(journal_, journalBytes_.data(), journalBytes_.size(), 0), journalBytes_) &&
        ::fdatasync(journal_) == 0;
    for (const auto& [offset, length] : runs_) {
      ok_ = ok_ && ::pwrite(fc_, records_.data(), length, offset) == static_cast<ssize_t>(length);
    }
    ok_ = ok_ && Written(::pwrite(fc_, fcGrowth_.data(), fcGrowth_.size(), fcEnd_), fcGrowth_) &&
          ::fdatasync(fc_) == 0 &&
          Written(::pwrite(arx_, arxGrowth_.data(), arxGrowth_.size(), arxEnd_), arxGrowth_) &&
          ::fdatasync(arx_) == 0 && ::ftruncate(journal_, 1) == 0;
  }
  void PutBack() {
    for (const auto& [at, bytes] : data_.teachRewritten) {
      ok_ = ok_ && Written(::pwrite(fc_, bytes.data(), bytes.size(),
                                    static_cast<off_t>(at) * kIndexNodeSize),
                           bytes);
    }
    ok_ = ok_ && ::ftruncate(fc_, fcEnd_) == 0 && ::ftruncate(arx_, arxEnd_) == 0;
  }

 private:
  static bool Written(ssize_t result, const std::string& bytes) {
    return result == static_cast<ssize_t>(bytes.size());
  }

  const Prepared& data_;
  Place place_;
  const std::string journalBytes_, records_, fcGrowth_, arxGrowth_;
  const off_t fcEnd_, arxEnd_;
  std::vector<std::pair<off_t, size_t>> runs_;
  int journal_ = -1, arx_ = -1, fc_ = -1;
  bool ok_ = true;
};

// BM_SyncFloor and BM_EscFloor: a floor's writes, timed, and put back
// outside the timing.
template <typename Floor>
void BM_Floor(benchmark::State& state) {
  Floor floor(Data());
  for (auto _ : state) {
    floor.Write();
    state.PauseTiming();
    floor.PutBack();
    state.ResumeTiming();
  }
  if (!floor.Ok()) state.SkipWithError("a write, sync or cut failed");
}

// An Esc, SyncFloor's writes and EscFloor's writes, one after another in
// each iteration (in turns, each first in a third of them), each timed on
// its own. The disk's speed drifts over seconds, and the ratios of cases
// run seconds apart drift with it; here each ratio is of times taken side
// by side. The iteration's time is the Esc's.
void BM_TeachPaired(benchmark::State& state) {
  const Prepared& data = Data();
  Place place(Mode::kDisk, data.arx, data.fc);
  PhraseMemory memory(place.Fs());
  BlindView view;
  WindowCommands commands(memory, view);
  SyncFloorWrites syncFloor(data);
  EscFloorWrites escFloor(data);
  // The seconds that what does takes.
  auto timed = [](const auto& what) {
    const auto start = std::chrono::steady_clock::now();
    what();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  double teach = 0, sync = 0, esc = 0;
  int64_t turn = 0;
  for (auto _ : state) {
    double teachTime = 0;
    for (int step = 0; step < 3; ++step) {
      switch ((turn + step) % 3) {
        case 0:
          memory.State() = data.state;
          teachTime = timed([&] {
            if (commands.KeyRelease(kVkEscape, data.teachProgram, data.teachHuman).path !=
                KeyPath::kTaught) {
              state.SkipWithError("the exchange was not taught");
            }
          });
          place.UndoTeach(data);
          break;
        case 1:
          sync += timed([&] { syncFloor.Write(); });
          syncFloor.PutBack();
          break;
        default:
          esc += timed([&] { escFloor.Write(); });
          escFloor.PutBack();
          break;
      }
    }
    teach += teachTime;
    ++turn;
    state.SetIterationTime(teachTime);
  }
  if (!syncFloor.Ok() || !escFloor.Ok()) state.SkipWithError("a floor's write failed");
  CheckReports(state, view);
  CheckUnchanged(state, place, data.arx, data.fc);
  const double n = static_cast<double>(std::max<int64_t>(turn, 1));
  state.counters["sync_floor_us"] = 1e6 * sync / n;
  state.counters["esc_floor_us"] = 1e6 * esc / n;
  state.counters["over_sync_floor"] = sync > 0 ? teach / sync : 0;
  state.counters["over_esc_floor"] = esc > 0 ? teach / esc : 0;
}

// What putting a new index of the full archive's size in place cannot go
// below, with plain system calls: the file made and written in pieces of
// 64 KiB, synced, its directory synced, renamed over fc.pas, the directory
// synced again.
void BM_NewIndexFloor(benchmark::State& state) {
  const Prepared& data = Data();
  Place place(Mode::kDisk, data.arx, data.fc);
  const std::filesystem::path dir(place.Directory());
  const std::string fresh = (dir / kNewIndexFileName).string();
  const std::string fc = (dir / kIndexFileName).string();
  auto syncDirectory = [&] {
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0 || ::fsync(d) != 0) state.SkipWithError("sync the directory");
    if (d >= 0) ::close(d);
  };
  for (auto _ : state) {
    const int f = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (f < 0) state.SkipWithError("create");
    for (size_t at = 0; at < data.fc.size(); at += size_t{1} << 16) {
      const size_t n = std::min(data.fc.size() - at, size_t{1} << 16);
      if (::pwrite(f, data.fc.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
        state.SkipWithError("write");
      }
    }
    if (::fdatasync(f) != 0) state.SkipWithError("sync");
    ::close(f);
    syncDirectory();
    if (::rename(fresh.c_str(), fc.c_str()) != 0) state.SkipWithError("rename");
    syncDirectory();
  }
}

// A whole `zhuvi-tool import` of the corpus into new files, to the size
// limit, as a person runs it (disk, buffered; one commit at its end). For a
// part of the limit, the lines that the archive of that part was taught
// from, which all fit.
void BM_Import(benchmark::State& state, int quarters) {
  std::string corpus = test::CorpusPath();
  std::string partDir;
  if (quarters < 4) {
    partDir = MakeTemporaryDirectory();
    corpus = partDir + "/corpus.txt";
    // The corpus's own lines (UTF-8, as a person's file), the empty ones
    // skipped as the preparation skips them.
    std::ifstream whole(test::CorpusPath(), std::ios::binary);
    std::ofstream part(corpus, std::ios::binary);
    size_t kept = 0;
    for (std::string line; kept < Data(quarters).linesTaught && std::getline(whole, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      part << line << "\n";
      ++kept;
    }
  }
  PeakHeap heap;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string dir = MakeTemporaryDirectory();
    std::istringstream in;
    std::ostringstream out, err;
    tool::ToolIo io{in, out, err};
    state.ResumeTiming();
    heap.Start();
    const int code = tool::RunTool({"-C", dir, "import", corpus}, io);
    heap.Stop();
    state.PauseTiming();
    if (code != (quarters < 4 ? 0 : 1) || out.str().rfind("stored ", 0) != 0) {
      state.SkipWithError(
          ("the import did not end as its part of the limit would: " + err.str()).c_str());
    }
    std::filesystem::remove_all(dir);
    state.ResumeTiming();
  }
  heap.Report(state);
  ReportArchive(state, Data(quarters));
  if (!partDir.empty()) std::filesystem::remove_all(partDir);
}

// A whole `zhuvi-tool check` of the full archive and its index, as a person
// runs it (disk, buffered): both files read and surveyed, and the index
// compared with what a rebuild of the archive gives.
void BM_Check(benchmark::State& state) {
  const Prepared& data = Data();
  Place place(Mode::kDisk, data.arx, data.fc);
  for (auto _ : state) {
    state.PauseTiming();
    std::istringstream in;
    std::ostringstream out, err;
    tool::ToolIo io{in, out, err};
    state.ResumeTiming();
    const int code = tool::RunTool({"-C", place.Directory(), "check"}, io);
    state.PauseTiming();
    if (code != 0 || out.str().rfind("fc.pas is sound: ", 0) != 0) {
      state.SkipWithError(("check did not find the index sound: " + out.str() + err.str()).c_str());
    }
    state.ResumeTiming();
  }
}

// What the benchmarks run on, in the report's context.
void DescribeData() {
  const Prepared& data = Data();
  const auto separators = std::count(data.arx.begin(), data.arx.end(), '\x01');
  benchmark::AddCustomContext("archive", std::to_string(data.arx.size()) + " bytes, " +
                                             std::to_string(separators / 2) + " exchanges");
  benchmark::AddCustomContext("index",
                              std::to_string(data.fc.size() / kIndexNodeSize) + " records");
  benchmark::AddCustomContext("teach", "rewrites " + std::to_string(data.teachRewritten.size()) +
                                           " index records in place");
}

void Register() {
  for (Mode mode : {Mode::kDisk, Mode::kLiteral, Mode::kMemory}) {
    const std::string suffix = std::string("/") + ModeName(mode);
    benchmark::RegisterBenchmark(("BM_Rebuild" + suffix).c_str(), BM_Rebuild, mode, Order::kCorpus,
                                 Method::kInMemory, 4)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Teach" + suffix).c_str(), BM_Teach, mode, 4)
        ->Unit(benchmark::kMicrosecond);
    if (mode != Mode::kLiteral) {
      benchmark::RegisterBenchmark(("BM_Forget" + suffix).c_str(), BM_Forget, mode, false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_ForgetFirst" + suffix).c_str(), BM_Forget, mode, true)
          ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark(("BM_Probe" + suffix).c_str(), BM_Probe, mode, 4)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_KeyRelease" + suffix).c_str(), BM_KeyRelease, mode, 4)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Show" + suffix).c_str(), BM_Show, mode, 4)
        ->Unit(benchmark::kMicrosecond);
    if (mode != Mode::kLiteral) {
      // The reference, record by record, is left out of literal: seconds per run.
      benchmark::RegisterBenchmark(("BM_RebuildReference" + suffix).c_str(), BM_Rebuild, mode,
                                   Order::kCorpus, Method::kRecordByRecord, 4)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_RebuildSorted" + suffix).c_str(), BM_Rebuild, mode,
                                   Order::kIncreasing, Method::kInMemory, 4)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_RebuildReverse" + suffix).c_str(), BM_Rebuild, mode,
                                   Order::kDecreasing, Method::kInMemory, 4)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("BM_ReadThrough" + suffix).c_str(), BM_ReadThrough, mode)
          ->Unit(benchmark::kMillisecond);
    }
  }
  const std::string remap = std::string("/") + ModeName(Mode::kDiskRemap);
  benchmark::RegisterBenchmark(("BM_Teach" + remap).c_str(), BM_Teach, Mode::kDiskRemap, 4)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("BM_Probe" + remap).c_str(), BM_Probe, Mode::kDiskRemap, 4)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(("BM_Show" + remap).c_str(), BM_Show, Mode::kDiskRemap, 4)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_OpenCloseFloor", BM_OpenCloseFloor)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_SyncFloor", BM_Floor<SyncFloorWrites>)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_EscFloor", BM_Floor<EscFloorWrites>)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_TeachPaired/disk", BM_TeachPaired)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_NewIndexFloor", BM_NewIndexFloor)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Import/disk", BM_Import, 4)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_Check/disk", BM_Check)->Unit(benchmark::kMillisecond);
  // How the commands grow with the archive: on a quarter and a half of the
  // size limit (the whole is the cases above), disk only.
  for (const auto& [quarters, part] : {std::pair{1, "quarter"}, {2, "half"}}) {
    const std::string suffix = std::string("/disk/") + part;
    benchmark::RegisterBenchmark(("BM_Rebuild" + suffix).c_str(), BM_Rebuild, Mode::kDisk,
                                 Order::kCorpus, Method::kInMemory, quarters)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Import" + suffix).c_str(), BM_Import, quarters)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_Teach" + suffix).c_str(), BM_Teach, Mode::kDisk, quarters)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Probe" + suffix).c_str(), BM_Probe, Mode::kDisk, quarters)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_Show" + suffix).c_str(), BM_Show, Mode::kDisk, quarters)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_KeyRelease" + suffix).c_str(), BM_KeyRelease, Mode::kDisk,
                                 quarters)
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace

#ifdef ZHUVI_BENCH_WINDOW
void RegisterWindowBenchmarks();  // window_bench.cpp
#endif

}  // namespace zhuvi::bench

int main(int argc, char** argv) {
  zhuvi::bench::Register();
#ifdef ZHUVI_BENCH_WINDOW
  zhuvi::bench::RegisterWindowBenchmarks();
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  zhuvi::bench::DescribeData();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
