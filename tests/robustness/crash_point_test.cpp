// A crash at any moment loses no exchange that had completed and leaves no
// half of one. For every scenario, run on a disk that models what reached it
// (CrashingFileSystem), and for each n the power goes at the n-th call; the
// disk then keeps the synced bytes and some of the unsynced changes (none,
// all, every other one, a random half). After a restart, the next command
// has played back what the crash left, and the files are byte for byte
// those of a memory that never crashed: the state before the command that
// was running, or after it, and after it when it had returned.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "commands/exchange_run.h"
#include "commands/forget.h"
#include "robustness_support.h"
#include "support/test_support.h"
#include "testing/crash_file_system.h"

namespace zhuvi::test {
namespace {

// The memory as a crash may leave it, and as a clean run leaves it.
struct Files {
  std::map<std::string, std::string> disk;
  bool operator==(const Files&) const = default;
};

Files MemoryFiles(const std::map<std::string, std::string>& disk) {
  Files files;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    const auto it = disk.find(name);
    if (it != disk.end()) files.disk[name] = it->second;
  }
  return files;
}

using Step = std::function<void(PhraseMemory&)>;

struct Scenario {
  const char* name;
  std::string arx, fc;  // empty: no such file
  std::vector<Step> steps;
  bool writes = true;  // every step changes the files
};

void PrintTo(const Scenario& s, std::ostream* os) {
  *os << s.name;
}

// Errors are part of a crash; a step's outcome is not checked here.
void Teach(PhraseMemory& memory, int line) {
  ScreenModel screen;
  WindowCommands(memory, screen)
      .KeyRelease(kVkEscape, CorpusLines()[line], CorpusLines()[line + 1]);
}

// An archive of eight exchanges, for a rewrite short enough to crash at each call.
std::string EightExchanges() {
  const std::string& arx = SmallArchive().arx;
  size_t at = kArchiveHeaderLength;
  for (int i = 0; i < 16; ++i) at = arx.find('\x01', at + 1);
  return arx.substr(0, at);
}

std::vector<Scenario> Scenarios() {
  const std::string& arx = SmallArchive().arx;
  const std::string& fc = SmallArchive().fc;
  auto startUp = [](PhraseMemory& m) {
    ScreenModel screen;
    PrepareDataFiles(m, screen);
  };
  auto probe = [](PhraseMemory& m) {
    ScreenModel screen;
    WindowCommands(m, screen).KeyRelease(kVkF1, CorpusLines()[5], "");
  };
  auto rewrite = [](PhraseMemory& m) {
    ScreenModel screen;
    WindowCommands(m, screen).Rewrite();
  };
  // As an import stores: exchanges under one lock, made durable once.
  auto import = [](PhraseMemory& m) {
    try {
      const auto lock = m.LockMemory(LockMode::kExclusive);
      for (int line = 80; line < 86; line += 2) Teach(m, line);
      m.Commit();
    } catch (const IoError&) {
    }
  };
  // As `zhuvi-tool import` stores: the index in memory, the files written
  // at the end and made durable once.
  auto run = [](PhraseMemory& m) {
    try {
      const auto lock = m.LockMemory(LockMode::kExclusive);
      ScreenModel screen;
      WindowCommands(m, screen).Show().Rethrow();
      ExchangeRun exchanges(m);
      for (int line = 90; line < 96; line += 2) {
        exchanges.Teach(CorpusLines()[line], CorpusLines()[line + 1]);
      }
      exchanges.Store();
      m.Commit();
    } catch (const IoError&) {
    }
  };
  // As the tool forgets: the plan, then the exchanges forgotten, under one
  // lock for writing.
  auto forget = [](ForgetSelection selection) {
    return [selection](PhraseMemory& m) {
      try {
        const auto lock = m.LockMemory(LockMode::kExclusive);
        ForgetExchanges(m, PlanForget(m, selection));
      } catch (const std::exception&) {
      }
    };
  };
  // Every exchange that holds the fourth one's program phrase: one in the middle at least.
  const std::string eight = EightExchanges();
  std::vector<size_t> separators;
  for (size_t at = eight.find('\x01'); at != std::string::npos; at = eight.find('\x01', at + 1)) {
    separators.push_back(at);
  }
  const std::string fourth = eight.substr(separators[6] + 1, separators[7] - separators[6] - 1);
  return {
      {"StartUp", "", "", {startUp}},
      {"ForgetLast", eight, fc, {forget(ForgetSelection::Last(1))}},
      {"ForgetMiddle", eight, fc, {forget(ForgetSelection::Containing(fourth))}},
      {"ThreeEscs",
       arx,
       fc,
       {[](PhraseMemory& m) { Teach(m, 70); }, [](PhraseMemory& m) { Teach(m, 72); },
        [](PhraseMemory& m) { Teach(m, 74); }}},
      {"F1", arx, fc, {probe}, false},
      {"Rewrite", EightExchanges(), fc, {rewrite}},
      {"Import", arx, fc, {import}},
      {"ImportInMemory", arx, fc, {run}},
  };
}

void Put(CrashingFileSystem& disk, const Scenario& s) {
  if (!s.arx.empty()) disk.SetContents(kArchiveFileName, s.arx);
  if (!s.fc.empty()) disk.SetContents(kIndexFileName, s.fc);
}

// The disk a crash left, with the memory's files replaced by backup's when
// it holds any, restarted: the next command's lock deals with the journal.
// What the memory's files then hold, into files.
void Restart(const std::map<std::string, std::string>& crashed, const Files& backup,
             const std::string& where, Files& files) {
  MemoryFileSystem restarted;
  for (const auto& [name, bytes] : crashed) restarted.SetContents(name, bytes);
  if (!backup.disk.empty()) {
    for (const char* name : {kArchiveFileName, kIndexFileName}) restarted.Remove(name);
    for (const auto& [name, bytes] : backup.disk) restarted.SetContents(name, bytes);
  }
  {
    PhraseMemory memory(restarted);
    ASSERT_EQ(ErrorOf([&] { const auto lock = memory.LockMemory(LockMode::kShared); }), "")
        << where;
  }
  EXPECT_FALSE(JournaledFileSystem::JournalPending(restarted)) << where;
  std::map<std::string, std::string> now;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    if (restarted.Exists(name)) now[name] = restarted.Contents(name);
  }
  files = MemoryFiles(now);
}

