// The journal with real programs: a command killed inside its commit, what a
// person then does with the folder (copies a backup in, or nothing), and
// memories that may not be written or hold a journal no program wrote.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "storage/journal/format.h"
#include "storage/journal/journaled_file_system.h"
#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

constexpr const char* kJournal = JournaledFileSystem::kJournalFileName;

// Exchanges "NAME вопрос i" / "NAME ответ i", as import lines.
std::string Lines(const std::string& name, int exchanges) {
  std::string text;
  for (int i = 0; i < exchanges; ++i) {
    text +=
        name + " вопрос " + std::to_string(i) + "\n" + name + " ответ " + std::to_string(i) + "\n";
  }
  return text;
}

// The memory's two files in dir, by name; a missing one is left out.
std::map<std::string, std::string> MemoryIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    if (std::filesystem::exists(dir / name)) files[name] = ReadFile((dir / name).string());
  }
  return files;
}

// Copies files over whatever dir holds under their names, as a person
// restoring a backup does (the files beside them stay).
void Restore(const std::filesystem::path& dir, const std::map<std::string, std::string>& files) {
  for (const char* name : {kArchiveFileName, kIndexFileName}) std::filesystem::remove(dir / name);
  for (const auto& [name, bytes] : files) WriteFile((dir / name).string(), bytes);
}

// Whether strace may trace a program here: containers often forbid it.
bool CanTrace() {
  static const bool can = RunCopy("strace", {"-o", "/dev/null", "true"}).code == 0;
  return can;
}

// Runs zhuvi-tool with args, killed at its n-th fdatasync: a commit's first
// is its journal's, then come the files it writes.
Program KilledAtSync(int n, const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<std::string> traced{
      "-f",           "-qq",
      "-o",           "/dev/null",
      "-e",           "trace=fdatasync",
      "-e",           "inject=fdatasync:signal=KILL:when=" + std::to_string(n),
      ZHUVI_TOOL_PATH};
  traced.insert(traced.end(), args.begin(), args.end());
  return RunCopy("strace", traced, input);
}

// An import killed inside its commit leaves a journal. Run alone, the next
// command puts the memory back as it was before the import, or, killed at
// the archive's sync (the commit's last step, its bytes already handed to
// the system), keeps the whole import; with a backup copied in over the
// files (an older copy of this memory, or another memory), it keeps the
// backup byte for byte and keeps the journal aside.
TEST(JournalProgramTest, AKilledImportIsUndoneAndABackupCopiedInIsKept) {
  if (!CanTrace()) GTEST_SKIP() << "this system lets no program be traced (strace fails)";
  TempDir elsewhere;
  ASSERT_EQ(RunProgram({"-C", elsewhere.Path(), "import", "-"}, Lines("другая", 30)).code, 0);
  const std::map<std::string, std::string> otherMemory = MemoryIn(elsewhere.Path());

  struct Case {
    const char* name;
    int sync;       // the fdatasync the import is killed at
    int exchanges;  // in the memory before the killed import; 0: an empty folder
    bool older;     // restore the memory as it was after half of them
    bool other;     // restore another memory
  } const cases[] = {
      {"killed as it syncs the index, nothing restored", 2, 10, false, false},
      {"killed as it syncs the archive, the commit's end: the import kept", 3, 10, false, false},
      {"an older backup restored", 2, 10, true, false},
      {"an older backup restored after the index was synced", 3, 10, true, false},
      {"another memory restored", 2, 10, false, true},
      {"the first import into an empty folder, nothing restored", 2, 0, false, false},
      {"the first import into an empty folder, a backup restored", 2, 0, false, true},
      {"the first import, a backup restored after the index was synced", 3, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::map<std::string, std::string> older;
    if (c.exchanges > 0) {
      ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}, Lines("раз", c.exchanges / 2)).code,
                0);
      older = MemoryIn(dir.Path());
      ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}, Lines("два", c.exchanges / 2)).code,
                0);
    }
    const std::map<std::string, std::string> before = MemoryIn(dir.Path());
    const Program killed =
        KilledAtSync(c.sync, {"-C", dir.Path(), "import", "-"}, Lines("три", 40));
    ASSERT_NE(killed.code, 0) << killed.output;
    ASSERT_TRUE(std::filesystem::exists(dir / kJournal)) << "the kill left no journal";
    ASSERT_NE(MemoryIn(dir.Path()), before) << "the kill came before any write";

    std::map<std::string, std::string> expected = before;
    if (c.sync == 3 && !c.older && !c.other) {
      // What the same import leaves when nothing stops it.
      TempDir whole;
      if (c.exchanges > 0) {
        ASSERT_EQ(RunProgram({"-C", whole.Path(), "import", "-"}, Lines("раз", c.exchanges / 2))
                      .code,
                  0);
        ASSERT_EQ(RunProgram({"-C", whole.Path(), "import", "-"}, Lines("два", c.exchanges / 2))
                      .code,
                  0);
      }
      ASSERT_EQ(RunProgram({"-C", whole.Path(), "import", "-"}, Lines("три", 40)).code, 0);
      expected = MemoryIn(whole.Path());
    }
    if (c.older || c.other) {
      expected = c.older ? older : otherMemory;
      Restore(dir.Path(), expected);
    }
    const Program stats = RunProgram({"-C", dir.Path(), "stats"});
    EXPECT_FALSE(std::filesystem::exists(dir / kJournal)) << stats.output;
    EXPECT_EQ(MemoryIn(dir.Path()), expected) << stats.output;
    const bool kept = c.older || c.other;
    EXPECT_EQ(std::filesystem::exists(dir / "zhuvi.journal.refused"), kept) << stats.output;
    EXPECT_EQ(stats.output.find("it is kept as zhuvi.journal.refused") != std::string::npos, kept)
        << stats.output;
    if (!expected.empty()) {
      EXPECT_EQ(stats.code, 0) << stats.output;
      const Program check = RunProgram({"-C", dir.Path(), "check"});
      EXPECT_EQ(check.code, 0) << check.output;
      EXPECT_EQ(check.output.find("zhuvi.journal.refused: a journal that was not written for") !=
                    std::string::npos,
                kept)
          << check.output;
      EXPECT_EQ(MemoryIn(dir.Path()), expected) << check.output;
    }
  }
}

