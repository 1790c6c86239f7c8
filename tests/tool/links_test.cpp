// Links among the memory's files, run through the built zhuvi-tool: nothing
// is ever written through a link to another file, inside the memory's
// directory or outside it, and nothing is made where a link leads nowhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace zhuvi::tool::test {
namespace {

namespace fs = std::filesystem;

const char* const kHardLinkReason =
    "the file has another name as well (a hard link), and writing it would change that other "
    "file too, so it was not written; make it a file of its own, for instance by copying it and "
    "putting the copy in its place";

// A file that is neither a symbolic link nor shares its contents with
// another name.
bool OwnFile(const fs::path& path) {
  return !fs::is_symlink(path) && fs::is_regular_file(path) && fs::hard_link_count(path) == 1;
}

// The names in a directory.
std::set<std::string> Names(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

using zhuvi::test::MakeLink;

// A memory of a few exchanges, its index made by a rebuild.
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    const TempFile text("Привет\nЗдравствуй\nКак дела?\nХорошо\n");
    ASSERT_EQ(RunProgram({"-C", dir.Path(), "import", text.Path()}).code, 0);
    ASSERT_EQ(RunProgram({"-C", dir.Path(), "rebuild"}).code, 0);
    arx = dir.File(kArchiveFileName);
    fc = dir.File(kIndexFileName);
    WriteFile((outside / "kept").string(), kept);
  }

  void ExpectMemoryAsItWas() {
    EXPECT_EQ(dir.File(kArchiveFileName), arx);
    EXPECT_EQ(dir.File(kIndexFileName), fc);
    EXPECT_EQ(ReadFile((outside / "kept").string()), kept);
  }

  TempDir dir;
  TempDir outside;
  const std::string kept = "a file that is not the memory's";
  std::string arx, fc;
};

// A rebuild that finds under fc.pas.new a link, left there by anyone, makes
// its index a new file of its own there and puts it in place: the file the
// link led to stays as it was, the archive above all.
TEST_F(Links, RebuildWritesItsNewIndexThroughNoLink) {
  const struct {
    const char* what;
    bool symbolic;
    fs::path target;
  } cases[] = {
      {"a symbolic link to arx.pas", true, dir / kArchiveFileName},
      {"a hard link to arx.pas", false, dir / kArchiveFileName},
      {"a symbolic link to a file outside", true, outside / "kept"},
      {"a hard link to a file outside", false, outside / "kept"},
  };
  std::string notMade;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string why = MakeLink(c.symbolic, c.target, dir / kNewIndexFileName);
    if (!why.empty()) {
      notMade += std::string("; ") + c.what + ": " + why;
      continue;
    }
    Program p = RunProgram({"-C", dir.Path(), "rebuild"});
    if (zhuvi::test::UnderWine() && !c.symbolic && c.target == dir / kArchiveFileName) {
      // Wine gives a name up only once no handle is open on its file, and
      // the rebuild holds the archive open: it finds the name still taken
      // and stops, harming nothing. The next one goes through.
      EXPECT_NE(p.output.find("fc.pas.new: create: "), std::string::npos) << p.output;
      ExpectMemoryAsItWas();
      p = RunProgram({"-C", dir.Path(), "rebuild"});
    }
    EXPECT_EQ(p.code, 0) << p.output;
    ExpectMemoryAsItWas();
    EXPECT_TRUE(OwnFile(dir / kArchiveFileName));
    EXPECT_TRUE(OwnFile(dir / kIndexFileName));
    EXPECT_TRUE(OwnFile(outside / "kept"));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{kArchiveFileName, kIndexFileName,
                                                        "zhuvi.journal", "zhuvi.lock"}));
  }
  if (!notMade.empty()) GTEST_SKIP() << "links this system would not make" << notMade;
}

// A lock file that is a symbolic link leading nowhere is refused by every
// command, and nothing is made where it leads.
TEST_F(Links, ALockFileLinkThatLeadsNowhereMakesNothing) {
  fs::remove(dir / "zhuvi.lock");
  const std::string why = MakeLink(true, outside / "made-here", dir / "zhuvi.lock");
  if (!why.empty()) GTEST_SKIP() << "this system makes no symbolic link here: " << why;
  const TempFile text("Один\nДва\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", text.Path()}, {"export"}, {"rebuild"}}) {
    SCOPED_TRACE(args[0]);
    std::vector<std::string> run{"-C", dir.Path()};
    run.insert(run.end(), args.begin(), args.end());
    const Program p = RunProgram(run);
    EXPECT_EQ(p.code, 2) << p.output;
    EXPECT_NE(p.output.find(
                  "zhuvi.lock: create: a symbolic link that leads nowhere; nothing is made there"),
              std::string::npos)
        << p.output;
    EXPECT_EQ(Names(outside.Path()), std::set<std::string>{"kept"});
    ExpectMemoryAsItWas();
  }
}

