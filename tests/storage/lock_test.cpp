// The memory's lock on disk: two programs never write at once, readers share,
// a command inside another of the same program shares its lock, and a holder
// that lets go soon is waited for.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "storage/disk_file_system.h"
#include "support/test_support.h"

namespace zhuvi::test {
namespace {

// Each DiskFileSystem on the directory stands for a program of its own.
class DiskLock : public ::testing::Test {
 protected:
  DiskFileSystem Program(int waitMilliseconds = 30) {
    DiskOptions options;
    options.lockWaitMilliseconds = waitMilliseconds;
    return DiskFileSystem(dir.Path(), options);
  }
  TempDir dir;
};

#ifdef _WIN32
constexpr const char* kNamesHolder = "";
#else
constexpr const char* kNamesHolder = " (";
#endif

TEST_F(DiskLock, WriterKeepsEveryOtherProgramOut) {
  DiskFileSystem first = Program();
  DiskFileSystem second = Program();
  auto held = first.LockMemory(LockMode::kExclusive);
  for (const LockMode mode : {LockMode::kShared, LockMode::kExclusive}) {
    const std::string message = ErrorOf([&] { second.LockMemory(mode); });
    EXPECT_NE(message.find("arx.pas: lock: the memory in " + dir.Path() +
                           " is in use by another program" + kNamesHolder),
              std::string::npos)
        << message;
    // This test's own process holds it, and the system says so (on Windows
    // the Restart Manager, which Wine does not have: it names nobody).
#ifdef _WIN32
    if (message.find(" (") != std::string::npos)
#endif
      EXPECT_NE(message.find("process " + std::to_string(::getpid()) + ")"), std::string::npos)
          << message;
    EXPECT_NE(message.find("nothing was changed"), std::string::npos) << message;
  }
  held.reset();
  EXPECT_EQ(ErrorOf([&] { second.LockMemory(LockMode::kExclusive); }), "");
}

TEST_F(DiskLock, ReadersShareAndKeepWritersOut) {
  DiskFileSystem first = Program();
  DiskFileSystem second = Program();
  auto reading = first.LockMemory(LockMode::kShared);
  std::unique_ptr<MemoryLock> alsoReading;
  EXPECT_EQ(ErrorOf([&] { alsoReading = second.LockMemory(LockMode::kShared); }), "");
  DiskFileSystem third = Program();
  EXPECT_NE(ErrorOf([&] { third.LockMemory(LockMode::kExclusive); }), "");
}

TEST_F(DiskLock, CommandInsideAnotherSharesItsLock) {
  DiskFileSystem program = Program();
  auto outer = program.LockMemory(LockMode::kExclusive);
  std::unique_ptr<MemoryLock> inner;
  EXPECT_EQ(ErrorOf([&] { inner = program.LockMemory(LockMode::kExclusive); }), "");
  inner.reset();
  // Still held after the inner one ends.
  DiskFileSystem other = Program();
  EXPECT_NE(ErrorOf([&] { other.LockMemory(LockMode::kShared); }), "");
  outer.reset();
  EXPECT_EQ(ErrorOf([&] { other.LockMemory(LockMode::kShared); }), "");

  // A writer inside a reader would have to let the lock go for a moment.
  auto reading = program.LockMemory(LockMode::kShared);
  EXPECT_NE(
      ErrorOf([&] { program.LockMemory(LockMode::kExclusive); }).find("inside one that reads"),
      std::string::npos);
}

TEST_F(DiskLock, HolderThatLetsGoSoonIsWaitedFor) {
  DiskFileSystem first = Program();
  DiskFileSystem second = Program(5000);
  auto held = first.LockMemory(LockMode::kExclusive);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    held.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { second.LockMemory(LockMode::kExclusive); }), "");
  release.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// A wait of 0 is one try: at once the error that the window waits on, naming
// the holder, and the lock free for the next program as soon as its holder
// lets go (no waiter left behind takes it meanwhile).
TEST_F(DiskLock, ZeroWaitTriesOnceAndNamesTheHolder) {
  DiskFileSystem first = Program();
  DiskFileSystem second = Program(0);
  auto held = first.LockMemory(LockMode::kExclusive);
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      second.LockMemory(LockMode::kShared);
      ADD_FAILURE() << "granted while another program holds it";
    } catch (const MemoryInUse& error) {
#ifndef _WIN32
      EXPECT_NE(error.holder().find("process " + std::to_string(::getpid())), std::string::npos)
          << error.holder();
#endif
      EXPECT_NE(std::string(error.what()).find(error.holder()), std::string::npos) << error.what();
    }
  }
  held.reset();
  DiskFileSystem third = Program(0);
  EXPECT_EQ(ErrorOf([&] { third.LockMemory(LockMode::kExclusive); }), "");
}