// Runs zhuvi-tool as a user who is not root, where the test runs as root
// (who may write any file); as the test's own user otherwise. Unset when no
// other user can be taken.
std::optional<Program> AsAUser(const std::vector<std::string>& args) {
  if (::geteuid() != 0) return RunProgram(args);
  std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups",
                                   ZHUVI_TOOL_PATH};
  command.insert(command.end(), args.begin(), args.end());
  const Program p = RunCopy("setpriv", command);
  if (p.code == 127 || p.output.find("setpriv:") != std::string::npos) return std::nullopt;
  return p;
}

// An archive the user may not write: an import fails saying so, before it
// leaves any journal, and the memory can still be read.
TEST(JournalProgramTest, AnArchiveThatMayNotBeWrittenLeavesNoJournal) {
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}, Lines("раз", 3)).code, 0);
  const std::map<std::string, std::string> before = MemoryIn(dir.Path());
  // Root may write any file: the user is then one who owns the folder but
  // not the right to write its archive.
  if (::geteuid() == 0) {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(dir.Path().c_str(), 65534, 65534), 0);
  }
  std::filesystem::permissions(dir / kArchiveFileName, std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::group_read |
                                                           std::filesystem::perms::others_read);
  const TempFile text(Lines("два", 2));
  std::filesystem::permissions(text.Path(), std::filesystem::perms::all);
  std::filesystem::permissions(std::filesystem::path(text.Path()).parent_path(),
                               std::filesystem::perms::all);
  const std::optional<Program> import = AsAUser({"-C", dir.Path(), "import", text.Path()});
  if (!import) GTEST_SKIP() << "no other user can be taken here to be refused a write";
  EXPECT_EQ(import->code, 2) << import->output;
  EXPECT_NE(import->output.find("arx.pas: open: Permission denied"), std::string::npos)
      << import->output;
  // None, or the cleared one that the commits before left.
  EXPECT_TRUE(!std::filesystem::exists(dir / kJournal) ||
              std::filesystem::file_size(dir / kJournal) <= 1);
  EXPECT_EQ(MemoryIn(dir.Path()), before);
  for (const std::vector<std::string>& reading :
       {std::vector<std::string>{"export"}, {"check"}, {"stats"}, {"ask", "раз вопрос 1"}}) {
    std::vector<std::string> args{"-C", dir.Path()};
    args.insert(args.end(), reading.begin(), reading.end());
    const std::optional<Program> p = AsAUser(args);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->code, 0) << reading[0] << ": " << p->output;
  }
}

