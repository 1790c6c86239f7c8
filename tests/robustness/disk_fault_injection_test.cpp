// The same failure points on real files: after every failure, the files on
// disk, the journal among them, hold exactly the bytes that the in-memory
// files hold after the same failure. So the disk layer, which keeps writes
// in memory until a file is synced or closed, plays its part in putting the
// files back as the memory files do.
#include <gtest/gtest.h>

#include <filesystem>

#include "robustness_support.h"
#include "storage/disk_file_system.h"
#include "support/test_support.h"
#include "testing/fault_injecting_file_system.h"

namespace zhuvi::test {
namespace {

namespace fs = std::filesystem;
using Mode = FaultInjectingFileSystem::Mode;

enum class Kind { kStartUp, kEsc, kF1, kRewrite };

struct Case {
  const char* name;
  Kind kind;
  DiskMode disk;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The commands that write. The unbuffered disk is slow enough per call to
// leave out the long rewrite; the buffered one rewrites a shorter archive.
const Case kCases[] = {
    {"StartUpBuffered", Kind::kStartUp, DiskMode::kBuffered},
    {"EscBuffered", Kind::kEsc, DiskMode::kBuffered},
    {"F1Buffered", Kind::kF1, DiskMode::kBuffered},
    {"RewriteBuffered", Kind::kRewrite, DiskMode::kBuffered},
    {"StartUpLiteral", Kind::kStartUp, DiskMode::kLiteral},
    {"EscLiteral", Kind::kEsc, DiskMode::kLiteral},
    {"F1Literal", Kind::kF1, DiskMode::kLiteral},
};

// The archive a case starts from: the rewrite's holds eight exchanges.
const std::string& StartArchive(Kind kind) {
  static const std::string eightExchanges = [] {
    const std::string& arx = SmallArchive().arx;
    size_t at = kArchiveHeaderLength;
    for (int i = 0; i < 16; ++i) at = arx.find('\x01', at + 1);
    return arx.substr(0, at);
  }();
  return kind == Kind::kRewrite ? eightExchanges : SmallArchive().arx;
}

void RunCommand(Kind kind, PhraseMemory& memory) {
  switch (kind) {
    case Kind::kStartUp:
      StartUpCommand(memory);
      break;
    case Kind::kEsc:
      TeachCommand(memory, CorpusLines()[70], CorpusLines()[71]);
      break;
    case Kind::kF1:
      ProbeCommand(memory, CorpusLines()[5]);
      break;
    case Kind::kRewrite:
      RebuildCommand(memory);
      break;
  }
}

class DiskFaultInjection : public ::testing::TestWithParam<Case> {
 protected:
  TempDir dir;

  void Put(Kind kind) {
    for (const char* name : {kArchiveFileName, kIndexFileName, kNewIndexFileName,
                             JournaledFileSystem::kJournalFileName}) {
      fs::remove(dir / name);
    }
    if (kind == Kind::kStartUp) return;
    WriteFileBytes(dir / kArchiveFileName, StartArchive(kind));
    WriteFileBytes(dir / kIndexFileName, SmallArchive().fc);
  }
  // The file's bytes, or "(missing)".
  std::string Get(const char* name) {
    return fs::exists(dir / name) ? ReadFileBytes(dir / name) : "(missing)";
  }
};

std::string MemoryFile(MemoryFileSystem& files, const char* name) {
  return files.Exists(name) ? files.Contents(name) : "(missing)";
}

TEST_P(DiskFaultInjection, FilesAfterEachFailureMatchTheMemoryFiles) {
  const Case c = GetParam();
  int64_t tried = 0;
  for (const Mode mode : {Mode::kOnce, Mode::kPersistent}) {
    for (int64_t n = 1;; ++n) {
      const std::string where =
          "call " + std::to_string(n) + (mode == Mode::kOnce ? " once" : " persistent");
      MemoryFileSystem memoryFiles;
      if (c.kind != Kind::kStartUp) {
        memoryFiles.SetContents(kArchiveFileName, StartArchive(c.kind));
        memoryFiles.SetContents(kIndexFileName, SmallArchive().fc);
      }
      FaultInjectingFileSystem memoryDisk(memoryFiles);
      memoryDisk.FailAt(n, mode);
      std::string inMemory;
      {
        PhraseMemory memory(memoryDisk);
        inMemory = ErrorOf([&] { RunCommand(c.kind, memory); });
      }

      Put(c.kind);
      DiskFileSystem realFiles(dir.Path(), c.disk);
      FaultInjectingFileSystem realDisk(realFiles);
      realDisk.FailAt(n, mode);
      std::string onDisk;
      {
        PhraseMemory memory(realDisk);
        onDisk = ErrorOf([&] { RunCommand(c.kind, memory); });
      }  // the memory's files are closed here, as a handler's scope ends

      ASSERT_EQ(onDisk.empty(), inMemory.empty())
          << where << ": on disk \"" << onDisk << "\", in memory \"" << inMemory << "\"";
      EXPECT_EQ(onDisk, inMemory) << where;
      ASSERT_EQ(Get(kArchiveFileName), MemoryFile(memoryFiles, kArchiveFileName)) << where;
      ASSERT_EQ(Get(kIndexFileName), MemoryFile(memoryFiles, kIndexFileName)) << where;
      ASSERT_EQ(Get(JournaledFileSystem::kJournalFileName),
                MemoryFile(memoryFiles, JournaledFileSystem::kJournalFileName))
          << where;
      if (onDisk.empty()) break;
      ++tried;
    }
  }
  std::cout << "[ failures ] " << c.name << ": " << tried << " failure points on disk\n";
}

INSTANTIATE_TEST_SUITE_P(Commands, DiskFaultInjection, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zhuvi::test