// A link left under the journal's name (in place of the cleared journal that
// stays between commands), to a file, to an empty file or to nowhere: the
// next command takes a link to a file with bytes for a journal that is not
// whole and drops the link; a link to an empty file or to nowhere is no
// journal, and the commit opens no journal through a link but makes its own.
// Either way the commit's journal is a new file of its own (kept, cleared,
// between commands), so nothing is written where the link led.
TEST_F(Links, AJournalNameThatIsALinkTakesNoWriteElsewhere) {
  const struct {
    const char* what;
    bool symbolic;
    const char* target;  // in the outside folder
  } cases[] = {
      {"a symbolic link to a file outside", true, "kept"},
      {"a hard link to a file outside", false, "kept"},
      {"a symbolic link to an empty file outside", true, "empty"},
      {"a hard link to an empty file outside", false, "empty"},
      {"a symbolic link that leads nowhere", true, "made-here"},
  };
  const TempFile text("Один\nДва\n");
  std::string notMade;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool empty = std::string(c.target) == "empty";
    if (empty) WriteFile((outside / "empty").string(), "");
    fs::remove(dir / "zhuvi.journal");  // the cleared one of the command before
    const std::string why = MakeLink(c.symbolic, outside / c.target, dir / "zhuvi.journal");
    if (!why.empty()) {
      notMade += std::string("; ") + c.what + ": " + why;
      continue;
    }
    const Program import = RunProgram({"-C", dir.Path(), "import", text.Path()});
    EXPECT_EQ(import.code, 0) << import.output;
    EXPECT_EQ(ReadFile((outside / "kept").string()), kept);
    const std::set<std::string> outsideNames =
        empty ? std::set<std::string>{"kept", "empty"} : std::set<std::string>{"kept"};
    EXPECT_EQ(Names(outside.Path()), outsideNames);
    if (empty) {
      EXPECT_EQ(ReadFile((outside / "empty").string()), "");
      EXPECT_TRUE(OwnFile(outside / "empty"));
      fs::remove(outside / "empty");
    }
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{kArchiveFileName, kIndexFileName,
                                                        "zhuvi.journal", "zhuvi.lock"}));
    EXPECT_TRUE(OwnFile(dir / kArchiveFileName));
    EXPECT_TRUE(OwnFile(outside / "kept"));
    // The journal that stays between commands is a file of its own, cleared.
    EXPECT_TRUE(OwnFile(dir / "zhuvi.journal"));
    EXPECT_EQ(ReadFile((dir / "zhuvi.journal").string()).size(), 1u);
  }
  if (!notMade.empty()) GTEST_SKIP() << "links this system would not make" << notMade;
}

// A data file that has another name too would pass a command's writes on to
// that other file. A command that stores refuses it, saying so, and leaves
// everything as it was (no journal stays behind); the commands that only
// read still read it.
TEST_F(Links, ADataFileWithAnotherNameIsReadButNotWritten) {
  const TempFile text("Один\nДва\n");
  std::string notMade;
  for (const char* name : {kArchiveFileName, kIndexFileName}) {
    SCOPED_TRACE(name);
    fs::remove(outside / "kept");
    const std::string why = MakeLink(false, dir / name, outside / "kept");
    if (!why.empty()) {
      notMade += std::string("; ") + name + ": " + why;
      continue;
    }
    const std::string both = dir.File(name);
    const Program import = RunProgram({"-C", dir.Path(), "import", text.Path()});
    EXPECT_EQ(import.code, 2) << import.output;
    EXPECT_NE(import.output.find(std::string(name) + ": open: " + kHardLinkReason),
              std::string::npos)
        << import.output;

    const Program exported = RunProgram({"-C", dir.Path(), "export"});
    EXPECT_EQ(exported.code, 0) << exported.output;
    EXPECT_EQ(exported.output, "Привет\nЗдравствуй\nКак дела?\nХорошо\n");
    const Program asked = RunProgram({"-C", dir.Path(), "ask", "Как дела?"});
    EXPECT_EQ(asked.code, 0) << asked.output;
    EXPECT_EQ(asked.output, "Хорошо\n");
    const Program checked = RunProgram({"-C", dir.Path(), "check"});
    EXPECT_EQ(checked.code, 0) << checked.output;

    EXPECT_EQ(dir.File(kArchiveFileName), arx);
    EXPECT_EQ(dir.File(kIndexFileName), fc);
    EXPECT_EQ(ReadFile((outside / "kept").string()), both);
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{kArchiveFileName, kIndexFileName,
                                                        "zhuvi.journal", "zhuvi.lock"}));
  }
  if (!notMade.empty()) GTEST_SKIP() << "links this system would not make" << notMade;
}

}  // namespace
}  // namespace zhuvi::tool::test
