// What only the disk file system has to get right: the system's own errors,
// what is on disk while a file is still open, and files changed from outside.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "backends.h"

namespace zhuvi::test {
namespace {

namespace fs = std::filesystem;

struct DiskKind {
  std::string name;
  DiskOptions options;
};
void PrintTo(const DiskKind& kind, std::ostream* out) {
  *out << kind.name;
}

std::vector<DiskKind> DiskKinds() {
  std::vector<DiskKind> kinds(4);
  kinds[0].name = "Buffered";
  kinds[1].name = "BufferedTwoPagesNoMapping";
  kinds[1].options.pageLimit = 2;
  kinds[1].options.mapping = false;
  kinds[2].name = "BufferedMappingPerOpen";
  kinds[2].options.keepMappings = false;
  kinds[3].name = "Literal";
  kinds[3].options.mode = DiskMode::kLiteral;
  return kinds;
}

class Disk : public ::testing::TestWithParam<DiskKind> {
 protected:
  Disk() : disk(dir.Path(), GetParam().options) {}
  fs::path PathOf(const std::string& name) const { return dir / name; }
  std::string OnDisk(const std::string& name) const { return ReadFileBytes(PathOf(name)); }
  bool Mapped() const {
#ifdef _WIN32
    return false;  // Windows maps nothing
#endif
    return GetParam().options.mode == DiskMode::kBuffered && GetParam().options.mapping;
  }
  // The file's bytes as one open of disk reads them.
  std::string ReadThrough(const std::string& name) {
    auto file = disk.Open(name, 1);
    std::string got(static_cast<size_t>(file->Size()), '\0');
    for (char& c : got) file->Read(&c);
    file->Close();
    return got;
  }
  // Cuts the file short as another program would, through a descriptor of
  // its own.
  void CutFromOutside(const std::string& name, int64_t bytes) {
#ifdef _WIN32
    const HANDLE h = ::CreateFileW(PathOf(name).wstring().c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = bytes;
    ASSERT_TRUE(::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h));
    ::CloseHandle(h);
#else
    const int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes)), 0);
    ::close(fd);
#endif
  }

  TempDir dir;
  DiskFileSystem disk;
};