// Runs zhuvi-tool on dir made a read-only mount, as a memory on a read-only
// medium is. Unset when the system lets no namespace or mount be made here.
std::optional<Program> OnAReadOnlyMount(const std::string& dir,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> command{"-rm",
                                   "sh",
                                   "-c",
                                   "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" "
                                   "|| exit 99; exec \"$@\"",
                                   dir,
                                   ZHUVI_TOOL_PATH,
                                   "-C",
                                   dir};
  command.insert(command.end(), args.begin(), args.end());
  const Program p = RunCopy("unshare", command);
  // unshare itself fails with 1 where the kernel refuses the namespace.
  if (p.code == 99 || p.output.rfind("unshare:", 0) == 0) return std::nullopt;
  return p;
}

// On a read-only medium a journal cannot be played back: the commands that
// read give the memory as it was before the unfinished command, and those
// that write say why they cannot.
TEST(JournalProgramTest, AReadOnlyMediumWithAJournalIsReadAsItWasBefore) {
  if (!CanTrace()) GTEST_SKIP() << "this system lets no program be traced (strace fails)";
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}, Lines("раз", 4)).code, 0);
  const Program exported = RunProgram({"-C", dir.Path(), "export"});
  const Program asked = RunProgram({"-C", dir.Path(), "ask", "раз вопрос 2"});
  ASSERT_NE(KilledAtSync(2, {"-C", dir.Path(), "import", "-"}, Lines("два", 20)).code, 0);
  ASSERT_TRUE(std::filesystem::exists(dir / kJournal));
  const std::map<std::string, std::string> left = MemoryIn(dir.Path());
  const std::string journal = ReadFile((dir / kJournal).string());

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string output;  // a part of it
  } const cases[] = {
      {{"export"}, 0, exported.output},
      {{"ask", "раз вопрос 2"}, 0, asked.output},
      {{"stats"}, 0, "exchanges: 4"},
      {{"check"}, 0, "fc.pas is sound"},
      {{"import", "-"}, 2, "an unfinished command left it"},
  };
  const std::string notice = "the memory is read as it was before that command";
  for (const Case& c : cases) {
    const std::optional<Program> p = OnAReadOnlyMount(dir.Path(), c.args);
    if (!p) GTEST_SKIP() << "this system makes no mount namespace for a test";
    EXPECT_EQ(p->code, c.code) << c.args[0] << ": " << p->output;
    EXPECT_NE(p->output.find(c.output), std::string::npos) << c.args[0] << ": " << p->output;
    if (c.code == 0) {
      EXPECT_NE(p->output.find(notice), std::string::npos) << c.args[0] << ": " << p->output;
    }
  }
  EXPECT_EQ(MemoryIn(dir.Path()), left);
  EXPECT_EQ(ReadFile((dir / kJournal).string()), journal);
}

// Journals that no commit of the program writes: an 8 GiB sparse file, and
// one whose range's position wraps past 2^64. Neither is read into memory
// nor stops the memory; the first is dropped as not whole, the second kept
// aside.
TEST(JournalProgramTest, JournalsNoCommitWritesNeitherStopNorHarmTheMemory) {
  TempDir dir;
  ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", "-"}, Lines("раз", 3)).code, 0);
  const std::map<std::string, std::string> before = MemoryIn(dir.Path());
  JournalWriter wrapping;
  const auto arx = static_cast<uint64_t>(before.at(kArchiveFileName).size());
  wrapping.AddFile(kArchiveFileName, true, 1, arx, arx);
  wrapping.AddRange(~uint64_t{0} - 1, "ab", "cd");
  const std::string wrapped = wrapping.Finish();

  struct Case {
    const char* name;
    bool sparse;
    bool keptAside;
  } const cases[] = {{"8 GiB of nothing", true, false}, {"a wrapping range", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sparse) {
      WriteFile((dir / kJournal).string(), "");
      std::filesystem::resize_file(dir / kJournal, uintmax_t{8} << 30);
    } else {
      WriteFile((dir / kJournal).string(), wrapped);
    }
    const Program stats = RunProgram({"-C", dir.Path(), "stats"});
    EXPECT_EQ(stats.code, 0) << stats.output;
    EXPECT_NE(stats.output.find("exchanges: 3"), std::string::npos) << stats.output;
    EXPECT_NE(stats.output.find(c.keptAside ? "it is kept as zhuvi.journal.refused"
                                            : "zhuvi-tool: zhuvi.journal: it was not whole"),
              std::string::npos)
        << stats.output;
    EXPECT_FALSE(std::filesystem::exists(dir / kJournal));
    EXPECT_EQ(std::filesystem::exists(dir / "zhuvi.journal.refused"), c.keptAside);
    EXPECT_EQ(MemoryIn(dir.Path()), before);
  }
}

}  // namespace
}  // namespace zhuvi::tool::test

#endif  // _WIN32