// Backups a person may copy over a memory after a crash: the memory as it
// was before the whole scenario, and another memory altogether.
std::vector<Files> Backups(const std::vector<Files>& states) {
  std::vector<Files> backups;
  if (!states.front().disk.empty()) backups.push_back(states.front());
  Files other;
  other.disk[kArchiveFileName] = EightExchanges();
  other.disk[kIndexFileName] = SmallArchive().fc.substr(0, 40 * kIndexNodeSize);
  backups.push_back(other);
  return backups;
}

class CrashPoints : public ::testing::TestWithParam<Scenario> {
 protected:
  int64_t restored_ = 0;
};

TEST_P(CrashPoints, RestartFindsTheStateBeforeOrAfterTheRunningCommand) {
  const Scenario& s = GetParam();
  // The clean run: the files after each step, and the calls it took.
  std::vector<Files> states;
  std::vector<int64_t> endOfStep;
  {
    CrashingFileSystem disk;
    Put(disk, s);
    states.push_back(MemoryFiles(disk.AfterCrash([](int64_t) { return true; })));
    PhraseMemory memory(disk);
    for (const Step& step : s.steps) {
      step(memory);
      endOfStep.push_back(disk.Calls());
      states.push_back(MemoryFiles(disk.AfterCrash([](int64_t) { return false; })));
    }
  }

  for (size_t i = 1; i < states.size() && s.writes; ++i) {
    ASSERT_NE(states[i - 1], states[i]) << "step " << i << " of the clean run changed nothing";
  }
  const int64_t calls = endOfStep.back();
  int64_t tried = 0;
  for (int64_t n = 1; n <= calls + 1; ++n) {
    CrashingFileSystem disk;
    Put(disk, s);
    disk.CrashAt(n);
    {
      PhraseMemory memory(disk);
      for (const Step& step : s.steps) step(memory);
    }
    // The step the crash cut short; a crash after the last call cuts none.
    size_t running = 0;
    while (running < endOfStep.size() && endOfStep[running] < n) ++running;

    for (const auto& [how, survives] : disk.WaysToSurvive(static_cast<uint32_t>(n))) {
      const std::string where =
          std::string(s.name) + ", power gone at call " + std::to_string(n) + ", " + how;
      Files after;
      ASSERT_NO_FATAL_FAILURE(Restart(disk.AfterCrash(survives), {}, where, after));
      if (running == endOfStep.size()) {
        ASSERT_EQ(after, states.back()) << where << ": a finished command was lost";
      } else {
        ASSERT_TRUE(after == states[running] || after == states[running + 1])
            << where << ": neither the state before step " << running + 1 << " nor after it";
      }
      ++tried;

      // A backup copied in after the crash, over what it left, beside its
      // journal: the next command keeps it byte for byte.
      for (const Files& backup : Backups(states)) {
        Files kept;
        ASSERT_NO_FATAL_FAILURE(
            Restart(disk.AfterCrash(survives), backup, where + ", a backup restored", kept));
        ASSERT_EQ(kept, backup) << where << ": a backup restored after it was lost";
        ++restored_;
      }
    }
  }
  std::cout << "[ crashes  ] " << s.name << ": " << calls << " crash points, " << tried
            << " disks after a crash, " << restored_ << " with a backup restored\n";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, CrashPoints, ::testing::ValuesIn(Scenarios()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zhuvi::test