#ifndef _WIN32
// Runs f in a child process that has become user and group 65534 and gives
// back what f returned; when the child could not become that user, nothing,
// with the system's reason in whyNot.
std::string InChildAsNobody(const std::function<std::string()>& f, std::string& whyNot) {
  int fds[2];
  if (pipe(fds) != 0) {
    whyNot = "pipe failed";
    return "";
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // The first byte tells which of the two follows.
    std::string out;
    if (setgid(65534) != 0 || setuid(65534) != 0) {
      out = std::string("-") + std::strerror(errno);
    } else {
      out = "+" + f();
    }
    const ssize_t ignored = write(fds[1], out.data(), out.size());
    (void)ignored;
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (child < 0) out = "-fork failed";
  if (out.empty() || out[0] != '+') {
    whyNot = out.empty() ? "the child said nothing" : out.substr(1);
    return "";
  }
  return out.substr(1);
}

// Why this process cannot run code as an unprivileged user (nobody), found
// by trying; empty when it can. A user namespace that maps root alone, as
// rootless containers make, refuses the change.
std::string WhyNoOtherUser() {
  std::string whyNot;
  InChildAsNobody([] { return std::string(); }, whyNot);
  return whyNot;
}

// Why file permissions cannot be tried here; empty when they can: they hold
// for this user, or it can become another.
std::string WhyNoPermissions() {
  if (!IgnoresFilePermissions()) return "";
  const std::string why = WhyNoOtherUser();
  if (why.empty()) return "";
  return "file permissions do not hold for this user, and it cannot become another (nobody): " +
         why;
}
#endif

// The test's folder, open to every user, as a memory's folder may be.
void OpenToAll(const fs::path& folder) {
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

// Runs f as an unprivileged user when the test runs as one who may open
// anything (see WhyNoOtherUser), and returns the IoError message that f
// throws.
std::string ErrorAsUser(const std::function<void()>& f) {
#ifdef _WIN32
  return ErrorOf(f);
#else
  if (!IgnoresFilePermissions()) return ErrorOf(f);
  std::string whyNot;
  const std::string message = InChildAsNobody([&] { return ErrorOf(f); }, whyNot);
  return whyNot.empty() ? message : "cannot drop privileges";
#endif
}

TEST_P(Disk, ADirectoryOfTheNameIsNoFile) {
  fs::create_directory(PathOf("d.pas"));
  EXPECT_FALSE(disk.Exists("d.pas"));
  const std::string reason = "not a regular file but a directory; it was neither read nor written";
  EXPECT_EQ(ErrorOf([&] { disk.Open("d.pas", 1); }), "d.pas: open: " + reason);
  EXPECT_EQ(ErrorOf([&] { disk.Create("d.pas", 20); }), "d.pas: create: " + reason);
  EXPECT_EQ(ErrorOf([&] { disk.CreateNew("d.pas", 20); }), "d.pas: create: " + reason);
  EXPECT_TRUE(fs::is_directory(PathOf("d.pas")));
}

// Whatever held the name, a link of either kind among them, gives way to a
// file of its own: nothing written to it reaches the file a link led to,
// beside it or outside the directory, and a link that led nowhere makes
// nothing where it pointed.
TEST_P(Disk, CreateNewWritesThroughNoLink) {
  TempDir outside;
  const struct {
    const char* what;
    fs::path target;
    bool symbolic;
    bool targetExists;
  } cases[] = {
      {"a symbolic link to a file beside it", PathOf("arx.pas"), true, true},
      {"a hard link to a file beside it", PathOf("arx.pas"), false, true},
      {"a symbolic link to a file outside", outside / "kept", true, true},
      {"a hard link to a file outside", outside / "kept", false, true},
      {"a symbolic link that leads nowhere", outside / "nowhere", true, false},
  };
  const std::string kept = "the bytes of another file";
  const std::string node(20, 'n');
  std::string notMade;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(PathOf("fc.pas.new"));
    if (c.targetExists) WriteFileBytes(c.target, kept);
    const std::string why = MakeLink(c.symbolic, c.target, PathOf("fc.pas.new"));
    if (!why.empty()) {
      notMade += std::string("; ") + c.what + ": " + why;
      continue;
    }
    auto file = disk.CreateNew("fc.pas.new", 20);
    EXPECT_EQ(file->Size(), 0);
    file->Write(node.data());
    file->Sync();
    file->Close();
    EXPECT_FALSE(fs::is_symlink(PathOf("fc.pas.new")));
    EXPECT_EQ(fs::hard_link_count(PathOf("fc.pas.new")), 1u);
    EXPECT_EQ(OnDisk("fc.pas.new"), node);
    if (c.targetExists) {
      EXPECT_EQ(ReadFileBytes(c.target), kept);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(c.target)));
    }
  }
  if (!notMade.empty()) GTEST_SKIP() << "links this system would not make" << notMade;
}

// A file with another name too is one file under two names: writing it
// under one would change what the other holds. Open and Create refuse it
// and leave it as it was, and it can still be read.
TEST_P(Disk, AFileWithAnotherNameIsReadButNotWritten) {
  TempDir outside;
  WriteFileBytes(PathOf("arx.pas"), "abc");
  const std::string why = MakeLink(false, PathOf("arx.pas"), outside / "other");
  if (!why.empty()) GTEST_SKIP() << "this system makes no hard link here: " << why;
  const std::string reason =
      "the file has another name as well (a hard link), and writing it would change that other "
      "file too, so it was not written; make it a file of its own, for instance by copying it and "
      "putting the copy in its place";
  EXPECT_EQ(ErrorOf([&] { disk.Open("arx.pas", 1); }), "arx.pas: open: " + reason);
  EXPECT_EQ(ErrorOf([&] { disk.Create("arx.pas", 1); }), "arx.pas: create: " + reason);
  EXPECT_EQ(OnDisk("arx.pas"), "abc");
  EXPECT_EQ(ReadFileBytes(outside / "other"), "abc");
  auto file = disk.OpenForReading("arx.pas", 1);
  std::string got(3, '\0');
  for (char& c : got) file->Read(&c);
  file->Close();
  EXPECT_EQ(got, "abc");
  // A file of its own again, it is written as any.
  fs::remove(outside / "other");
  auto own = disk.Open("arx.pas", 1);
  own->Seek(3);
  own->Write("d");
  own->Close();
  EXPECT_EQ(OnDisk("arx.pas"), "abcd");
}