TEST_F(DiskLock, ReadOnlyDirectoryLetsReadersGoWithoutALockFile) {
#ifdef _WIN32
  GTEST_SKIP() << "a read-only folder takes new files on Windows";
#endif
  if (IgnoresFilePermissions()) GTEST_SKIP() << "this user writes into read-only directories";
  std::filesystem::permissions(
      dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  DiskFileSystem program = Program();
  EXPECT_EQ(ErrorOf([&] { program.LockMemory(LockMode::kShared); }), "");
  EXPECT_EQ(ErrorOf([&] { program.LockMemory(LockMode::kExclusive); }),
            "zhuvi.lock: create: " + PermissionDenied());
}

// The lock file is made only where nothing holds its name: a symbolic link
// that leads nowhere is refused, to readers and writers alike, and nothing is
// made where it points.
TEST_F(DiskLock, ALinkThatLeadsNowhereIsNoLockFile) {
  TempDir outside;
  const std::string why =
      MakeLink(true, outside / "made-here", dir / DiskFileSystem::kLockFileName);
  if (!why.empty()) GTEST_SKIP() << "this system makes no symbolic link here: " << why;
  DiskFileSystem program = Program();
  for (const LockMode mode : {LockMode::kShared, LockMode::kExclusive}) {
    EXPECT_EQ(ErrorOf([&] { program.LockMemory(mode); }),
              "zhuvi.lock: create: a symbolic link that leads nowhere; nothing is made there");
  }
  EXPECT_TRUE(std::filesystem::is_empty(outside.Path()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / DiskFileSystem::kLockFileName));
}

// A lock file reached through a symbolic link, or one with several names,
// locks as any other.
TEST_F(DiskLock, ALinkedLockFileStillKeepsOthersOut) {
  TempDir outside;
  const std::filesystem::path lockFile = dir / DiskFileSystem::kLockFileName;
  std::string notMade;
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
    std::filesystem::remove(lockFile);
    WriteFileBytes(outside / "lock", "");
    const std::string why = MakeLink(symbolic, outside / "lock", lockFile);
    if (!why.empty()) {
      notMade += std::string("; ") + (symbolic ? "symbolic: " : "hard: ") + why;
      continue;
    }
    DiskFileSystem first = Program();
    DiskFileSystem second = Program();
    std::unique_ptr<MemoryLock> held;
    ASSERT_EQ(ErrorOf([&] { held = first.LockMemory(LockMode::kExclusive); }), "");
    EXPECT_NE(ErrorOf([&] { second.LockMemory(LockMode::kShared); }).find("in use"),
              std::string::npos);
    held.reset();
    EXPECT_EQ(ErrorOf([&] { second.LockMemory(LockMode::kShared); }), "");
  }
  if (!notMade.empty()) GTEST_SKIP() << "links this system would not make" << notMade;
}

// The commands themselves: a program that finds the memory held changes
// nothing and says why.
TEST_F(DiskLock, CommandOnAHeldMemoryChangesNothing) {
  DiskFileSystem files = Program();
  PhraseMemory memory(files);
  StartUpCommand(memory);
  TeachCommand(memory, "a question", "an answer");
  const std::string arx = dir.File(kArchiveFileName), fc = dir.File(kIndexFileName);

  DiskFileSystem other = Program();
  auto held = other.LockMemory(LockMode::kExclusive);
  RecordingView view;
  WindowCommands commands(memory, view);
  for (const CommandOutcome& outcome :
       {CommandOutcome(commands.KeyRelease(kVkEscape, "x", "y")), CommandOutcome(commands.Show()),
        CommandOutcome(commands.Rewrite())}) {
    EXPECT_TRUE(outcome.ioError);
    EXPECT_NE(outcome.message.find("in use by another program"), std::string::npos)
        << outcome.message;
  }
  EXPECT_EQ(view.Steps().size(), 3u);  // the three reports, nothing else
  EXPECT_EQ(dir.File(kArchiveFileName), arx);
  EXPECT_EQ(dir.File(kIndexFileName), fc);
}

}  // namespace
}  // namespace zhuvi::test