TEST_P(Disk, AReadOnlyFileCannotBeOpenedOrCreated) {
#ifdef _WIN32
  if (IgnoresFilePermissions()) GTEST_SKIP() << "Wine run by root writes read-only files";
#else
  if (const std::string why = WhyNoPermissions(); !why.empty()) GTEST_SKIP() << why;
#endif
  WriteFileBytes(PathOf("ro.pas"), "abc");
  fs::permissions(PathOf("ro.pas"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  OpenToAll(dir.Path());
  EXPECT_EQ(ErrorAsUser([&] { disk.Open("ro.pas", 1); }), "ro.pas: open: " + PermissionDenied());
  EXPECT_EQ(ErrorAsUser([&] { disk.Create("ro.pas", 1); }),
            "ro.pas: create: " + PermissionDenied());
  // It is still read: a memory that may not be written can be shown and asked.
  EXPECT_EQ(ErrorAsUser([&] {
              auto file = disk.OpenForReading("ro.pas", 1);
              char byte;
              for (int i = 0; i < 3; ++i) file->Read(&byte);
              if (byte != 'c') throw IoError("read the wrong byte");
              file->Close();
            }),
            "");
  EXPECT_EQ(OnDisk("ro.pas"), "abc");
}

// A call that fails leaves on disk what the calls before it wrote, already
// before the file is closed: the handler that fails may never close it.
TEST_P(Disk, WritesBeforeAFailingCallAreOnDisk) {
  const std::string old(10000, 'o');
  struct Case {
    std::string what;
    std::function<void(RecordFile&)> fail;
  };
  const std::vector<Case> cases = {
      {"seek beyond the end", [](RecordFile& f) { f.Seek(f.Size() + 1); }},
      {"read at the end",
       [](RecordFile& f) {
         char c;
         f.Seek(f.Size());
         f.Read(&c);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(PathOf("f.pas"), old);
    std::string want = old;
    auto file = disk.Open("f.pas", 1);
    file->Seek(5000);  // in place, across a page boundary
    for (int i = 0; i < 3000; ++i) file->Write("i");
    want.replace(5000, 3000, 3000, 'i');
    file->Seek(file->Size());  // at the end, over several pages
    for (int i = 0; i < 9000; ++i) file->Write("e");
    want += std::string(9000, 'e');
    EXPECT_NE(ErrorOf([&] { c.fail(*file); }), "");
    EXPECT_EQ(OnDisk("f.pas"), want);
    // And the file goes on working.
    file->Seek(0);
    file->Write("s");
    want[0] = 's';
    file->Close();
    EXPECT_EQ(OnDisk("f.pas"), want);
  }
}

TEST_P(Disk, AFileDroppedWithoutCloseKeepsItsWrites) {
  {
    auto file = disk.Create("f.pas", 20);
    for (int i = 0; i < 500; ++i)
      file->Write(std::string(20, static_cast<char>('a' + i % 26)).data());
  }
  const std::string bytes = OnDisk("f.pas");
  ASSERT_EQ(bytes.size(), 500u * 20);
  EXPECT_EQ(bytes.substr(499 * 20), std::string(20, 'a' + 499 % 26));
}

TEST_P(Disk, EveryOpenSeesTheFileAsItIsNow) {
  // Nothing read through one open may come back stale in the next, whatever
  // happened to the file in between.
  auto readAll = [&] {
    auto file = disk.Open("f.pas", 1);
    std::string got(static_cast<size_t>(file->Size()), '\0');
    for (char& c : got) file->Read(&c);
    file->Close();
    return got;
  };
  WriteFileBytes(PathOf("f.pas"), std::string(20000, 'a'));
  EXPECT_EQ(readAll(), std::string(20000, 'a'));
  WriteFileBytes(PathOf("f.pas"), std::string(20000, 'b'));  // rewritten in place
  EXPECT_EQ(readAll(), std::string(20000, 'b'));
  WriteFileBytes(PathOf("f.pas"), std::string(300, 'c'));  // cut short
  EXPECT_EQ(readAll(), std::string(300, 'c'));
  WriteFileBytes(PathOf("f.pas"), std::string(90000, 'd'));  // grown
  EXPECT_EQ(readAll(), std::string(90000, 'd'));
  WriteFileBytes(PathOf("g.pas"), std::string(5000, 'e'));  // replaced by another file
  fs::rename(PathOf("g.pas"), PathOf("f.pas"));
  EXPECT_EQ(readAll(), std::string(5000, 'e'));
  fs::remove(PathOf("f.pas"));  // gone, then back
  EXPECT_EQ(ErrorOf([&] { readAll(); }), "f.pas: open: " + NoSuchFile());
  WriteFileBytes(PathOf("f.pas"), std::string(7000, 'f'));
  EXPECT_EQ(readAll(), std::string(7000, 'f'));
}

#ifndef _WIN32
// Windows has no per-process file size limit to make a disk seem full; the
// fault-injecting suites fail writes there.
TEST_P(Disk, AFailedWriteBackIsReported) {
  // A file that may not grow fails its writes as a full disk does: buffered
  // ones at the latest on close, literal ones at once, and both name the
  // reason.
  WriteFileBytes(PathOf("small.pas"), "");
  auto file = disk.Open("small.pas", 1);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit none = before;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  const std::string error = ErrorOf([&] {
    file->Write("x");
    file->Close();
  });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, handler);
  if (GetParam().options.mode == DiskMode::kLiteral) {
    EXPECT_EQ(error, "small.pas: write record 0: File too large");
  } else {
    EXPECT_EQ(error, "small.pas: close: File too large");
  }
  EXPECT_EQ(OnDisk("small.pas"), "");
}

#endif  // _WIN32

#ifndef _WIN32
// What is not a regular file is neither opened nor made: a device, a pipe, a
// directory, a link that leads nowhere. A link to a regular file is followed.
TEST_P(Disk, OnlyRegularFilesAreOpenedOrMade) {
  ASSERT_EQ(::mkfifo(PathOf("pipe.pas").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", PathOf("device.pas"));
  fs::create_symlink(PathOf("nowhere"), PathOf("dangling.pas"));
  WriteFileBytes(PathOf("real"), "abc");
  fs::create_symlink(PathOf("real"), PathOf("link.pas"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"pipe.pas", "not a regular file but a named pipe; it was neither read nor written"},
      {"device.pas", "not a regular file but a character device; it was neither read nor written"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { disk.Open(c.name, 1); }), std::string(c.name) + ": open: " + c.reason);
    EXPECT_EQ(ErrorOf([&] { disk.Create(c.name, 1); }),
              std::string(c.name) + ": create: " + c.reason);
  }
  EXPECT_EQ(ErrorOf([&] { disk.Create("dangling.pas", 1); }),
            "dangling.pas: create: a symbolic link that leads nowhere; nothing is made there");
  EXPECT_FALSE(fs::exists(PathOf("nowhere")));
  auto linked = disk.Open("link.pas", 1);
  EXPECT_EQ(linked->Size(), 3);
  linked->Close();
}
#endif  // _WIN32

#ifndef _WIN32
// A look at a file tells what opening it for reading would: the same
// failure, or its size in whole records.
TEST_P(Disk, ALookFailsWhereAnOpenForReadingWouldAndSizesAsItDoes) {
  fs::create_directory(PathOf("d.pas"));
  ASSERT_EQ(::mkfifo(PathOf("pipe.pas").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", PathOf("device.pas"));
  fs::create_symlink(PathOf("nowhere"), PathOf("dangling.pas"));
  WriteFileBytes(PathOf("real.pas"), std::string(30, 'r'));
  fs::create_symlink(PathOf("real.pas"), PathOf("link.pas"));
  WriteFileBytes(PathOf("one.pas"), "abc");
  fs::create_hard_link(PathOf("one.pas"), PathOf("two.pas"));
  for (const char* name : {"missing.pas", "d.pas", "pipe.pas", "device.pas", "dangling.pas",
                           "real.pas", "link.pas", "two.pas"}) {
    for (const int recordSize : {1, 28}) {
      SCOPED_TRACE(std::string(name) + " in records of " + std::to_string(recordSize));
      int64_t opened = -1;
      int64_t looked = -1;
      const std::string openError = ErrorOf([&] {
        auto file = disk.OpenForReading(name, recordSize);
        opened = file->Size();
        file->Close();
      });
      EXPECT_EQ(ErrorOf([&] { looked = disk.ReadableSize(name, recordSize); }), openError);
      EXPECT_EQ(looked, opened);
    }
  }
  EXPECT_EQ(disk.ReadableSize("link.pas", 28), 1);
  EXPECT_EQ(ErrorOf([&] { disk.ReadableSize("dangling.pas", 1); }),
            "dangling.pas: open: a symbolic link that leads nowhere; nothing is made there");
}

// What may not be read is refused by a look as by an open.
TEST_P(Disk, ALookAtAFileThatMayNotBeReadIsRefused) {
  if (const std::string why = WhyNoPermissions(); !why.empty()) GTEST_SKIP() << why;
  WriteFileBytes(PathOf("secret.pas"), "abc");
  fs::permissions(PathOf("secret.pas"), fs::perms::none);
  OpenToAll(dir.Path());
  EXPECT_EQ(ErrorAsUser([&] { disk.ReadableSize("secret.pas", 1); }),
            "secret.pas: open: " + PermissionDenied());
}
#endif  // _WIN32

// Another program may cut a file short while a command reads it (a smaller
// backup copied over it). What lies past the cut fails with the file's name
// instead of ending the process, and later opens read the file as it is.
TEST_P(Disk, AFileCutShortFromOutsideFailsTheCallsPastTheCut) {
  const std::string reason = Mapped()
                                 ? "the file was shortened by another program while it was read"
                                 : "unexpected end of file";
  const struct {
    const char* what;
    int recordSize;
    int64_t record;
    bool write;
  } cases[] = {
      {"a byte in a later page", 1, 3 * 4096 + 7, false},
      {"a node in a later page", 20, 1000, false},
      {"a node across two pages", 20, 409, false},  // bytes 8180 to 8199
      {"a write into a later page", 1, 4 * 4096 + 1, true},
  };
  std::string whole(5 * 4096, '\0');
  for (size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<char>('a' + i * 7 % 26);
  for (const auto& c : cases) {
    // A literal write past the end only makes the file longer again.
    if (c.write && GetParam().options.mode == DiskMode::kLiteral) continue;
    SCOPED_TRACE(c.what);
    WriteFileBytes(PathOf("arx.pas"), whole);
    auto file = disk.Open("arx.pas", c.recordSize);
    std::string record(static_cast<size_t>(c.recordSize), 'w');
    file->Read(record.data());  // the file is mapped from here on
    file->Seek(c.record);
    CutFromOutside("arx.pas", 100);
    EXPECT_EQ(ErrorOf([&] {
                if (c.write) {
                  file->Write(record.data());
                } else {
                  file->Read(record.data());
                }
              }),
              "arx.pas: " + std::string(c.write ? "write" : "read") + " record " +
                  std::to_string(c.record) + ": " + reason);
    file->Close();
    EXPECT_EQ(ReadThrough("arx.pas"), whole.substr(0, 100));
    // Whole again, the file reads whole: nothing that stood in for the
    // missing pages is read in their place.
    WriteFileBytes(PathOf("arx.pas"), whole);
    EXPECT_EQ(ReadThrough("arx.pas"), whole);
  }
}

// What Sync returns from is in the file of that name for any other program,
// before the file is closed, whether Create made the file or Open found it.
TEST_P(Disk, SyncedWritesAreInTheFileBeforeItIsClosed) {
  std::string want;
  auto made = disk.Create("fc.pas", 20);
  for (int i = 0; i < 700; ++i) {  // several pages
    const std::string node(20, static_cast<char>('A' + i % 26));
    made->Write(node.data());
    want += node;
  }
  made->Sync();
  EXPECT_EQ(OnDisk("fc.pas"), want);
  made->Seek(3);
  made->Write(std::string(20, '3').data());
  want.replace(60, 20, 20, '3');
  made->Sync();
  EXPECT_EQ(OnDisk("fc.pas"), want);
  made->Close();

  auto found = disk.Open("fc.pas", 20);
  found->Seek(10);
  found->Write(std::string(20, 'e').data());
  want.replace(200, 20, 20, 'e');
  found->Seek(500);
  found->Truncate();
  want.resize(500 * 20);
  found->Sync();
  EXPECT_EQ(OnDisk("fc.pas"), want);
  found->Close();
}

// A file that another program replaced or removed while it was open would
// take what was written to it into oblivion: Sync says so instead.
TEST_P(Disk, SyncFailsForAFileReplacedOrRemovedFromOutside) {
  if (UnderWine()) GTEST_SKIP() << "Wine does not tell a program that its open file was removed";
  const struct {
    const char* what;
    std::function<void()> change;
    std::string reason;
    std::string left;  // what the name holds afterwards, "" when nothing
  } cases[] = {
#ifndef _WIN32  // Windows refuses to replace a file that is open
      {"replaced",
       [&] {
         WriteFileBytes(PathOf("backup"), "old");
         fs::rename(PathOf("backup"), PathOf("arx.pas"));
       },
       "the file was replaced by another program during the command; what this command wrote to "
       "it is lost",
       "old"},
#endif
      {"removed", [&] { fs::remove(PathOf("arx.pas")); },
       "the file was removed by another program during the command; what this command wrote to "
       "it is lost",
       ""},
  };
  for (const auto& c : cases) {
    for (const bool created : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (created ? ", made by Create" : ", found by Open"));
      WriteFileBytes(PathOf("arx.pas"), "abc");
      auto file = created ? disk.Create("arx.pas", 1) : disk.Open("arx.pas", 1);
      file->Seek(file->Size());
      file->Write("d");
      c.change();
      EXPECT_EQ(ErrorOf([&] { file->Sync(); }), "arx.pas: sync: " + c.reason);
      file->Close();
      EXPECT_EQ(fs::exists(PathOf("arx.pas")) ? OnDisk("arx.pas") : "", c.left);
    }
  }
}

// The archive holds CR LF inside phrases and any byte at all: every byte
// reaches the disk as it is and comes back so (no text mode turning LF into
// CR LF or stopping at 0x1A), in a folder whose name is not ASCII (on
// Windows beyond the ANSI code page too).
TEST_P(Disk, EveryByteIsStoredAsItIsInAFolderOfAnyName) {
  const fs::path where = fs::path(dir.Path()) / u8"Мои документы — ЖУВИ ✓";
  fs::create_directory(where);
  const std::u8string utf8 = where.u8string();
  DiskFileSystem named(std::string(utf8.begin(), utf8.end()), GetParam().options);
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n\n\r\x1A\x1A\r\n";
  auto file = named.Create("arx.pas", 1);
  for (const char c : bytes) file->Write(&c);
  file->Close();
  EXPECT_TRUE(named.Exists("arx.pas"));
  EXPECT_EQ(ReadFileBytes(where / "arx.pas"), bytes);
  auto back = named.Open("arx.pas", 1);
  std::string got(static_cast<size_t>(back->Size()), '\0');
  for (char& c : got) back->Read(&c);
  back->Close();
  EXPECT_EQ(got, bytes);
  // The lock file lives there too.
  EXPECT_EQ(ErrorOf([&] { named.LockMemory(LockMode::kExclusive); }), "");
  EXPECT_TRUE(fs::exists(where / DiskFileSystem::kLockFileName));
}

INSTANTIATE_TEST_SUITE_P(DiskModes, Disk, ::testing::ValuesIn(DiskKinds()),
                         [](const auto& info) { return info.param.name; });

#if defined(__SANITIZE_ADDRESS__)
#define ZHUVI_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZHUVI_ASAN 1
#endif
#endif

#ifndef _WIN32
// The file system takes only the SIGBUS of its own mappings for a file cut
// short: a fault in any other mapping still ends the process, as it would
// have without the file system.
TEST(DiskMappings, ABusErrorOutsideTheFileSystemsMappingsStillEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto faults = [] {
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    TempDir dir;
    WriteFileBytes(dir / "arx.pas", std::string(3 * 4096, 'a'));
    WriteFileBytes(dir / "other", std::string(3 * 4096, 'b'));
    DiskFileSystem disk(dir.Path());
    auto file = disk.Open("arx.pas", 1);
    char c;
    file->Read(&c);
    file->Seek(2 * 4096);
    if (::truncate((dir / "arx.pas").c_str(), 10) != 0) return;
    if (ErrorOf([&] { file->Read(&c); }).empty()) return;
    std::fprintf(stderr, "survived the fault in its own mapping\n");
    const int fd = ::open((dir / "other").c_str(), O_RDWR);
    void* other = ::mmap(nullptr, 3 * 4096, PROT_READ, MAP_SHARED, fd, 0);
    if (other == MAP_FAILED || ::ftruncate(fd, 10) != 0) return;
    std::fprintf(stderr, "read: %d\n", static_cast<const volatile char*>(other)[2 * 4096]);
  };
#ifdef ZHUVI_ASAN
  // The sanitizer's own handler reports the fault and ends the process its way.
  EXPECT_DEATH(faults(), "survived the fault in its own mapping");
#else
  EXPECT_EXIT(faults(), ::testing::KilledBySignal(SIGBUS), "survived the fault in its own mapping");
#endif
}
#endif  // _WIN32

}  // namespace
}  // namespace zhuvi::test
